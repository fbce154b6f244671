#pragma once

#include "builtins/midi/VeroRidParameters.h"

#include <array>

// The keys a walk through the track plays for, each once.
struct VeroRidKeyList
{
    std::array<int, 128> keys;
    int size = 0;
};

// The key settings a walk reads once, so that all its notes agree.
struct VeroRidKeyRules
{
    int keyTranspose, keyNote, transposeOffset;

    static VeroRidKeyRules of (const VeroRidParameters& parameters) noexcept
    {
        return {parameters.keyTranspose.load(), parameters.keyNote.load(), parameters.transposeOffset.load()};
    }

    // The note a file's note becomes for a key (the key note plays it as
    // the file has it).
    int outputNote (int fileNote, int key) const noexcept
    {
        const auto keyTerm = keyTranspose != VeroRidParameters::playOnly ? key - keyNote : 0;
        return (fileNote + transposeOffset + keyTerm) & 0x7f;
    }
};
