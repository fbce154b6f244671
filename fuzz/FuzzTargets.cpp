#include "fuzz/FuzzTargets.h"

#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "core/XmlWriter.h"
#include "hosting/FxpFile.h"
#include "platform/OutsideNames.h"
#include "platform/PlatformPaths.h"
#include "presets/ContentPackage.h"

#include <zlib.h>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace
{
const char* chars (const std::uint8_t* data) { return reinterpret_cast<const char*> (data); }

// One scratch folder per process for the readers that take files, removed
// when the process ends.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { PlatformPaths::removeRecursively (folder); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("plexa-fuzz", {}, false);
};

// The packages the harness installs: a few megabytes at most, so that an
// input of a kilobyte that declares gigabytes is read, not written.
constexpr juce::int64 maxInstalledBytes = 8 << 20;

// Every file below folder with its bytes, and every folder, by the system's
// own listing (the framework's skips names made only of dots).
struct FolderContents
{
    explicit FolderContents (const juce::File& root) { add (root, {}); }

    void add (const juce::File& folder, const juce::String& relative)
    {
        for (const auto& name : PlatformPaths::listFolder (folder))
        {
            const auto found = PlatformPaths::getNativeChild (folder, name);
            const auto path = relative + name;

            if (found.isDirectory() && ! found.isSymbolicLink())
            {
                folders.insert (path);
                add (found, path + "/");
            }
            else
            {
                found.loadFileAsData (files[path]);
            }
        }
    }

    bool operator== (const FolderContents& other) const { return files == other.files && folders == other.folders; }
    bool operator!= (const FolderContents& other) const { return ! operator== (other); }

    std::map<juce::String, juce::MemoryBlock> files;
    std::set<juce::String> folders;
};

// True when bytes are what the entry holds, by the size and checksum the
// package declares for it (which the installer checked while it read).
bool holdsEntry (const juce::MemoryBlock& bytes, const PackageArchive::Entry& entry)
{
    const auto checksum = crc32 (crc32 (0, nullptr, 0), static_cast<const Bytef*> (bytes.getData()), (uInt) bytes.getSize());
    return (juce::int64) bytes.getSize() == entry.size && checksum == entry.checksum;
}

// The package installed over a folder of the user's files (one at the place
// of every other file the package holds, and one it does not name), stopped
// at one of its questions, or not: afterwards every file there is the user's
// old one or the package's new one, an install that did not finish left
// everything as it was, and no staging folder is left. Stops the harness
// otherwise.
void installOverUsersFiles (const ContentPackage& package, int stopAt)
{
    const auto parent = FuzzTargets::scratchFolder().getChildFile ("install");
    const auto target = parent.getChildFile ("data");
    PlatformPaths::removeRecursively (parent);
    target.createDirectory();

    const auto below = [&target] (const juce::String& name)
    { return juce::File (target.getFullPathName() + "/" + name); };
    int k = 0;

    for (const auto& name : package.getEntryNames())
    {
        if (name.endsWithChar ('/') || k++ % 2 != 0)
            continue;

        const auto file = below (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("old " + name);
    }

    target.getChildFile ("mine.txt").replaceWithText ("mine");
    const FolderContents before (target);

    int asked = 0;
    ContentPackage::Progress progress;
    progress.shouldStop = [&]
    { return stopAt >= 0 && asked++ >= stopAt; };

    juce::String error;
    const auto outcome = package.install (target, parent, progress, error);
    const FolderContents after (target);

    for (const auto& name : PlatformPaths::listFolder (parent))
        if (name.startsWith (ContentPackage::stagingFolderPrefix))
            std::abort(); // a staging folder left behind

    if (outcome != ContentPackage::Outcome::installed)
    {
        if (after != before)
            std::abort(); // an install that did not finish changed the user's folder
        return;
    }

    for (const auto& [path, bytes] : after.files)
    {
        const auto* entry = package.findEntry (path);
        const auto old = before.files.count (path) != 0 && before.files.at (path) == bytes;

        if (! old && (entry == nullptr || ! holdsEntry (bytes, *entry)))
            std::abort(); // a file that is neither the user's nor the package's
    }

    for (const auto& name : package.getEntryNames())
    {
        const auto isFolder = name.endsWithChar ('/');
        const auto path = name.trimCharactersAtEnd ("/");

        if (isFolder ? after.folders.count (path) == 0 : after.files.count (path) == 0 || ! holdsEntry (after.files.at (path), *package.findEntry (path)))
            std::abort(); // an entry the install reported done is missing
    }
}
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
    for (auto [variable, name] : {std::pair{"PLEXA_SETTINGS_DIR", "settings"},
                                  std::pair{"PLEXA_DATA_DIR", "data"},
                                  std::pair{"PLEXA_PROGRAM_DIR", "program"}})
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

    if (! package.isValid() || package.getEntriesSize() > maxInstalledBytes)
        return;

    // Stopped where the input's FNV-1a says, then whole.
    juce::uint32 hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;

    installOverUsersFiles (package, (int) (hash % 32));
    installOverUsersFiles (package, -1);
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
