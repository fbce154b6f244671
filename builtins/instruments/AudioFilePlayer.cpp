/*
 * Plays one decoded audio file under the control of held notes or the host's transport. openFile
 * decodes on the message thread and publishes the clip; processBlock adopts it, works out from the
 * MIDI and the transport whether to play, and lets render read it at the file's own speed. The two
 * threads share only atomics and the clip hand-over, and requests such as a reset are flags that
 * the next block consumes. Restoring a state runs through loadFromLibraryPath into openFile.
 */
#include "builtins/instruments/AudioFilePlayer.h"

#include "builtins/instruments/SampleFileDecoder.h"
#include "core/PatchXml.h"

#include <cmath>

namespace
{
// Written as the root of the saved state and checked on loading; a state with another root tag is
// ignored.
constexpr const char* stateTag = "AudioFilePlayer";

// A file decoded into memory may take this much.
constexpr long long maxClipBytes = (long long) 2 * 1024 * 1024 * 1024;

// The host's time and the file's position may drift this far apart (in
// seconds) before the file is moved to the host's time.
constexpr double maxDrift = 0.01;
} // namespace

juce::PluginDescription AudioFilePlayer::getDescription()
{
    return info.describe();
}

AudioFilePlayer::AudioFilePlayer (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    // Its change announcements serve its editor only.
    events.setWatch ([this]
                     { return getActiveEditor() != nullptr; });
    formatManager.registerBasicFormats();
}

AudioFilePlayer::~AudioFilePlayer() = default;

void AudioFilePlayer::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = maximumExpectedSamplesPerBlock;
    clips.freeRetired();
    // heldNotes is used by the audio side without a lock, so it is not touched here; the next
    // block clears it. If notes had started the file, that block then finds none sounding and
    // stops it.
    keysToForget.store (true);
}

void AudioFilePlayer::reset()
{
    keysToForget.store (true);
    silenceRequested.store (true);
}

void AudioFilePlayer::releaseResources()
{
    clips.freeRetired();
    silenceRequested.store (true);
}

void AudioFilePlayer::setCurrentProgram (int index)
{
    // Only a change between 0 and 1 acts: selecting the current program again neither restarts nor
    // stops the file, and 1 starts nothing while no file is open.
    if (currentProgram == 1 && index == 0)
        playing.store (false);
    else if (currentProgram == 0 && index == 1 && fileOpen)
        playing.store (true);

    currentProgram = index;
}

const juce::String AudioFilePlayer::getProgramName (int)
{
    return lastPathPart (relativePath);
}

void AudioFilePlayer::setLooping (bool shouldLoop) noexcept
{
    // Ignored until a file is open, so a caller that wants looping must open the file first.
    if (fileOpen)
        looping.store (shouldLoop);
}

//==============================================================================
// Audio thread: no allocation, no lock, no file access; the editor hears of
// a stop through the notice.

void AudioFilePlayer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();

    // The position counts frames of the clip being played, so it goes back to 0 with a new clip.
    auto* clip = clips.adopt ([this] (Clip*, Clip&)
                              { readPosition.store (0.0); });

    if (keysToForget.exchange (false))
        heldNotes.reset();

    // A reset, a release of its resources or a panic silences it in either
    // mode: following the transport, it stays silent until a key is struck
    // or the transport starts again.
    if (silenceRequested.exchange (false))
        silencedUntilStarted = true;

    // Event times within the block are not used: the whole block's MIDI is taken in first, and a
    // start or stop then holds from the block's first sample.
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        // Every key and the pedal let go: started by notes, it stops.
        if (message.isAllNotesOff() || message.isAllSoundOff())
        {
            heldNotes.reset();
            silencedUntilStarted = true;
        }
        else if (message.isController() && message.getControllerNumber() == 64)
        {
            // By the MIDI convention for switches, 64 and above is pedal down and 63 and below is
            // up.
            if (message.getControllerValue() >= 64)
            {
                heldNotes.setPedalDown (true);
            }
            else
            {
                heldNotes.setPedalDown (false);
                heldNotes.releaseSustainedNotes();
            }
        }
        else if (message.isNoteOn())
        {
            heldNotes.noteOn (message.getNoteNumber());
            // Read only when following the transport: a key lets a silenced player join a running
            // transport again, but does not start one that stands still.
            silencedUntilStarted = false;
        }
        else if (metadata.numBytes > 0 && metadata.data[0] >= 0x80 && metadata.data[0] <= 0x9f && metadata.numBytes >= 2)
        {
            // Real note-ons were taken above, so a 0x9n status here has velocity 0 and means
            // note-off: 0x90 60 0 releases key 60, as 0x80 60 does.
            heldNotes.noteOff (metadata.data[1] & 0x7f);
        }
    }

    // Zero stands for no clip; the checks on rate below keep it out of the divisions.
    const auto rate = clip != nullptr ? clip->sampleRate : 0.0;

    if (! syncToTransport.load())
    {
        // Started by notes, it needs no transport.
        const auto sounding = heldNotes.anySounding();

        if (! startedByMidi.load() && sounding)
        {
            // Remembers that this run of notes has had its start, so further keys struck while one
            // still sounds do not rewind the file.
            startedByMidi.store (true);

            if (rate > 0.0)
                readPosition.store (0.0);

            playing.store (clip != nullptr);
        }
        else if (startedByMidi.load() && ! sounding)
        {
            startedByMidi.store (false);
            playing.store (false);
            changeNotice.raise();
            return;
        }

        return render (clip, buffer);
    }

    auto* playHead = getPlayHead();

    if (playHead == nullptr)
        return render (clip, buffer);

    const auto position = playHead->getPosition();
    auto hostTime = position.hasValue() ? position->getTimeInSeconds().orFallback (0.0) : 0.0;
    const auto hostPlaying = position.hasValue() && position->getIsPlaying();

    // Only the change from stopped to playing lifts the silence; after a panic in mid-song the
    // transport merely running on does not. This must come before hostWasPlaying is updated.
    if (hostPlaying && ! hostWasPlaying)
        silencedUntilStarted = false;

    hostWasPlaying = hostPlaying;

    if (silencedUntilStarted)
    {
        // The exchange raises the notice once, at the moment playing ends, and not in each silent
        // block that follows.
        if (playing.exchange (false))
            changeNotice.raise();

        return;
    }
    const auto lengthSeconds = rate > 0.0 ? clip->audio.getNumSamples() / rate : 0.0;

    // A 10 second loop at host time 25 s belongs at 5 s.
    if (looping.load() && lengthSeconds > 0.0)
        hostTime = std::fmod (hostTime, lengthSeconds);

    // Host time can be negative, for instance in a pre-roll, and fmod keeps the sign, so the limit
    // comes after it.
    hostTime = juce::jmax (0.0, hostTime);
    const auto filePosition = rate > 0.0 ? readPosition.load() / rate : 0.0;

    // This runs while stopped too, so the position follows a moved transport. At 44.1 kHz the
    // tolerance is 441 frames; smaller differences are left alone, as each correction is a jump in
    // the sound.
    if (std::abs (filePosition - hostTime) > maxDrift && rate > 0.0)
        readPosition.store ((double) (juce::int64) (rate * hostTime));

    if (playing.load() && ! hostPlaying)
    {
        playing.store (false);
        changeNotice.raise();
        return;
    }

    if (! playing.load() && hostPlaying)
    {
        // A start takes the exact host position, without the tolerance used above.
        if (rate > 0.0)
            readPosition.store (rate * hostTime);

        playing.store (clip != nullptr);
    }

    render (clip, buffer);
}

void AudioFilePlayer::render (Clip* clip, juce::AudioBuffer<float>& buffer) noexcept
{
    // The caller has cleared the buffer, so returning here means silence. An empty clip must not
    // get further, as the loop below would take fmod by 0.
    if (clip == nullptr || ! playing.load() || clip->audio.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    // Files of any rate play at their own speed, read with linear
    // interpolation.
    const auto frames = (double) clip->audio.getNumSamples();
    const auto lastFrame = clip->audio.getNumSamples() - 1;
    // Frames of the file per output sample: a 48 kHz file at 44.1 kHz advances by about 1.088.
    const auto step = clip->sampleRate / sampleRate;
    const auto loop = looping.load();
    const auto sourceChannels = clip->audio.getNumChannels();
    auto pos = readPosition.load();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        if (pos >= frames)
        {
            if (! loop)
            {
                playing.store (false);
                break;
            }

            pos = std::fmod (pos, frames);
        }

        const auto index = (int) pos;
        const auto alpha = (float) (pos - index);
        // When looping, the last frame blends into the first, so the seam is interpolated too:
        // position 99.5 of 100 frames is the mean of frames 99 and 0. Otherwise the last frame is
        // held.
        const auto next = index < lastFrame ? index + 1 : (loop ? 0 : index);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            // Outputs beyond the file's channels repeat its last one, so a mono file sounds on
            // both sides.
            const auto* in = clip->audio.getReadPointer (juce::jmin (ch, sourceChannels - 1));
            buffer.setSample (ch, i, in[index] + (in[next] - in[index]) * alpha);
        }

        pos += step;
    }

    readPosition.store (pos);
}

//==============================================================================
// Message thread.

bool AudioFilePlayer::openFile (const juce::String& path)
{
    // The name, library and path are set before decoding, so they change even when the file cannot
    // be read; the clip, its flags and fileOpen then stay as they were.
    fileName = lastPathPart (path);

    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    libraryName = pathResolver.getLibraryName (file);
    relativePath = pathResolver.getRelativePath (libraryName, file);

    SampleFileDecoder::Sample decoded;
    juce::String reason;

    if (! file.existsAsFile() || ! SampleFileDecoder::decodeAudioFile (file, formatManager, maxClipBytes, {}, decoded, reason))
        return false;

    auto clip = std::make_unique<Clip>();
    clip->sampleRate = decoded.sampleRate;
    clip->audio.setSize (decoded.channelCount, decoded.frameCount);

    // The decoded samples lie channel after channel: with 1000 frames, channel 1 starts at 1000.
    // The product is taken in size_t because a long file could overflow int.
    for (int ch = 0; ch < decoded.channelCount; ++ch)
        clip->audio.copyFrom (ch, 0, decoded.data->data() + (size_t) ch * (size_t) decoded.frameCount, decoded.frameCount);

    // A new file starts stopped, from its beginning, without looping.
    playing.store (false);
    looping.store (false);
    // The flags are cleared before this, so the old clip's playing and looping do not carry over
    // to the new one.
    clips.publish (std::move (clip));
    fileOpen = true;

    fileChanged.store (true);
    sendChangeMessage();
    return true;
}

void AudioFilePlayer::loadFromLibraryPath()
{
    if (isRootedPath (relativePath))
    {
        lastError = "Bad audio file path \"" + relativePath + "\"";
        return;
    }

    if (juce::File::isAbsolutePath (relativePath))
    {
        if (juce::File (relativePath).existsAsFile())
            openFile (relativePath);

        return;
    }

    // Such a path names its own library, which replaces the stored name.
    if (relativePath.startsWith ("Libraries"))
        libraryName = pathResolver.splitLibraryPath (relativePath);

    const auto file = pathResolver.resolveFile (libraryName, relativePath);

    if (file == juce::File() || ! openFile (file.getFullPathName()))
        lastError = "Unable to load " + file.getFullPathName();
}

void AudioFilePlayer::setLibraryName (const juce::String& name)
{
    // The path is relative to the library, so it means nothing under another one; setting the same
    // name again keeps it.
    if (name != libraryName)
        relativePath.clear();

    libraryName = name;
}

juce::String AudioFilePlayer::getBrowseFolder() const
{
    return pathResolver.getBrowseFolder (libraryName, relativePath);
}

void AudioFilePlayer::clearFile()
{
    lastError.clear();
    fileName.clear();
    fileChanged.store (true);
    sendChangeMessage();
}

void AudioFilePlayer::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("libraryName", libraryName);
    xml.setAttribute ("filePath", relativePath);
    xml.setAttribute ("looping", isLooping() ? "1" : "0");
    xml.setAttribute ("syncToTransport", syncToTransport.load() ? "1" : "0");
    writeBinaryXml (xml, destData);
}

void AudioFilePlayer::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size would turn into a huge one when cast to size_t.
    auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    libraryName = xml->getStringAttribute ("libraryName");
    // Backslashes are turned first, because the file name below is cut at the last forward slash.
    relativePath = xml->getStringAttribute ("filePath").replaceCharacter ('\\', '/');
    fileName = relativePath.fromLastOccurrenceOf ("/", false, false);

    if (relativePath.isEmpty())
        return;

    loadFromLibraryPath();
    // Has to follow the load: openFile switches looping off, and setLooping does nothing without
    // an open file.
    setLooping (xml->getBoolAttribute ("looping", false));
    // A state without this attribute follows the transport, although a new player does not.
    syncToTransport.store (xml->getBoolAttribute ("syncToTransport", true));
    stateChanged.store (true);
    sendChangeMessage();
}
