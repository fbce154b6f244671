#include "hosting/FxpFile.h"

#include "core/PatchXml.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr size_t nameOffset = 28;
constexpr size_t nameSize = 28;
constexpr size_t countOffset = 24;
constexpr size_t versionOffset = 12;
constexpr size_t kindOffset = 8;

const juce::uint8* bytesOf (const void* p) { return static_cast<const juce::uint8*> (p); }

int32_t readInt (const juce::uint8* p) { return (int32_t) juce::ByteOrder::bigEndianInt (p); }

float readFloat (const juce::uint8* p)
{
    const auto bits = juce::ByteOrder::bigEndianInt (p);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// Writers of files on other machines did not always swap the codes: the four
// characters are taken in either order.
bool isCode (const juce::uint8* p, const char* code)
{
    return std::memcmp (p, code, 4) == 0
           || (p[0] == (juce::uint8) code[3] && p[1] == (juce::uint8) code[2] && p[2] == (juce::uint8) code[1] && p[3] == (juce::uint8) code[0]);
}

// Names are UTF-8 from some writers and a Latin code page from others.
juce::String readName (const juce::uint8* p)
{
    size_t length = 0;

    while (length < nameSize && p[length] != 0)
        ++length;

    const auto* text = reinterpret_cast<const char*> (p);

    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return juce::String::fromUTF8 (text, (int) length);

    juce::String latin;

    for (size_t i = 0; i < length; ++i)
        latin += (juce::juce_wchar) p[i];

    return latin;
}

struct Writer
{
    juce::MemoryOutputStream out;

    void code (const char* c) { out.write (c, 4); }
    void integer (int32_t v) { out.writeIntBigEndian (v); }
    void number (float v) { out.writeFloatBigEndian (v); }
    void zeros (size_t n) { out.writeRepeatedByte (0, n); }

    void name (const juce::String& text)
    {
        char field[nameSize] = {};
        text.copyToUTF8 (field, nameSize);
        out.write (field, nameSize);
    }

    // "CcnK", the byte size of the rest, the kind, the version and who it is for.
    void header (const char* kind, size_t totalSize, FxpFile::Identity who)
    {
        code ("CcnK");
        integer ((int32_t) (totalSize - 8));
        code (kind);
        integer (FxpFile::formatVersion);
        integer (who.uniqueId);
        integer (who.version);
    }

    juce::MemoryBlock take() { return out.getMemoryBlock(); }
};

size_t programSize (int numParameters) { return FxpFile::programHeaderSize + 4 * (size_t) numParameters; }
} // namespace

bool FxpFile::parse (const void* data, size_t size)
{
    error.clear();
    const auto* bytes = bytesOf (data);

    if (data == nullptr || size < 28)
        return (error = "The data is too short for a program or bank"), false;

    if (! isCode (bytes, "CcnK"))
        return (error = "The data is not a VST program or bank (no \"CcnK\" header)"), false;

    if (readInt (bytes + versionOffset) > formatVersion)
        return (error = "The program or bank format version " + juce::String (readInt (bytes + versionOffset)) + " is not supported"), false;

    const auto* kind = bytes + kindOffset;

    if (isCode (kind, "FPCh") || isCode (kind, "FBCh"))
    {
        const auto sizeOffset = isCode (kind, "FPCh") ? programHeaderSize : bankHeaderSize;

        if (size < sizeOffset + 4)
            return (error = "The data ends before its chunk size"), false;

        const auto n = readInt (bytes + sizeOffset);

        if (n < 0 || sizeOffset + 4 + (size_t) n > size)
            return (error = "The chunk size " + juce::String (n) + " does not fit the " + juce::String ((juce::int64) size) + " bytes of data"), false;

        keepChunk (bytes + sizeOffset + 4, (size_t) n);

        if (sizeOffset == programHeaderSize)
            programName = readName (bytes + nameOffset);

        return true;
    }

    if (isCode (kind, "FxCk"))
        return readParameters (bytes, size);

    if (isCode (kind, "FxBk"))
    {
        const auto numPrograms = readInt (bytes + countOffset);

        // A bank of no programs has nothing for a plug-in to take: a load
        // of it would leave the plug-in as it was and say nothing.
        if (numPrograms < 0)
            return (error = "The bank's program count " + juce::String (numPrograms) + " is negative"), false;

        if (numPrograms == 0)
            return (error = "The bank holds no programs (its program count is 0)"), false;

        if (size < bankHeaderSize + programHeaderSize)
            return (error = "The bank ends before its first program"), false;

        const auto numParameters = readInt (bytes + bankHeaderSize + countOffset);

        // The programs are found by the first one's size; a negative count
        // would put them all on one spot.
        if (numParameters < 0)
            return (error = "The bank's first program has a negative parameter count"), false;

        const auto stride = programSize (numParameters);

        // The later programs first, so the record ends with program 0. Each
        // must start inside the data, so a huge count stops at its end.
        for (int32_t i = 1; i < numPrograms; ++i)
        {
            const auto start = bankHeaderSize + (size_t) i * stride;
            const auto which = "Program " + juce::String (i + 1) + " of " + juce::String (numPrograms);

            if (start >= size)
                return (error = which + " lies outside the bank's data"), false;

            // The programs lie one after the other at the first one's size,
            // which is where the framework's loader finds them too. One that
            // claimed more would be read over all those after it, each of
            // them again: the square of the bank's size in all.
            if (start + programHeaderSize <= size)
                if (const auto count = readInt (bytes + start + countOffset); count != numParameters)
                    return (error = which + " declares " + juce::String (count) + " parameters where the bank's first program has "
                                    + juce::String (numParameters)),
                           false;

            if (! readParameters (bytes + start, size - start))
                return (error = which + " is not valid: " + error), false;
        }

        if (! readParameters (bytes + bankHeaderSize, size - bankHeaderSize))
            return (error = "The bank's first program is not valid: " + error), false;

        return true;
    }

    error = "Unknown program or bank kind";
    return false;
}

bool FxpFile::readParameters (const void* program, size_t available)
{
    error.clear();
    const auto* bytes = bytesOf (program);

    if (available < programHeaderSize)
        return (error = "The program is shorter than its header"), false;

    if (! isCode (bytes, "CcnK") || ! isCode (bytes + kindOffset, "FxCk"))
        return (error = "Not a program of parameter values"), false;

    programName = readName (bytes + nameOffset);

    const auto count = readInt (bytes + countOffset);

    if (count < 0 || programSize (count) > available)
        return (error = "The parameter count " + juce::String (count) + " does not fit the program's data"), false;

    for (int32_t i = 0; i < count; ++i)
    {
        auto value = readFloat (bytes + programHeaderSize + 4 * (size_t) i);

        // Values go on to plug-ins; a NaN or infinity is no parameter value.
        if (! std::isfinite (value))
            value = 0.0f;

        if (i < parameters.size())
            parameters.set (i, value);
        else
            parameters.add (value);
    }

    return true;
}

void FxpFile::keepChunk (const void* data, size_t size)
{
    chunk.replaceAll (data, size);
}

std::unique_ptr<juce::XmlElement> FxpFile::readXmlChunk (const juce::MemoryBlock& data)
{
    if (! parse (data.getData(), data.getSize()) || ! parameters.isEmpty() || chunk.isEmpty())
        return nullptr;

    // Through the patch reader's limits: the chunk comes from outside.
    return parseBinaryPatchXml (chunk.getData(), chunk.getSize());
}

juce::MemoryBlock FxpFile::writeProgram (Identity who, const Program& program)
{
    Writer w;
    w.header ("FxCk", programSize (program.parameters.size()), who);
    w.integer (program.parameters.size());
    w.name (program.name);

    for (auto value : program.parameters)
        w.number (value);

    return w.take();
}

juce::MemoryBlock FxpFile::writeChunkProgram (Identity who, int numPrograms, const juce::String& name, const juce::MemoryBlock& chunk)
{
    Writer w;
    w.header ("FPCh", programHeaderSize + 4 + chunk.getSize(), who);
    w.integer (numPrograms);
    w.name (name);
    w.integer ((int32_t) chunk.getSize());
    w.out.write (chunk.getData(), chunk.getSize());
    return w.take();
}

juce::MemoryBlock FxpFile::writeBank (Identity who, int currentProgram, const juce::Array<Program>& programs)
{
    int numParameters = 0;

    for (auto& p : programs)
        numParameters = juce::jmax (numParameters, p.parameters.size());

    Writer w;
    w.header ("FxBk", bankHeaderSize + (size_t) programs.size() * programSize (numParameters), who);
    w.integer (programs.size());
    w.integer (currentProgram);
    w.zeros (bankHeaderSize - 32);

    for (auto& p : programs)
    {
        auto padded = p;

        while (padded.parameters.size() < numParameters)
            padded.parameters.add (0.0f);

        auto block = writeProgram (who, padded);
        w.out.write (block.getData(), block.getSize());
    }

    return w.take();
}

juce::MemoryBlock FxpFile::writeChunkBank (Identity who, int numPrograms, int currentProgram, const juce::MemoryBlock& chunk)
{
    Writer w;
    w.header ("FBCh", bankHeaderSize + 4 + chunk.getSize(), who);
    w.integer (numPrograms);
    w.integer (currentProgram);
    w.zeros (bankHeaderSize - 32);
    w.integer ((int32_t) chunk.getSize());
    w.out.write (chunk.getData(), chunk.getSize());
    return w.take();
}

juce::MemoryBlock FxpFile::makeSafeForHost (const juce::MemoryBlock& data, juce::String& error)
{
    FxpFile file;

    if (! file.parse (data.getData(), data.getSize()))
    {
        error = file.error;
        return {};
    }

    juce::MemoryBlock copy (data);
    auto* bytes = static_cast<juce::uint8*> (copy.getData());
    const auto* kind = bytes + kindOffset;

    const auto terminateName = [&] (size_t programStart)
    {
        if (programStart + nameOffset + nameSize <= copy.getSize())
            bytes[programStart + nameOffset + nameSize - 1] = 0;
    };

    if (isCode (kind, "FxCk") || isCode (kind, "FPCh"))
    {
        terminateName (0);
    }
    else if (isCode (kind, "FxBk") && readInt (bytes + countOffset) >= 0)
    {
        const auto numPrograms = readInt (bytes + countOffset);
        const auto stride = programSize (readInt (bytes + bankHeaderSize + countOffset));

        for (int32_t i = 0; i < numPrograms; ++i)
            terminateName (bankHeaderSize + (size_t) i * stride);

        // The framework reads the program the plug-in is on by its index,
        // checking only that it starts inside the data: the copy ends right
        // after the last program, so one beyond the bank starts past its end
        // and is refused there. (Zeros up to it would cost the stride, which
        // comes from outside, times the program number.)
        copy.setSize (bankHeaderSize + (size_t) juce::jmax (numPrograms, 1) * stride);
    }

    error.clear();
    return copy;
}
