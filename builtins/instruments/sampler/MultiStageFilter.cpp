#include "builtins/instruments/sampler/MultiStageFilter.h"

#include "core/FunctionTables.h"

#include <cmath>
#include <juce_core/juce_core.h>

MultiStageFilter::MultiStageFilter()
{
    initSharedWaveTables();
}

void MultiStageFilter::init (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    for (auto& stage : stages)
    {
        stage.sampleRate = newSampleRate;
        stage.x1 = stage.x2 = stage.y1 = stage.y2 = 0.0;
    }

    stageCount = 0;
}

void MultiStageFilter::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    for (auto& stage : stages)
        stage.sampleRate = newSampleRate;
}

void MultiStageFilter::setType (int type) noexcept
{
    filterType = juce::jlimit ((int) off, (int) notch, type);
}

void MultiStageFilter::setStages (int numStages) noexcept
{
    stageCount = juce::jlimit (1, maxStages, numStages);
}

void MultiStageFilter::setCutoff (float cutoffHz, float q) noexcept
{
    if (filterType == off || stageCount <= 0)
        return;

    auto w = (double) cutoffHz / sampleRate;

    if (! (w >= 0.00025)) // NaN as well
        w = 0.00025;

    w = juce::jmin (w, 0.495);

    const auto s = (double) sharedSineTable.interpolateCyclic ((float) w);
    const auto c = (double) sharedSineTable.interpolateCyclic ((float) (w + 0.25));
    const auto alpha = s / (2.0 * (q > 0.0f ? q : 0.707106f));
    double b0, b1, b2;

    switch (filterType)
    {
        case lowPass:
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = b0;
            break;
        case highPass:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = b0;
            break;
        case bandPassSkirt:
            b0 = s / 2.0;
            b1 = 0.0;
            b2 = -s / 2.0;
            break;
        case bandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            break;
        case notch:
        default:
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            break;
    }

    const auto a0 = 1.0 + alpha;
    auto& first = stages[0];
    first.b0 = (float) (b0 / a0);
    first.b1 = (float) (b1 / a0);
    first.b2 = (float) (b2 / a0);
    first.a1 = (float) (-2.0 * c / a0);
    first.a2 = (float) ((1.0 - alpha) / a0);

    for (int i = 1; i < stageCount; ++i)
    {
        auto& stage = stages[(size_t) i];
        stage.b0 = first.b0;
        stage.b1 = first.b1;
        stage.b2 = first.b2;
        stage.a1 = first.a1;
        stage.a2 = first.a2;
    }
}

void MultiStageFilter::copyCoefficientsFrom (const MultiStageFilter& other) noexcept
{
    for (size_t i = 0; i < stages.size(); ++i)
    {
        stages[i].b0 = other.stages[i].b0;
        stages[i].b1 = other.stages[i].b1;
        stages[i].b2 = other.stages[i].b2;
        stages[i].a1 = other.stages[i].a1;
        stages[i].a2 = other.stages[i].a2;
    }
}

void MultiStageFilter::clearStatesIfUnstable() noexcept
{
    for (int i = 0; i < stageCount; ++i)
    {
        const auto& stage = stages[(size_t) i];

        if (! (std::abs (stage.y1) < 1.0e12 && std::abs (stage.y2) < 1.0e12))
        {
            for (auto& st : stages)
                st.x1 = st.x2 = st.y1 = st.y2 = 0.0;

            return;
        }
    }
}
