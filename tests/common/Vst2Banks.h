#pragma once

// VST 2 banks ("FxBk") made byte by byte, for the tests of every way such a
// bank reaches a plug-in.
#include <juce_core/juce_core.h>

namespace Vst2Banks
{
// One program header ("CcnK", its size, "FxCk", version, id, version,
// parameter count, name) at offset start of data.
inline void writeProgramHeader (juce::MemoryBlock& data, size_t start, juce::int32 numParameters, const char* name)
{
    juce::MemoryOutputStream out;
    out.write ("CcnK", 4);
    out.writeIntBigEndian (48 + 4 * numParameters);
    out.write ("FxCk", 4);
    for (auto word : {1, 0x5a616d45, 1, (int) numParameters})
        out.writeIntBigEndian (word);
    char field[28] = {};
    juce::String (name).copyToUTF8 (field, sizeof (field));
    out.write (field, sizeof (field));
    data.copyFrom (out.getData(), (int) start, out.getDataSize());
}

// A bank of size bytes, numPrograms programs at stride bytes from offset 156,
// each declaring countOf (program) parameters.
template <typename CountOf>
juce::MemoryBlock bank (size_t size, int numPrograms, size_t stride, CountOf&& countOf)
{
    juce::MemoryBlock data (size, true);
    juce::MemoryOutputStream header;
    header.write ("CcnK", 4);
    header.writeIntBigEndian ((int) size - 8);
    header.write ("FxBk", 4);
    for (auto word : {1, 0x5a616d45, 1, numPrograms, 0})
        header.writeIntBigEndian (word);
    data.copyFrom (header.getData(), 0, header.getDataSize());

    for (int i = 0; i < numPrograms; ++i)
        writeProgramHeader (data, 156 + (size_t) i * stride, countOf (i), ("P" + juce::String (i)).toRawUTF8());

    return data;
}

// A bank of about size bytes whose programs overlap: the first declares no
// parameters, so the programs lie 56 bytes apart, and each later one declares
// as many as the rest of the data holds: every count fits the data, and each
// program's values run over all the programs after it.
inline juce::MemoryBlock overlapping (size_t size)
{
    const auto numPrograms = (int) ((size - 156) / 56);
    return bank (size, numPrograms, 56, [size] (int i)
                 { return i == 0 ? 0 : (juce::int32) ((size - 156 - (size_t) i * 56 - 56) / 4); });
}

// A bank of the same size as it should be: 16 programs of equal count.
inline juce::MemoryBlock plain (size_t size)
{
    const auto numParameters = (juce::int32) (((size - 156) / 16 - 56) / 4);
    return bank (size, 16, 56 + 4 * (size_t) numParameters, [numParameters] (int)
                 { return numParameters; });
}
} // namespace Vst2Banks
