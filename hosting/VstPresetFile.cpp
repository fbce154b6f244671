/*
 * Parses and builds VST 3 preset data in memory, and finds the class id of a hosted plug-in.
 * Reading goes from the header to the chunk list it points to, then to the chunks its entries
 * name, and stops with error set at the first check that fails. The checks are ordered so that
 * each keeps the next access or subtraction in range. Writing puts the chunks straight after the
 * header and the list last, so the offsets follow from the sizes alone.
 */
#include "hosting/VstPresetFile.h"

#include <cstring>

namespace
{
// The file's first four bytes (a file code, not a format's name).
constexpr char fileCode[] = {'V', 'S', 'T', '3'};
constexpr size_t listOffsetPosition = 40;
// An entry is a 4-byte id, an 8-byte offset and an 8-byte size.
constexpr size_t entrySize = 20;

const juce::uint8* bytesOf (const void* p) { return static_cast<const juce::uint8*> (p); }

// Reads four bytes without a bounds check, so callers check the size first.
bool isCode (const juce::uint8* p, const char* code) { return std::memcmp (p, code, 4) == 0; }

juce::int64 readInt64 (const juce::uint8* p) { return (juce::int64) juce::ByteOrder::littleEndianInt64 (p); }

// The class id is the hexadecimal text of a 16-byte id; anything else cannot
// name a plug-in.
bool isClassId (const juce::uint8* p)
{
    for (int i = 0; i < VstPresetFile::classIdLength; ++i)
        if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) p[i]) < 0)
            return false;

    return true;
}

// Stays empty unless a VST 3 client calls back with a preset long enough to hold a header.
class ClassIdFinder : public juce::ExtensionsVisitor
{
public:
    void visitVST3Client (const VST3Client& client) override
    {
        const auto preset = client.getPreset();

        if (preset.getSize() >= VstPresetFile::headerSize && isCode (bytesOf (preset.getData()), fileCode))
            classId = juce::String (static_cast<const char*> (preset.getData()) + 8, (size_t) VstPresetFile::classIdLength);
    }

    juce::String classId;
};
} // namespace

bool VstPresetFile::read (const void* data, size_t size)
{
    // The chunk results are dropped first, so an object used again carries no state over from an
    // earlier file.
    error.clear();
    componentState.reset();
    controllerState.reset();
    hasControllerState = false;
    const auto* bytes = bytesOf (data);

    if (data == nullptr || size < headerSize)
        return (error = "The file is too short for a VST 3 preset"), false;

    if (! isCode (bytes, fileCode))
        return (error = "The file is not a VST 3 preset (no \"VST3\" header)"), false;

    if (! isClassId (bytes + 8))
        return (error = "The preset's class id is not 32 hexadecimal digits"), false;

    classId = juce::String (reinterpret_cast<const char*> (bytes + 8), (size_t) classIdLength);

    const auto listOffset = readInt64 (bytes + listOffsetPosition);

    // Size is at least 48 here, so size - 8 cannot wrap; those 8 bytes are the list's code and
    // count. A negative offset fails the first test, before the unsigned cast.
    if (listOffset < (juce::int64) headerSize || (juce::uint64) listOffset > (juce::uint64) size - 8)
        return (error = "The chunk list offset " + juce::String (listOffset) + " lies outside the " + juce::String ((juce::int64) size) + " bytes of the file"), false;

    const auto* list = bytes + listOffset;

    if (! isCode (list, "List"))
        return (error = "The file has no chunk list where its header says"), false;

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (list + 4);
    // Whole entries that fit after the list's first 8 bytes: in 176 bytes with the list at 148,
    // (176 - 148 - 8) / 20 = 1.
    const auto room = (size - (size_t) listOffset - 8) / entrySize;

    if (count < 0 || count > maxChunks || (size_t) count > room)
        return (error = "The chunk count " + juce::String (count) + " does not fit the chunk list"), false;

    // A flag, not a size test, so a "Comp" chunk of zero bytes still counts as present.
    bool hasComponentState = false;

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = list + 8 + (size_t) i * entrySize;
        const auto offset = readInt64 (entry + 4);
        const auto length = readInt64 (entry + 12);

        // Offset is held against size before size - offset is taken, which would otherwise wrap.
        // Entries of other kinds must pass too, and a late failure can leave componentState
        // already filled.
        if (offset < 0 || length < 0 || (juce::uint64) offset > size || (juce::uint64) length > size - (juce::uint64) offset)
            return (error = "Chunk " + juce::String (i + 1) + " (offset " + juce::String (offset) + ", size " + juce::String (length) + ") lies outside the file"), false;

        // The first chunk of each kind counts, as for the SDK's reader.
        if (isCode (entry, "Comp") && ! hasComponentState)
        {
            componentState.replaceAll (bytes + offset, (size_t) length);
            hasComponentState = true;
        }
        else if (isCode (entry, "Cont") && ! hasControllerState)
        {
            controllerState.replaceAll (bytes + offset, (size_t) length);
            hasControllerState = true;
        }
    }

    if (! hasComponentState)
        return (error = "The preset holds no component state"), false;

    return true;
}

juce::MemoryBlock VstPresetFile::write (const juce::String& classId, const juce::MemoryBlock& componentState, const juce::MemoryBlock* controllerState)
{
    juce::MemoryOutputStream out;
    out.write (fileCode, sizeof (fileCode));
    out.writeInt (1);

    // A shorter id is padded with zero bytes and a longer one cut at 32, so the header keeps its
    // length.
    char id[classIdLength] = {};
    std::memcpy (id, classId.toRawUTF8(), (size_t) juce::jmin ((int) classId.getNumBytesAsUTF8(), classIdLength));
    out.write (id, (size_t) classIdLength);

    const auto componentOffset = (juce::int64) headerSize;
    const auto controllerOffset = componentOffset + (juce::int64) componentState.getSize();
    const auto controllerSize = controllerState != nullptr ? (juce::int64) controllerState->getSize() : 0;
    // The list follows the last chunk: 100 bytes of component state and 20 of controller state put
    // it at 48 + 100 + 20 = 168.
    out.writeInt64 (controllerOffset + controllerSize);

    out.write (componentState.getData(), componentState.getSize());

    if (controllerState != nullptr)
        out.write (controllerState->getData(), controllerState->getSize());

    out.write ("List", 4);
    out.writeInt (controllerState != nullptr ? 2 : 1);
    out.write ("Comp", 4);
    out.writeInt64 (componentOffset);
    out.writeInt64 ((juce::int64) componentState.getSize());

    if (controllerState != nullptr)
    {
        out.write ("Cont", 4);
        out.writeInt64 (controllerOffset);
        out.writeInt64 (controllerSize);
    }

    return out.getMemoryBlock();
}

juce::String VstPresetFile::classIdOf (juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);

    if (instance == nullptr)
        return {};

    ClassIdFinder finder;
    instance->getExtensions (finder);
    return finder.classId;
}
