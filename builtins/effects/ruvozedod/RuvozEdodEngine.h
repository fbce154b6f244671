#pragma once

#include "builtins/effects/common/DspHostInfo.h"

#include <cstddef>
#include <memory>

// RuvozEdod's reverberator: eight feedback delay lines whose read positions
// wander slowly and at random, each followed by a feedback gain and a
// one-pole low-pass. The filtered outputs of all lines are summed into one
// junction that is fed back into every line with the input; even lines feed
// the left output, odd lines the right. A plain record: made for the rate of
// a host record, driven one stereo sample per call, its two controls
// (feedback and cutoff) plain floats the owner writes between samples.
//
// The junction feeds each line a quarter of the sum of all lines less its
// own output: for eight lines that matrix is orthogonal, so the loop loses
// energy only through feedback and the low-passes.
//
// Real-time: compute and restart allocate nothing and take no lock; only
// init allocates (one block for all line buffers).
struct RuvozEdodEngine
{
    static constexpr int numLines = 8;

    // The read position's fraction: 1.0 is 2^28.
    static constexpr int fractionBits = 28;
    static constexpr int fractionOne = 1 << fractionBits;

    // One row per line; the delays are whole samples at 44100 Hz.
    struct LineConstants
    {
        float delay;     // seconds
        float variation; // seconds the delay wanders either way
        float rate;      // new random targets per second
        float seed;      // the random sequence's start
    };

    static const LineConstants lineTable[numLines];

    struct Line
    {
        int writePos = 0;
        int length = 0;
        int readPos = 0;
        int readFrac = 0;     // fraction of fractionOne
        int readFracStep = 0; // added every sample, same scale
        int seed = 0;         // a signed 16-bit value
        int segmentCountdown = 0;
        float filterState = 0.0f; // the low-pass state and the line's output
        float* samples = nullptr;
    };

    float feedback = 0.97f;
    float cutoff = 10000.0f; // Hz
    float modDepth = 1.0f;
    float sampleRate = 44100.0f;
    float dampCoef = 1.0f;
    float lastCutoff = 0.0f;
    int ready = 0; // compute does nothing until init succeeded

    Line lines[numLines];

    std::unique_ptr<float[]> block;
    size_t blockBytes = 0;

    // An engine made and initialised for the host record's rate; its
    // ready flag stays 0 when the line memory cannot be had.
    static std::unique_ptr<RuvozEdodEngine> create (const DspHostInfo& host);

    // Fills the engine for the host record's rate: controls at their
    // defaults, the line block allocated, every line started. Returns false
    // (and leaves the engine not ready) when the memory cannot be had.
    bool init (const DspHostInfo& host);

    // init again for the same rate without allocating: the lines empty,
    // their random sequences and read positions back at the start, the
    // controls at their defaults.
    void restart() noexcept;

    // Starts line k: read position behind the write position by its first
    // random delay, the first random segment, the buffer and filter cleared.
    void initLine (int k) noexcept;

    // Steps line k's seed and sets its read speed so that its delay moves
    // linearly to the next random target over the segment.
    void nextRandomSegment (int k) noexcept;

    // One stereo sample; the inputs are read before the outputs are written,
    // so they may be the same samples. False (and nothing written) while the
    // engine is not ready.
    bool compute (const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept;

    // The buffer length of line at rate for a variation scaled by depth:
    // the longest delay the line can reach plus a margin for the
    // interpolation.
    static int lineLengthSamples (float rate, float depth, int line) noexcept;
    static int lineLengthBytes (float rate, float depth, int line) noexcept;

private:
    void startLines() noexcept;
};
