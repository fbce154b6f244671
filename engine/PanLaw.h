#pragma once

#include <atomic>

// The pan law of the output mixing: 0 linear, 1 sine/cosine, 2 the square
// root of both. The composition root (EngineRoot) holds the one its engines
// mix by and follows the setting "panLawTypeIndex"; the audio thread reads
// it at every mixing call.
class PanLaw
{
public:
    static constexpr int linear = 0, sineCosine = 1, squareRoot = 2;

    void setTypeIndex (int index) noexcept { typeIndex.store (index, std::memory_order_relaxed); }
    int getTypeIndex() const noexcept { return typeIndex.load (std::memory_order_relaxed); }

private:
    std::atomic<int> typeIndex{linear};
};
