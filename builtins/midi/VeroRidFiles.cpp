// VERORid's MIDI files: loading, the library-relative reference the state
// stores, and stepping through the files of a folder. Message thread.
#include "builtins/midi/VeroRid.h"

#include "platform/PlatformPaths.h"

namespace
{
// The file's own name from a path written here or on Windows.
juce::String nameOf (const juce::String& path)
{
    // A path with no slash passes the first cut whole, so "C:\songs\a.mid" reaches the second cut
    // and gives "a.mid".
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

// The file a path names; invalid for a path that is not absolute (a file
// name typed alone names nothing the program could open).
juce::File fileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

// Null is a valid argument and withdraws the current file. The copy into loadedFile has to come
// first, because the move after it leaves next empty.
void VeroRid::publishFile (std::shared_ptr<const VeroRidFileData> next)
{
    loadedFile = next;
    files.publish (std::make_unique<Offer> (Offer{std::move (next)}));
}

// Returns true only once the new file is published. A missing file leaves the published one in
// place, while one that cannot be read replaces it with null. Callers that scan the folder set
// midiFilePath themselves.
bool VeroRid::loadMidiFile (const juce::String& path, bool scanFolder)
{
    const auto oldListed = trackNames.size();
    const auto oldBars = numBars.load();
    const auto oldFirst = VeroRidParameters::indexAt (oldBars, parameters.fromBar.load());
    const auto oldCount = VeroRidParameters::indexAt (oldBars, parameters.barCount.load());

    fileChanged = true;
    fileName = nameOf (path);
    fullPath = path;

    const auto file = fileOf (path);

    if (path.isEmpty() || ! file.existsAsFile())
    {
        errorMessage = path + " not found";
        return false;
    }

    if (scanFolder)
    {
        folderFiles = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.mid");
        // The directory listing comes in no promised order, so the sort is what makes stepping
        // predictable. It is case-sensitive: "B.mid" comes before "a.mid".
        std::sort (folderFiles.begin(), folderFiles.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

        // Stays -1 when the file is not in the list, for example one ending in ".midi"; stepFolder
        // then goes to the first file forwards or the last one backwards.
        folderIndex = -1;

        for (int i = 0; i < folderFiles.size(); ++i)
            if (folderFiles.getReference (i).getFullPathName() == path)
                folderIndex = i;
    }

    numTracks = 0;
    errorMessage.clear();

    VeroRidMidiFile::Failure failure;
    std::shared_ptr<const VeroRidFileData> data (VeroRidMidiFile::read (file, failure));

    if (data == nullptr)
    {
        switch (failure)
        {
            case VeroRidMidiFile::Failure::tooLarge:
                errorMessage = path + " is larger than " + juce::String (VeroRidMidiFile::maxFileBytes / (1024 * 1024)) + " MB, too large for a MIDI file";
                break;
            case VeroRidMidiFile::Failure::tooLong:
                errorMessage = path + " is longer than " + juce::String (VeroRidMidiFile::maxBars) + " bars";
                break;
            default:
                errorMessage = path + " exists, but is not valid MIDI";
                break;
        }

        // Nothing plays until another file loads; the old track list stays
        // for the editor.
        publishFile (nullptr);
        return false;
    }

    trackNames = data->trackNames;
    currentTrackIndex = 0;
    beatsPerBar = data->timeSigNumerator;

    const auto bars = data->numBars;
    numBars = bars;

    // The bar selection carries over where the new file has those bars.
    const auto first = oldListed > 0 && oldFirst < bars ? (bars == 1 ? 1.0f : (float) oldFirst / (float) (bars - 1)) : 0.0f;
    // Bar indices become parameter values over bars - 1: an old count index of 3 in a file of 9
    // bars gives 3 / 8 = 0.375. An index the new file lacks falls back to the first bar or the
    // full count. A single bar is handled apart, since bars - 1 would then divide by zero.
    const auto count = oldListed > 0 && oldCount < bars && bars != 1 ? (float) oldCount / (float) (bars - 1) : 1.0f;
    setParameter ("fromBar", first);
    setParameter ("barCount", count);
    setParameter ("trackNumber", 0.0f);

    numTracks = data->getNumListedTracks();
    publishFile (std::move (data));

    if (! scanFolder)
        midiFilePath = pathResolver.getRelativePath (libraryName, file);

    sendChangeMessage();
    return true;
}

void VeroRid::openFile (const juce::String& path)
{
    fileName = nameOf (path);
    fullPath = path;

    const auto file = fileOf (path);
    libraryName = file != juce::File() ? pathResolver.getLibraryName (file) : juce::String();
    libraryChanged = false;
    midiFilePath = file != juce::File() ? pathResolver.getRelativePath (libraryName, file) : path;

    if (loadMidiFile (path, true))
    {
        libraryChanged = false;
        setParameter ("fromBar", 0.0f);
        setParameter ("barCount", 1.0f);
    }

    // loadMidiFile announces only a success, so this message is the one that tells listeners of a
    // failed open.
    sendChangeMessage();
}

void VeroRid::loadFromLibraryPath()
{
    // A path written on Windows with a drive or a leading backslash names
    // nothing here.
    if (isRootedPath (midiFilePath))
    {
        // Returns before anything is withdrawn, so a file loaded earlier stays published.
        errorMessage = "Bad MIDI file path \"" + midiFilePath + "\"";
        return;
    }

    normaliseLibraryRelativePath (midiFilePath);

    // Withdrawn before the lookup because loadMidiFile publishes nothing for a missing file;
    // without this the previous file would stay on offer.
    numTracks = 0;
    publishFile (nullptr);

    if (PlatformPaths::isNativeAbsolute (midiFilePath))
    {
        fullPath = midiFilePath;

        if (juce::File (midiFilePath).existsAsFile() && loadMidiFile (midiFilePath, true))
            libraryChanged = false;

        return;
    }

    if (midiFilePath.startsWith ("Libraries"))
        libraryName = pathResolver.splitLibraryPath (midiFilePath);

    const auto resolved = pathResolver.resolveFile (libraryName, midiFilePath);
    // An unresolved reference becomes an empty path, which loadMidiFile rejects as not found.
    fullPath = resolved != juce::File() ? resolved.getFullPathName() : juce::String();

    if (loadMidiFile (fullPath, true))
        libraryChanged = false;
}

void VeroRid::nextMidiFile()
{
    stepFolder (1);
}

void VeroRid::previousMidiFile()
{
    stepFolder (-1);
}

void VeroRid::stepFolder (int direction)
{
    if (folderFiles.size() < 2)
        return;

    stopRequested = true;
    folderIndex += direction;

    if (folderIndex >= folderFiles.size())
        folderIndex = 0;
    else if (folderIndex < 0)
        folderIndex = folderFiles.size() - 1;

    // Without a scan the list and index stay as they are. The path passed here refers to a string
    // inside folderFiles, which a scan would replace while the path is still in use. The index has
    // already moved, so after a file that fails to load the next step goes on past it.
    if (loadMidiFile (folderFiles.getReference (folderIndex).getFullPathName(), false))
    {
        setParameter ("fromBar", 0.0f);
        setParameter ("barCount", 1.0f);
    }
}

void VeroRid::setLibraryName (const juce::String& name)
{
    libraryChanged = name != libraryName;
    libraryName = name;
}

juce::File VeroRid::getBrowseFolder() const
{
    const auto folder = pathResolver.getBrowseFolder (libraryName, libraryChanged ? juce::String() : midiFilePath);
    return fileOf (folder);
}

juce::String VeroRid::getMidiFileButtonText() const
{
    return fileName + " (" + juce::String (numBars.load()) + " bars)";
}

void VeroRid::clearErrorMessage()
{
    // Only the texts go; the published file and its track list are untouched.
    errorMessage.clear();
    fileName.clear();
    fileChanged = true;
    sendChangeMessage();
}
