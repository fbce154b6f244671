#include "fuzz/FuzzTargets.h"

#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"
#include "hosting/FxpFile.h"
#include "platform/OutsideNames.h"
#include "platform/PlatformPaths.h"
#include "presets/ContentPackage.h"

#include <cstdlib>
#include <utility>

namespace
{
const char* chars (const std::uint8_t* data) { return reinterpret_cast<const char*> (data); }

// One scratch folder per process for the readers that take files, removed
// when the process ends.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("plexa-fuzz", {}, false);
};

} // namespace

namespace FuzzTargets
{
const juce::File& scratchFolder()
{
    static const ScratchFolder scratch;
    return scratch.folder;
}

void prepareProcess()
{
    for (auto [variable, name] : { std::pair { "PLEXA_SETTINGS_DIR", "settings" },
                                   std::pair { "PLEXA_DATA_DIR", "data" },
                                   std::pair { "PLEXA_PROGRAM_DIR", "program" } })
    {
        if (std::getenv (variable) != nullptr)
            continue;

        const auto folder = scratchFolder().getChildFile (name);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
}

void outsideXml (const std::uint8_t* data, std::size_t size)
{
    juce::String error;

    if (auto xml = OutsideXml::parse (data, size, "the input", &error))
        XmlWriter::toText (*xml); // every string of the tree is used once, as the program writes it
}

void patchState (const std::uint8_t* data, std::size_t size)
{
    parseBinaryPatchXml (data, size);

    // The same bytes as the text of a binary state.
    juce::MemoryOutputStream binary;
    binary.writeInt (0x21324356);
    binary.writeInt ((int) size + 1);
    binary.write (data, size);
    binary.writeByte (0);
    parseBinaryPatchXml (binary.getData(), binary.getDataSize());

    juce::MemoryBlock state;
    juce::String error;
    decodeStateText (OutsideNames::textFromBytes (chars (data), size), state, error);
}

void contentPackage (const std::uint8_t* data, std::size_t size)
{
    const auto file = scratchFolder().getChildFile ("input.vesk");
    file.replaceWithData (data, size);
    ContentPackage package (file);
    package.getEntryNames().joinIntoString ("\n");
}

void outsideName (const std::uint8_t* data, std::size_t size)
{
    const auto text = OutsideNames::textFromBytes (chars (data), size);

    if (! OutsideNames::isValidUtf8 (chars (data), size))
        return;

    const auto name = juce::String::fromUTF8 (chars (data), (int) size);
    ContentPackage::checkEntryName (name);
    PlatformPaths::splitStoredPath (name);

    // Resolved inside a folder that holds nothing, so no name can reach
    // another file.
    const auto base = scratchFolder().getChildFile ("names");
    PlatformPaths::resolveInside (base, name);
    PlatformPaths::resolveInside (base, text);
}

void fxpFile (const std::uint8_t* data, std::size_t size)
{
    FxpFile file;

    if (file.parse (data, size) && ! file.chunk.isEmpty())
    {
        parseBinaryPatchXml (file.chunk.getData(), file.chunk.getSize());
        OutsideXml::parse (file.chunk.getData(), file.chunk.getSize(), "the chunk");
    }
}

std::vector<Entry> fileReaders()
{
    return {{"outside-xml", outsideXml},
            {"patch-state", patchState},
            {"content-package", contentPackage},
            {"outside-name", outsideName},
            {"fxp-file", fxpFile}};
}
} // namespace FuzzTargets
