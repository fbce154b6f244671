#pragma once

#include <array>
#include <cstddef>
#include <limits>

// One second-order section in direct form I. The coefficients hold values of
// single precision; the arithmetic is double.
struct BiquadStage
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double sampleRate = 44100.0, inverseRate = 1.0 / 44100.0;
    // The quality setCutoff last saw (NaN: none yet), and what its sine
    // is multiplied by for the sections' alpha.
    float alphaQ = std::numeric_limits<float>::quiet_NaN();
    double alphaPerSine = 0.0;
};

// A cascade of one to four identical second-order sections: low-pass,
// high-pass, two band-passes or notch, each the audio-equaliser cookbook's
// section. Coefficients are recomputed once per control tick, samples run
// one at a time. Lives in a sampler voice and runs on the audio thread: no
// allocation, no locks.
class MultiStageFilter
{
public:
    enum Type
    {
        off = 0,
        lowPass = 1,
        highPass = 2,
        bandPassSkirt = 3, // constant skirt gain, peak gain Q
        bandPass = 4,      // 0 dB peak gain
        notch = 5
    };

    static constexpr int maxStages = 4;

    // Makes sure the shared sine table exists.
    MultiStageFilter();

    // Stores the rate, clears every stage's state; no stage is in use until
    // setStages.
    void init (double newSampleRate) noexcept;

    // Stores the rate, keeping the states.
    void setSampleRate (double newSampleRate) noexcept;

    void setType (int type) noexcept;
    void setStages (int numStages) noexcept;

    // New coefficients for the type, cutoff and quality q at the filter's
    // rate. The cutoff is kept between 0.00025 and 0.495 of the rate.
    void setCutoff (float cutoffHz, float q) noexcept;

    // The coefficients of another filter of the same type and stage count
    // (a voice's second channel follows its first without recomputing).
    void copyCoefficientsFrom (const MultiStageFilter& other) noexcept;

    // Type off passes the sample unchanged (no output gain either).
    float process (float x) noexcept
    {
        if (filterType == off)
            return x;

        for (int s = 0; s < stageCount; ++s)
        {
            auto& st = stages[(std::size_t) s];
            const auto y = (double) (float) (st.b0 * x + st.b1 * st.x1 + st.b2 * st.x2 - st.a2 * st.y2 - st.a1 * st.y1);
            st.x2 = st.x1;
            st.x1 = x;
            st.y2 = st.y1;
            st.y1 = y;
            x = (float) y;
        }

        return x * outputGain;
    }

    // Filters n samples of a voice's two channels in place, left through left
    // and right through right (filters of one type, stage count and
    // coefficients, as a voice keeps them), with the same results as process
    // sample by sample. The voice's hot loop: both channels go through the
    // cascade together.
    static void processPair (MultiStageFilter& left, MultiStageFilter& right, float* l, float* r, int n) noexcept;

    // processPair without the output gains, for a caller that multiplies by
    // them where it next touches the samples anyway (the same arithmetic).
    static void processPairBeforeGain (MultiStageFilter& left, MultiStageFilter& right, float* l, float* r, int n) noexcept;

    // Whether two voices' filters (each voice's left one) can run through
    // processTwoPairsBeforeGain: both on, with one stage count.
    static bool canRunTogether (const MultiStageFilter& first, const MultiStageFilter& second) noexcept
    {
        return first.filterType != off && second.filterType != off && first.stageCount == second.stageCount && first.stageCount > 0;
    }

    // processPairBeforeGain of two voices, with the same results as one
    // voice after the other; when canRunTogether of their left filters, at
    // once: each channel's recursion is a chain of dependent operations, and
    // four chains side by side keep the processor busier than two.
    static void processTwoPairsBeforeGain (MultiStageFilter& left1, MultiStageFilter& right1, float* l1, float* r1, MultiStageFilter& left2, MultiStageFilter& right2, float* l2, float* r2, int n) noexcept;

    // Clears the states when a stage's output is no longer a finite, sane
    // number (a cascade modulated wildly by a hostile setting must not keep
    // the voice silent or send non-numbers on).
    void clearStatesIfUnstable() noexcept;

    int getType() const noexcept { return filterType; }
    int getStageCount() const noexcept { return stageCount; }

    float outputGain = 1.0f;

private:
    int stageCount = 1;
    int filterType = off;
    std::array<BiquadStage, maxStages> stages;
    double sampleRate = 44100.0, inverseRate = 1.0 / 44100.0;
    // The quality setCutoff last saw (NaN: none yet), and what its sine
    // is multiplied by for the sections' alpha.
    float alphaQ = std::numeric_limits<float>::quiet_NaN();
    double alphaPerSine = 0.0;
};
