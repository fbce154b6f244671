#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// FNV-1a over the bytes folded in: a long random run's events, samples and
// state reduced to one number a test records, so that any change of
// behaviour, however small, changes it.
struct ByteDigest
{
    juce::uint64 value = 0xcbf29ce484222325ull;

    void add (const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            value ^= static_cast<const juce::uint8*> (data)[i];
            value *= 0x100000001b3ull;
        }
    }

    template <typename Value>
    void add (Value v)
    {
        add (&v, sizeof (v));
    }
};
