#pragma once

#include "builtins/effects/common/DspHostInfo.h"
#include "builtins/effects/common/EngineControls.h"
#include "core/FloatLanes.h"

#include <memory>
#include <vector>

struct RurUvivControls;

// RurUviv's signal path: an eight-line feedback delay network (each line a
// delay and an allpass, mixed through an unscaled 8x8 Hadamard matrix whose
// 1/sqrt(8) sits in the line writes), with separate decay times below and
// above a crossover, a high-frequency damping point where the decay time is
// halved, two Regalia-Mitra peaking equalisers on the output, a smoothed
// dry/wet mix and a smoothed output level. An equaliser's frequency moved
// by more than a third of an octave or its level by more than 6 dB in one
// go is a jump: the equalisers at the old settings fade out over 30 ms while
// a second pair at the new ones fades in, so what plays lies between the two
// settings' outputs. A plain record: made for one integer sample rate,
// driven a run of stereo frames per call, its eleven controls plain floats
// its owner writes between calls.
//
// The buffers are sized from the rate when the engine is made: the line
// buffers are at least the sizes the network was tuned with (enough up to
// 96 kHz) and grow above that, and the pre-delay lines hold 200 ms at the
// rate, so no setting of the effect's pre-delay wraps round its line.
//
// Real-time: compute allocates nothing and takes no lock.
struct RurUvivEngine
{
    static constexpr int numControls = 11;
    static constexpr int numLines = 8;

    // The longest pre-delay the lines hold, in ms.
    static constexpr float maxPreDelayMs = 200.0f;

    // A line's loop and its allpass's length in seconds, and the allpass's
    // coefficient, as the network was tuned.
    struct LineTiming
    {
        float loopSeconds, allpassSeconds, allpassCoefficient;
    };

    static LineTiming lineTiming (int line) noexcept;

    // The slowest a line's damping low-pass may be: one that falls 60 dB
    // in the mid release. The low-pass's pole tends to 1 as the mid gain
    // per round tends to 0 (a mid release far shorter than a round), and
    // in single precision 1 - gMid^2 rounds to 1 there and the pole sits at
    // 1: the low-pass would hold what it last took in for ever. Held at
    // this limit it lets go within the release, still below any frequency
    // heard.
    static float dampingPoleLimit (float rate, float rt60Mid) noexcept;

    // The controls, in the order they are registered.
    float inDelay = 60.0f;     // "in_delay", ms
    float lfX = 200.0f;        // "lf_x", Hz
    float rt60Low = 3.0f;      // "rt60_low", s
    float rt60Mid = 2.0f;      // "rt60_mid", s
    float hfDamping = 6000.0f; // "hf_damping", Hz
    float eq1Freq = 315.0f;    // "eq1_freq", Hz
    float eq1Level = 0.0f;     // "eq1_level", dB
    float eq2Freq = 1500.0f;   // "eq2_freq", Hz
    float eq2Level = 0.0f;     // "eq2_level", dB
    float mix = 1.0f;          // "mix", 0 dry .. 1 wet
    float level = -20.0f;      // "level", dB

    int sampleRate = 44100;
    float fs = 44100.0f, w = 0.0f, halfW = 0.0f, msToFrames = 0.0f;

    struct Line
    {
        // Loop and allpass delays in frames.
        int T = 0, N = 0;
        float decayExp = 0.0f;
        float allpassCoefficient = 0.0f;
        // Which pre-delayed input feeds it (0 left, 1 right) and with which
        // sign; which Hadamard output feeds it back.
        int inputChannel = 0;
        float inputSign = 0.0f;
        int feeder = 0;

        float* delay = nullptr;
        unsigned int delayMask = 0;
        float* allpass = nullptr;
        unsigned int allpassMask = 0;
        unsigned int feedbackDelay = 0, allpassRead = 0;

        // The allpass's read-back value, the crossover low-pass and the
        // damping filter's outputs of the previous frame.
        float s = 0.0f, lp = 0.0f, y = 0.0f;
    };

    // The lines' control-rate values, line by line in rows, so that a step
    // of their glides takes all eight lines at once.
    struct LineGains
    {
        // The mid decay gain and the damping pole.
        float gMid[numLines] = {}, p[numLines] = {};
        // gLow / gMid - 1: what the crossover low-pass adds below the crossover.
        float gLowOverMid[numLines] = {};
        // The low decay gain, and where the gains and the pole glide to
        // after a change of the releases or the damping point: each gain
        // glides on its own (what the crossover low-pass adds follows from
        // the two), so every step is a network that decays.
        float gLow[numLines] = {}, gMidTarget[numLines] = {}, gLowTarget[numLines] = {}, pTarget[numLines] = {};
    };

    // Whether the lines' decay gains and damping poles are still on their
    // way to new settings. They glide (lineGlideSeconds to a thousandth of
    // the way): a damping pole that jumps back and forth between a pass and
    // a near hold faster than the network goes round pumps it, so that it
    // stops decaying.
    bool linesGliding = false;
    static constexpr double lineGlideSeconds = 0.02;
    // The glides step every this many frames, counted from the engine's
    // first frame (so a run of frames steps on the same frames however it
    // is cut): a third of a millisecond at 48 kHz, far shorter than a round
    // of the network, and a sixteenth of the per-frame cost.
    static constexpr unsigned int lineGlideFrames = 16;
    float lineGlideStep = 0.0f;

    Line lines[numLines];
    LineGains gains;

    float* preDelay[2] = {};
    unsigned int preDelayMask = 0;

    // The Hadamard outputs one and two frames ago.
    float o1[numLines] = {}, o2[numLines] = {};

    // The settings a pair of equalisers was last set to.
    struct EqualiserPair
    {
        float freq[2] = {}, level[2] = {};
        bool set = false;
    };

    // The two pairs run side by side in four lanes, pair 0's left and right
    // channels and then pair 1's: per section, each pair's figures in its
    // two lanes (its gain and allpass coefficient, the lattice's reflection
    // coefficients and their cosines, worked out once per setting, not per
    // sample) and the lattice's two delayed values. A frame through all four
    // costs about what one channel through one pair did, so a fade (both
    // pairs heard) costs no more than a pair alone; the pair not heard runs
    // on, unheard, and is cleared before it is heard again.
    struct EqualiserLanes
    {
        FloatLanes::Float4 k[2] = {}, k2[2] = {}, r1[2] = {}, c1[2] = {}, c2[2] = {};
        FloatLanes::Float4 s0[2] = {}, s1[2] = {};

        // Pair index's figures into its lanes, from its settings (w: radians
        // per sample per Hz).
        void setPair (int index, const EqualiserPair& pair, float w) noexcept;
        // Pair index's delayed values back to silence.
        void clearPair (int index) noexcept;
        // One frame of the wet signal, {left, right, left, right}, through
        // both sections of both pairs.
        FloatLanes::Float4 process (FloatLanes::Float4 z) noexcept;
    };

    EqualiserPair equalisers[2];
    EqualiserLanes equaliserLanes;
    int activeEqualisers = 0;
    int equaliserFade = 0, equaliserFadeLength = 1;

    // Smoothed output gain and mix. In double precision: in single
    // precision the one-pole glide stalls some 3e-5 short of its target, so
    // a mix of 0 would never pass the input unchanged.
    double G = 0.0, M = 0.0;
    double glidePole = 0.999;
    // How long the glides take to come within 60 dB of their targets:
    // ln 1000 / -ln 0.999 frames at 48 kHz, the same at every rate.
    static constexpr double glideSeconds = 0.144;

    unsigned int I = 0;

    // Every buffer, in one block.
    std::vector<float> storage;

    // The rate as given (fs clamped to 1..192000), the buffers sized for fs,
    // the controls at their values after creation, all state cleared.
    // Allocates: call it off the audio thread.
    void init (int rate);

    // Every line, filter and glide back to silence, as init leaves them;
    // the controls and the sizes stay. Real-time safe.
    void clearState() noexcept;

    // Renders count frames of channels 0 and 1; inputs and outputs may be
    // the same samples. The controls are read once per call: the same
    // frames as count calls of one frame each with the controls held.
    void compute (int count, const float* const* inputs, float* const* outputs) noexcept;

    // The pre-delay in frames the current "in_delay" asks for, kept inside
    // the lines.
    int preDelayFrames() const noexcept;

    // Tells a registrar about the eleven controls in registration order.
    void buildUserInterface (ControlRegistrar& registrar);

    // An engine for the host record's rate, its controls registered into
    // table (whose engine it becomes). Allocates.
    static std::unique_ptr<RurUvivEngine> create (const DspHostInfo& host, RurUvivControls& table);

private:
    // The controls the control-rate values were last computed from.
    float cached[9] = {};
    bool cacheValid = false;
    float targetGain = 0.0f;
    float crossoverB0 = 0.0f, crossoverA1 = 0.0f;

    void updateControlRateValues() noexcept;
    // A step of the lines' glides.
    void glideLines() noexcept;
    // The active equalisers follow their controls, or a jump starts a fade
    // to the other pair at the new ones. False while they are not at the
    // controls yet (a jump waits for a fade's end).
    bool followEqualisers() noexcept;
};

// The control table: the controls' addresses in registration order and by
// name, through which the owner writes them.
struct RurUvivControls
{
    RurUvivEngine* engine = nullptr;
    int count = 0;
    float* registered[RurUvivEngine::numControls] = {};

    float* inDelay = nullptr;
    float* lfX = nullptr;
    float* rt60Low = nullptr;
    float* rt60Mid = nullptr;
    float* hfDamping = nullptr;
    float* eq1Freq = nullptr;
    float* eq1Level = nullptr;
    float* eq2Freq = nullptr;
    float* eq2Level = nullptr;
    float* mix = nullptr;
    float* level = nullptr;
};
