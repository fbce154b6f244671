#pragma once

#include <cstdint>
#include <cstring>

// Checks of audio on the real-time threads: no allocation, no lock, no
// branch per sample (the exponent test on the bits vectorises, and stays
// right where a compiler's fast-math options would fold a float test away).
namespace SampleChecks
{
// True when any of the numSamples samples is NaN or infinite.
inline bool containsNonFinite (const float* samples, int numSamples) noexcept
{
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return found != 0;
}

// The same over the first numSamples samples of every channel.
template <typename Buffer>
bool bufferContainsNonFinite (const Buffer& buffer, int numSamples) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (containsNonFinite (buffer.getReadPointer (channel), numSamples))
            return true;

    return false;
}

// True when every one of the numSamples samples is zero (of either sign).
inline bool isSilent (const float* samples, int numSamples) noexcept
{
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= bits & 0x7fffffffu;
    }

    return found == 0;
}

// The same over the first numSamples samples of every channel.
template <typename Buffer>
bool bufferIsSilent (const Buffer& buffer, int numSamples) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (! isSilent (buffer.getReadPointer (channel), numSamples))
            return false;

    return true;
}

// Replaces every NaN or infinite sample by silence; true when it found one.
inline bool silenceNonFinite (float* samples, int numSamples) noexcept
{
    if (! containsNonFinite (samples, numSamples))
        return false;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));

        if ((bits & 0x7f800000u) == 0x7f800000u)
            samples[i] = 0.0f;
    }

    return true;
}
} // namespace SampleChecks
