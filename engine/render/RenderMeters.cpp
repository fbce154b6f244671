/*
 * Keeps smoothed loads and master peaks in relaxed atomics and converts the peaks to dB on
 * reading.
 */
#include "engine/render/RenderMeters.h"

#include <cmath>

float RenderMeters::getMasterMeterDb (bool right) const noexcept
{
    // A gain of 0.5 gives about -6 dB.
    return 20.0f * std::log10 (getMasterMeterGain (right));
}

void RenderMeters::getMasterMeterDb (float& left, float& right) const noexcept
{
    left = getMasterMeterDb (false);
    right = getMasterMeterDb (true);
}

void RenderMeters::addLoad (Load which, double value) noexcept
{
    auto& load = loads[(std::size_t) which];
    auto previous = load.load (std::memory_order_relaxed);
    // Falls by a hundredth of the difference: 0.5 followed by 0.3 gives 0.498. The separate load
    // and store need a single writer, or an update could be lost.
    load.store (value > previous ? value : previous * 0.99 + value * 0.01, std::memory_order_relaxed);
}

void RenderMeters::addMasterPeaks (float left, float right) noexcept
{
    auto smooth = [] (std::atomic<float>& meter, float peak)
    {
        auto previous = meter.load (std::memory_order_relaxed);
        // Decay goes by calls, not time: silence takes 1.0 to 0.95, then 0.9025.
        meter.store (peak > previous ? peak : previous * 0.95f + peak * 0.05f, std::memory_order_relaxed);
    };

    smooth (masterLeft, left);
    smooth (masterRight, right);
}

void RenderMeters::clearMaster() noexcept
{
    masterLeft.store (0.0f, std::memory_order_relaxed);
    masterRight.store (0.0f, std::memory_order_relaxed);
}
