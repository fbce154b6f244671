#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// What the render measured, for the meters to show: the master layer's
// output level (left and right peaks, smoothed) and the processor's loads
// (rendered time over real time, smoothed), for the whole block and for each
// of its stages.
//
// The render writes them on the audio thread (real-time safe: atomics only);
// any thread reads them without a lock.
class RenderMeters
{
public:
    enum class Load
    {
        block,
        midiStage,
        instrumentStage,
        auxStage,
        masterStage
    };

    // The processor's load over its whole block.
    double getCpuLoad() const noexcept { return getLoad (Load::block); }
    double getLoad (Load which) const noexcept { return loads[(std::size_t) which].load (std::memory_order_relaxed); }

    // The master meters as linear peaks, and in dB (minus infinity for
    // silence).
    float getMasterMeterGain (bool right) const noexcept { return (right ? masterRight : masterLeft).load (std::memory_order_relaxed); }
    float getMasterMeterDb (bool right) const noexcept;
    void getMasterMeterDb (float& left, float& right) const noexcept;

    // Audio thread. A load rises at once and falls slowly.
    void addLoad (Load which, double value) noexcept;
    // The peaks of the master layer's output in this block: a meter rises at
    // once and falls slowly.
    void addMasterPeaks (float left, float right) noexcept;
    void clearMaster() noexcept;

private:
    std::array<std::atomic<double>, 5> loads{};
    std::atomic<float> masterLeft{0.0f}, masterRight{0.0f};
};
