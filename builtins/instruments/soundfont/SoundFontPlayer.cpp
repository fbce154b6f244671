#include "builtins/instruments/soundfont/SoundFontPlayer.h"

#include "builtins/instruments/soundfont/SF2Sound.h"
#include "core/PatchXml.h"
#include "platform/PlatformPaths.h"
#include "platform/Timeouts.h"
#include "presets/LibraryPathResolver.h"

namespace
{
constexpr const char* stateTag = "SoundFontPlayer";

// How long restoring a state waits for its sound before the host's call
// returns; a sound that takes longer arrives a little later.
constexpr int stateLoadWaitMs = 10000;
} // namespace

juce::PluginDescription SoundFontPlayer::getDescription()
{
    return info.describe();
}

SoundFontPlayer::SoundFontPlayer (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
}

SoundFontPlayer::~SoundFontPlayer()
{
    stopLoading();
}

void SoundFontPlayer::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
    freeReturnedSounds();
}

void SoundFontPlayer::releaseResources()
{
    freeReturnedSounds();
}

void SoundFontPlayer::reset()
{
    // Between blocks (the graph's reset) or while nothing renders.
    synth.allNotesOff (0, false);
}

void SoundFontPlayer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Audio thread: no allocation, no lock, no file access. A filter's state
    // that fades to nothing would otherwise end in slow denormal numbers.
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    handOver.adopt ([this] (LoadedSound*, LoadedSound& next)
                    { synth.setSound (next.sound.get()); });
    synth.render (buffer, midi, 0, buffer.getNumSamples());
}

//==============================================================================
void SoundFontPlayer::openFile (const juce::String& path)
{
    const juce::File dataFolder (getUserSettings().getDataDirectoryPath());
    if (juce::File::isAbsolutePath (path) && PlatformPaths::isInside (dataFolder, juce::File (path)))
        sfPath = PlatformPaths::toStoredRelativePath (dataFolder, juce::File (path));
    else
        sfPath = path.replaceCharacter ('\\', '/');

    setSoundFontPath (path);
}

void SoundFontPlayer::setSoundFontPath (const juce::String& path)
{
    displayName = lastPathPart (path);
    stopLoading();
    loadThread = std::make_unique<LoadThread> (*this, path);
    loadThread->startThread();
    sendChangeMessage();
}

void SoundFontPlayer::stopLoading()
{
    // The loader checks for the request between samples and between blocks
    // of sample data, so it ends soon unless a read never returns; it is
    // never killed, which could leave the synthesiser's lock held or memory
    // half-freed.
    LeavableThread::stop (loadThread, Timeouts::soundLoadStopMs.load());
}

bool SoundFontPlayer::waitForLoad (int timeoutMs)
{
    return loadThread == nullptr || loadThread->waitForThreadToExit (timeoutMs);
}

juce::String SoundFontPlayer::getBrowseFolder() const
{
    if (isRootedPath (sfPath))
        return {};

    if (sfPath.isNotEmpty())
        return juce::File (getUserSettings().getDataDirectoryPath()).getChildFile (sfPath).getParentDirectory().getFullPathName();

    return getUserSettings().getDataDirectoryPath();
}

juce::ReferenceCountedObjectPtr<sfont::Sound> SoundFontPlayer::getSound() const
{
    const std::lock_guard<std::mutex> lock (handOverLock);
    return loadedSound;
}

void SoundFontPlayer::offerSound (juce::ReferenceCountedObjectPtr<sfont::Sound> sound)
{
    // The old sounds go here, off the audio thread: the hand-over holds a
    // reference to each until the audio thread has given it back, so a voice
    // that lets go of one never frees it there.
    const std::lock_guard<std::mutex> lock (handOverLock);
    loadedSound = sound;
    handOver.publish (std::make_unique<LoadedSound> (LoadedSound{std::move (sound)}));
}

void SoundFontPlayer::freeReturnedSounds()
{
    const std::lock_guard<std::mutex> lock (handOverLock);
    handOver.freeRetired();
}

//==============================================================================
// The "SFZLoad" thread.

SoundFontPlayer::LoadThread::LoadThread (SoundFontPlayer& owner, const juce::String& pathToLoad)
    : LeavableThread ("SFZLoad")
    , player (owner)
    , path (pathToLoad)
{
    formatManager.registerBasicFormats();
}

void SoundFontPlayer::LoadThread::offer (juce::ReferenceCountedObjectPtr<sfont::Sound> sound)
{
    deliver ([&]
             { player.offerSound (std::move (sound)); });
}

void SoundFontPlayer::LoadThread::run()
{
    progress = 0.0;

    // Silence while loading: the audio thread drops the old sound.
    offer (nullptr);

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;

    const juce::File file (path);

    const auto name = lastPathPart (path);
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();

    juce::ReferenceCountedObjectPtr<sfont::Sound> sound;

    if (extension == ".sf2" || extension == ".SF2")
        sound = new sfont::SF2Sound (file);
    else
        sound = new sfont::Sound (file);

    sound->loadRegions();
    sound->loadSamples (formatManager, &progress, this);

    if (threadShouldExit())
        return;

    offer (sound);
}

//==============================================================================
void SoundFontPlayer::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("sfPath", sfPath);
    writeBinaryXml (xml, destData);
}

void SoundFontPlayer::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    sfPath = xml->getStringAttribute ("sfPath");

    if (sfPath.isNotEmpty())
        reloadFromState();

    // A restored instance plays its sound from the first block on; a sound
    // that takes longer than the wait arrives later rather than holding the
    // host's call.
    waitForLoad (stateLoadWaitMs);
}

void SoundFontPlayer::reloadFromState()
{
    // Paths written on Windows (a drive letter) name nothing here; they stay
    // in the state and are saved again.
    if (isRootedPath (sfPath))
        return;

    if (juce::File::isAbsolutePath (sfPath))
    {
        if (juce::File (sfPath).existsAsFile())
            setSoundFontPath (juce::File (sfPath).getFullPathName());

        return;
    }

    // A relative path stays inside the data folder; its names are matched
    // ignoring case, as content made on Windows expects.
    const auto file = PlatformPaths::resolveInside (juce::File (getUserSettings().getDataDirectoryPath()), sfPath);

    if (file != juce::File() && file.existsAsFile())
        setSoundFontPath (file.getFullPathName());
}
