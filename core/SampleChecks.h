#pragma once

#include <cstdint>
#include <cstring>

// Checks of audio on the real-time threads: no allocation, no lock, no
// branch per sample (the exponent test on the bits vectorises, and stays
// right where a compiler's fast-math options would fold a float test away).
namespace SampleChecks
{
// A level no music reaches (+36 dBFS). A sample beyond it is as much a fault
// as a NaN (a filter that overflowed, a plug-in gone wrong, a wrong sample
// format) and is handled the same way: silenced, never passed on, where a
// burst of it would leave reverbs and delays ringing far above normal for
// seconds.
constexpr float soundLimit = 64.0f;

// True when the magnitude's bits of any of the numSamples samples, compared
// as an integer, reach firstBad: NaN and the infinities lie above every
// finite magnitude.
inline bool anyMagnitudeFrom (const float* samples, int numSamples, std::uint32_t firstBad) noexcept
{
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & 0x7fffffffu) >= firstBad);
    }

    return found != 0;
}

// True when any of the numSamples samples is NaN or infinite.
inline bool containsNonFinite (const float* samples, int numSamples) noexcept
{
    return anyMagnitudeFrom (samples, numSamples, 0x7f800000u);
}

// True when any of the numSamples samples is NaN, infinite or beyond
// soundLimit either way.
inline bool containsUnsound (const float* samples, int numSamples) noexcept
{
    return anyMagnitudeFrom (samples, numSamples, 0x42800001u); // just above 64.0f
}

// The same over the first numSamples samples of every channel.
template <typename Buffer>
bool anyChannel (const Buffer& buffer, int numSamples, bool (*check) (const float*, int) noexcept) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (check (buffer.getReadPointer (channel), numSamples))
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

template <typename Buffer>
bool bufferContainsNonFinite (const Buffer& buffer, int numSamples) noexcept
{
    return anyChannel (buffer, numSamples, containsNonFinite);
}

template <typename Buffer>
bool bufferContainsUnsound (const Buffer& buffer, int numSamples) noexcept
{
    return anyChannel (buffer, numSamples, containsUnsound);
}

// Replaces every unsound sample by silence; true when it found one.
inline bool silenceUnsound (float* samples, int numSamples) noexcept
{
    if (! containsUnsound (samples, numSamples))
        return false;

    for (int i = 0; i < numSamples; ++i)
        if (containsUnsound (samples + i, 1))
            samples[i] = 0.0f;

    return true;
}
} // namespace SampleChecks
