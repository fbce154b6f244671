#pragma once

#include "builtins/effects/common/DspHostInfo.h"
#include "builtins/effects/common/EngineControls.h"

#include <memory>

struct ViravIzeControls;

// ViravIze's signal path: per channel a cascade of four second-order
// allpass sections (poles at radius R and the section's angle) whose
// frequencies stand in a constant ratio, swept by one
// slow quadrature oscillator (left on the sine, right on the cosine), with
// feedback around the cascade and a dry/wet blend (or the cascade alone in
// vibrato mode). A plain record: made for one integer sample rate, driven
// one stereo frame per call, its ten controls plain floats its owner writes.
//
// Each section is a normalised lattice: its two steps are rotations, so no
// sweep, however fast, can add energy to its state, where direct forms with
// narrow notches run away under a fast sweep. At rest it is the same allpass.
//
// The feedback is bounded (FeedbackBound): at 100 % the loop's gain is 1 at
// DC, where the cascade passes everything, and the loop would integrate its
// input without end.
//
// Real-time: compute allocates nothing and takes no lock.
struct ViravIzeEngine
{
    static constexpr int numControls = 10;

    // The controls, in the order they are registered.
    float maxNotch1Freq = 800.0f; // "MaxNotch1Freq", Hz
    float minNotch1Freq = 100.0f; // "MinNotch1Freq", Hz
    float notchWidth = 1000.0f;   // "Notch width", Hz
    float notchFreq = 1.5f;       // "NotchFreq": the ratio between sections
    float vibratoMode = 0.0f;     // "VibratoMode": on when trunc != 0
    float depth = 1.0f;           // "depth", 0..1
    float feedbackGain = 0.0f;    // "feedback gain"
    float invert = 0.0f;          // "invert": on when trunc != 0
    float level = 0.0f;           // "level", dB
    float lfobpm = 30.0f;         // "lfobpm": cycles per minute

    int sampleRate = 44100;
    float fs = 44100.0f, invFs = 1.0f / 44100.0f, lfoStep = 0.10472f / 44100.0f;

    // [channel][section][the lattice's two delayed values]
    float sections[2][4][2] = {};
    // [channel]: the cascade's last output, fed back.
    float cascadeOut[2] = {};
    // [n, n-1]
    float oscSin[2] = {}, oscCos[2] = {};
    int started[2] = {};

    // The rate as given (fs clamped to 1..192000), the controls at their
    // values after creation, all state cleared.
    void init (int rate) noexcept;

    // The sections, the loop and the oscillator back to their start; the
    // controls stay.
    void clearState() noexcept;

    // Renders exactly one frame of channels 0 and 1 whatever count says;
    // inputs and outputs may be the same samples.
    void compute (int count, const float* const* inputs, float* const* outputs) noexcept;

    // The sections' pole radius R for the current "Notch width": a
    // bandwidth of that many hertz.
    float poleRadius() const noexcept;

    // Tells a registrar about the ten controls in registration order.
    void buildUserInterface (ControlRegistrar& registrar);

    // An engine for the host record's rate, its controls registered into
    // table (whose engine it becomes).
    static std::unique_ptr<ViravIzeEngine> create (const DspHostInfo& host, ViravIzeControls& table);
};

// The control table: the controls' addresses in registration order and by
// name, through which the owner writes them.
struct ViravIzeControls
{
    ViravIzeEngine* engine = nullptr;
    int count = 0;
    float* registered[ViravIzeEngine::numControls] = {};

    float* maxNotch1Freq = nullptr;
    float* minNotch1Freq = nullptr;
    float* notchWidth = nullptr;
    float* notchFreq = nullptr;
    float* vibratoMode = nullptr;
    float* depth = nullptr;
    float* feedbackGain = nullptr;
    float* invert = nullptr;
    float* level = nullptr;
    float* lfobpm = nullptr;
};
