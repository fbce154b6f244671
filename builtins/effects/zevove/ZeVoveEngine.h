#pragma once

#include <algorithm>
#include <iterator>

// ZeVove's plate-style reverberator. Per sample: two band-limiting input
// filters; two multi-tap early-reflection lines; a predelay on the mono sum;
// four all-pass diffusers in series; a tank of two branches (all-pass,
// delay, damping filter, all-pass, delay), each fed by the diffused signal
// plus the other branch's decayed output. The wet signal is formed from taps
// inside the tank lines, balanced against the early reflections and
// crossfaded with the dry input.
//
// A plain record held by value: every line has a fixed buffer of 96000
// samples (about 5.8 MB for the engine), so nothing is ever allocated.
// Clearing a line zeroes only the part of its buffer that can hold
// anything (what its lengths since the last clear reached), so a size
// change empties the tank at a cost that follows the tank's length.
//
// Real-time: process, reset and setParameter allocate nothing and take no
// lock. The record is single-threaded: its owner calls everything from one
// thread at a time.
struct ZeVoveEngine
{
    static constexpr int capacity = 96000;

    // How long the four input diffusers ring after their input stops, in
    // seconds at any rate: the slowest one's own 60 dB (an allpass of
    // coefficient g rings about 3 / -log10 g of its rounds) after the
    // others' lengths.
    static double inputDiffusersRinging() noexcept;

    // A line's buffer and length, and how far into the buffer anything was
    // written since it was last cleared.
    struct Line
    {
        float buffer[capacity];
        int length = capacity - 1;
        int extent = capacity;

        void setLength (int samples) noexcept
        {
            length = std::clamp (samples, 0, capacity);
            extent = std::max (extent, std::max (length, 1));
        }

        void clearBuffer() noexcept
        {
            std::fill (buffer, buffer + extent, 0.0f);
            extent = std::max (length, 1);
        }

        // The index after i: 0 once it reaches the length (or stands beyond
        // a length that shrank).
        int advance (int i) const noexcept { return ++i >= length ? 0 : i; }

        // A tap stays inside the buffer whatever the rate made of it.
        static int tapIndex (int samples) noexcept { return std::clamp (samples, 0, capacity - 1); }
    };

    struct Allpass : Line
    {
        int index = 0;
        float feedback = 0.5f;

        float tick (float in) noexcept
        {
            const auto out = buffer[index] - feedback * in;
            buffer[index] = in + feedback * out;
            index = advance (index);
            return out;
        }
    };

    // Index 0 of taps is where the line is read and written; the others
    // are extra read taps.
    template <int numTaps>
    struct MultiTap : Line
    {
        int taps[numTaps] = {};

        float tap (int k) const noexcept { return buffer[taps[k]]; }

        // Empty, every index back at the start.
        void clear() noexcept
        {
            clearBuffer();
            std::fill (std::begin (taps), std::end (taps), 0);
        }

        void advanceAll() noexcept
        {
            for (auto& t : taps)
                t = advance (t);
        }
    };

    struct AllpassFourTap : MultiTap<4>
    {
        float feedback = 0.5f;

        float tick (float in) noexcept
        {
            auto& i = taps[0];
            const auto out = buffer[i] - feedback * in;
            buffer[i] = in + feedback * out;
            advanceAll();
            return out;
        }
    };

    struct Delay : Line
    {
        int index = 0;

        float tick (float in) noexcept
        {
            const auto out = buffer[index];
            buffer[index] = in;
            index = advance (index);
            return out;
        }
    };

    template <int numTaps>
    struct DelayMultiTap : MultiTap<numTaps>
    {
        float tick (float in) noexcept
        {
            auto& i = this->taps[0];
            const auto out = this->buffer[i];
            this->buffer[i] = in;
            this->advanceAll();
            return out;
        }
    };

    using DelayFourTap = DelayMultiTap<4>;
    using DelayEightTap = DelayMultiTap<8>;

    // A state-variable low-pass run four times a sample. The tiny constant
    // added to its state keeps a decaying filter off denormal numbers.
    struct Filter
    {
        float rate = 176400.0f; // four times the engine's rate
        float frequency = 1000.0f;
        float q = 2.0f;
        float f = 0.0f;
        float low = 0.0f, band = 0.0f;

        void retune() noexcept;
        float tick (float in) noexcept;
    };

    Allpass diffusers[4];
    AllpassFourTap tankAllpasses[4]; // 1 and 2 left branch, 3 and 4 right
    Filter inputFilters[2];          // left, right
    Filter dampingFilters[2];        // left branch, right branch
    Delay predelayLine;
    DelayFourTap tankDelays[4]; // 1 and 2 left branch, 3 and 4 right
    DelayEightTap earlyLines[2];

    // Controls.
    float sampleRate = 44100.0f;
    float dampingControl = 1.0f; // 1 - the damping parameter
    float inputDensity = 0.5f;
    float tankDensity = 0.0f; // derived every sample from the decay
    float bandwidthControl = 1.0f;
    float predelayControl = 4410.0f; // 1 is 200 ms
    float decayControl = 0.5f;
    float outputGain = 1.0f;
    float wetMix = 0.15f;
    float earlyLateBalance = 0.75f; // the tank's weight against the early reflections
    float sizeFactor = 0.525f;

    // Glides, one block long, towards the controls; each stands on its
    // target at the end of a block.
    float wetMixSmoothed = 0.0f;
    float bandwidthSmoothed = 0.0f;
    float dampingSmoothed = 0.0f;
    float predelaySmoothed = 0.0f;
    float decaySmoothed = 0.0f;

    float leftTankFeedback = 0.0f, rightTankFeedback = 0.0f;

    // The filters are retuned every filterUpdateInterval samples.
    int filterUpdateInterval = 44;
    int filterUpdateCounter = 0;

    ZeVoveEngine() noexcept;

    // 0 damping (stored as 1 - value), 1 input density, 2 bandwidth,
    // 3 decay, 4 predelay, 5 size (empties the tank, its damping filters
    // and its pending feedback, and sets its lengths),
    // 6 output gain, 7 wet mix, 8 early/late balance; other indices do
    // nothing.
    void setParameter (int index, float value) noexcept;

    // Clears every line, filter state and the branches' pending feedback,
    // and sets all lengths and taps for sampleRate and sizeFactor. The
    // glides stay.
    void reset() noexcept;

    // The glides and the filters' frequencies back where a new engine has
    // them (the first block glides from silence to the controls).
    void restartGlides() noexcept;

    // inputs and outputs: two channels each. Every input sample is read
    // before the output sample at its index is written, so they may be the
    // same arrays.
    void process (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

private:
    // Clears the tank's lines, damping filters and pending feedback.
    void emptyTank() noexcept;
    void applySizeSettings() noexcept;
    void applyRateSettings() noexcept;
};
