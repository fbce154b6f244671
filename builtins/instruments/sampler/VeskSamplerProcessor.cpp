/*
 * Runs the sampler engine for a host: it renders audio in small chunks, feeds it MIDI, and loads
 * sample sets in the background. Parameter changes only raise a flag, which the next processBlock
 * turns into one update of the engine. Work the audio thread must not do is left in atomics for
 * timerCallback on the message thread. A load goes from startLoad to the loader, comes back
 * through an async update, and takes effect in finishLoad, which hands over the set and reports
 * errors.
 */
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"

#include "core/PatchLimits.h"
#include "platform/PlatformPaths.h"
#include "platform/RealtimeThreads.h"
#include "platform/UiServices.h"

#include <cmath>

namespace
{
// Controller 127 retunes coarsely: x - 64 semitones, limited to +-36.
float coarseFromController (int value) noexcept
{
    // The result is the normalised value of osc1Coarse, whose range of -36 to 36 spans 72 steps.
    // Controller value 64 gives 36 / 72 = 0.5, which is 0 semitones; 10 is raised to 28 and gives
    // 0, which is -36. A new range in the table needs new numbers here.
    return (float) (juce::jlimit (28, 100, value) - 28) / 72.0f;
}
} // namespace

juce::PluginDescription VeskSamplerProcessor::getDescription()
{
    return info.describe();
}

// The tree has to be built before parameters, whose constructor registers its listeners on it.
VeskSamplerProcessor::VeskSamplerProcessor (const juce::PluginDescription& description)
    : InternalPlugin (description)
    , parameterTree (*this, nullptr, stateType, VeskSamplerParameters::createParameterLayout())
    , parameters (parameterTree, this)
{
    // What plays until a set is loaded: the default sawtooth, one sample.
    loadedNoteNumbers = {72};

    // Every 30 ms, on the message thread. This is also roughly the longest a change flagged by the
    // audio thread waits before it is passed on.
    startTimer (30);
}

VeskSamplerProcessor::~VeskSamplerProcessor()
{
    stopTimer();
    // The loader is cancelled before the pending update, because its callback can trigger a new
    // one.
    loader.cancel();
    cancelPendingUpdate();
}

//==============================================================================
void VeskSamplerProcessor::prepareToPlay (double sampleRate, int)
{
    engine.setSampleRate (sampleRate);
    // Cleared before the parameters are applied: a change that arrives in between raises the flag
    // again and the next block picks it up. The other way round it would be lost.
    parametersChanged.store (false);
    engine.applyParameters (parameters);
    lfoCyclesPerBeat = engine.updateLfoRate (parameters, tempo);
    // Set last, since processBlock gives only silence until the engine has a sample rate and
    // parameters.
    prepared = true;
}

void VeskSamplerProcessor::reset()
{
    engine.requestStopAllVoices();
}

// Audio thread: no allocation, no locks, no file access. MIDI takes effect
// after the chunk of 8 samples that holds its position.
void VeskSamplerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Comes before the test of prepared, so an unprepared block is silent instead of returning
    // whatever the buffer held.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (! prepared)
        return;

    // Reads and clears the flag in one step, so many changes since the last block cost a single
    // update.
    if (parametersChanged.exchange (false))
    {
        engine.applyParameters (parameters);
        lfoCyclesPerBeat = engine.updateLfoRate (parameters, tempo);
    }

    engine.beginBlock();

    if (auto* playHead = getPlayHead())
    {
        // These stand in for what the host leaves out: with a play head but no tempo, the LFO
        // follows 120 bpm. Without a play head the last tempo is kept.
        auto bpm = 120.0, ppq = 0.0;
        auto rolling = false;

        if (auto position = playHead->getPosition())
        {
            if (auto b = position->getBpm())
                bpm = *b;

            if (auto p = position->getPpqPosition())
                ppq = *p;

            rolling = position->getIsPlaying() || position->getIsRecording();
        }

        // Not-a-number, infinite, zero and negative tempos are ignored and the old one stays. The
        // LFO rate is worked out again only when the tempo differs.
        if (std::isfinite (bpm) && bpm > 0.0 && bpm != tempo)
        {
            tempo = bpm;
            lfoCyclesPerBeat = engine.updateLfoRate (parameters, tempo);
        }

        const auto phase = parameters.lfo1Phase.load (std::memory_order_relaxed);

        // A phase of exactly 1 switches the lock off. Otherwise the phase comes from the song
        // position, once per block: at beat 2.5 with 0.5 cycles per beat and a phase of 0.25 it is
        // 2.5 * 0.5 + 0.25 = 1.5 cycles.
        if (rolling && std::isfinite (ppq) && engine.lfoSongSync.load (std::memory_order_relaxed)
            && parameters.lfo1SyncMode.load (std::memory_order_relaxed) > 0 && phase != 1.0f)
            engine.setLfoPhase (ppq * lfoCyclesPerBeat + phase);
    }

    auto* left = buffer.getNumChannels() > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    auto event = midi.cbegin();
    const auto end = midi.cend();

    for (int position = 0; position < numSamples;)
    {
        // The last chunk may be shorter: a block of 20 samples is rendered as 8, 8 and 4.
        const auto count = juce::jmin (SamplerEngine::chunkSize, numSamples - position);

        // A narrower bus renders the missing side into a scratch chunk.
        spareChannel.fill (0.0f);
        engine.render (count,
                       left != nullptr ? left + position : spareChannel.data(),
                       right != nullptr ? right + position : spareChannel.data());
        position += count;

        // Relies on the MIDI buffer being sorted by position. An event at sample 3 is handled once
        // position is 8; one at sample 8 waits for the next chunk.
        for (; event != end && (*event).samplePosition < position; ++event)
            handleMidiEvent ((*event).data, (*event).numBytes);
    }

    // Events stamped at or past the end of the block, or sent with an empty block, are still
    // handled, so a note-off among them is not lost.
    for (; event != end; ++event)
        handleMidiEvent ((*event).data, (*event).numBytes);
}

// Audio thread. The channel is never looked at.
void VeskSamplerProcessor::handleMidiEvent (const juce::uint8* data, int size) noexcept
{
    // Must come before the reads below. The messages handled here all have three bytes, so
    // two-byte ones such as program change are dropped.
    if (size < 3)
        return;

    const auto status = data[0] & 0xf0;
    const int first = data[1] & 0x7f;
    const int second = data[2] & 0x7f;

    // A note-on with velocity 0 is a note-off in MIDI, and falls through to the next branch.
    if (status == 0x90 && second > 0)
    {
        const auto velocity = (int) ((float) second / 127.0f * 127.0f + 0.5f);
        const auto offset = parameters.osc1PitchOffsetSemitones.load (std::memory_order_relaxed);
        // Remembered per key: key 60 with an offset of 12 plays note 72, and its release stops 72
        // even if the offset has since moved to 0.
        noteOffsets[(size_t) first] = offset;
        const auto note = first + offset;

        if (note >= 0 && note <= 127)
            engine.playNote (note, velocity);
    }
    else if (status == 0x80 || status == 0x90)
    {
        // The offset of the key's note-on, so the note it started stops.
        const auto note = first + noteOffsets[(size_t) first];

        if (note >= 0 && note <= 127)
            engine.stopNote (note);
    }
    else if (status == 0xb0)
    {
        switch (first)
        {
            case 1:
            case 64:
                engine.handleController (first, second);
                break;
            case 127:
                // Through the parameter tree, as a host would, so the editor
                // and the state follow; the tree is the message thread's.
                pendingCoarse.store (second);
                break;
            // These all silence the voices at once, whatever the controller's value.
            case 120:
            case 121:
            case 122:
            case 123:
            case 124:
            case 125:
            case 126:
                engine.stopAllVoices();
                break;
            default:
                break;
        }
    }
    else if (status == 0xe0)
    {
        // The second data byte holds the upper seven bits. 64 and 0 make 8192, the centre, which
        // gives 0; 0 and 0 give -1, and 127 and 127 give 8191 / 8192, just below 1.
        engine.setPitchBend ((float) ((second << 7 | first) - 8192) / 8192.0f);
    }
}

//==============================================================================
void VeskSamplerProcessor::parameterChanged (const juce::String& parameterID, float)
{
    parametersChanged.store (true);

    if (parameterID == "filterType" || parameterID == "osc1VoiceMode" || parameterID == "lfoWaveform" || parameterID == "lfoSyncMode")
        notifyChange();

    if (parameterID == "osc1SampleSelect")
    {
        // The field listener ran first and holds the new index.
        selectSample (parameters.osc1SampleMapIndex.load());
        notifyChange();
    }
}

void VeskSamplerProcessor::notifyChange()
{
    // Parameter changes arrive on the audio thread too: a test that takes no lock.
    if (RealtimeThreads::isMessageThread())
        sendChangeMessage();
    else
        changeMessagePending.store (true);
}

void VeskSamplerProcessor::timerCallback()
{
    // Freeing memory can block, so it happens here and not on the audio thread.
    engine.freeRetiredSets();

    if (changeMessagePending.exchange (false))
        sendChangeMessage();

    // -1 means nothing is waiting. The slot holds one value, so of several controller messages
    // between two ticks only the newest is applied.
    const auto coarse = pendingCoarse.exchange (-1);

    if (coarse >= 0)
        if (auto* parameter = parameterTree.getParameter ("osc1Coarse"))
            parameter->setValueNotifyingHost (coarseFromController (coarse));
}

void VeskSamplerProcessor::selectSample (int index)
{
    engine.requestSampleSelection (index);
}

//==============================================================================
bool VeskSamplerProcessor::loadSampleSet (const juce::String& folderPath, const juce::String& libraryName, const juce::String& setName)
{
    sampleFolderPath = folderPath;
    sampleSetName = setName;
    const auto fileName = setName + ".sfz";

    // The order counts: the path must be absolute before a juce::File is made from it, and the
    // name checked before it is joined to the folder.
    if (! juce::File::isAbsolutePath (folderPath) || ! PlatformPaths::isSafeNativeName (fileName)
        || ! PlatformPaths::getNativeChild (juce::File (folderPath), fileName).existsAsFile())
    {
        lastError = "VeskSamplerProcessor::loadSampleSet: no sample-set file was found for " + setName;
        return false;
    }

    LoadRequest request;
    request.libraryName = libraryName;
    request.setName = setName;
    request.fileName = fileName;
    request.folderPath = folderPath;
    request.fromEditor = true;
    return startLoad (request);
}

bool VeskSamplerProcessor::loadSfzFile (const juce::String& folderPath, const juce::String& fileName)
{
    // Case-sensitive, and a name without ".sfz" is kept whole: "Piano.sfz" becomes "Piano", while
    // "Piano.SFZ" stays as it is.
    sampleSetName = fileName.upToFirstOccurrenceOf (".sfz", false, false);

    LoadRequest request;
    request.setName = sampleSetName;
    request.fileName = fileName;
    request.folderPath = folderPath;
    return startLoad (request);
}

// True means that a load was started, not that it worked. A bad path or name is not refused here
// but sent on as an empty folder and name, so its outcome also arrives through finishLoad.
bool VeskSamplerProcessor::startLoad (const LoadRequest& request)
{
    loadRequest = request;
    lastError.clear();

    const auto valid = juce::File::isAbsolutePath (request.folderPath) && PlatformPaths::isSafeNativeName (request.fileName);
    const auto folder = valid ? juce::File (request.folderPath) : juce::File();

    const auto root = request.containmentRoot != juce::File() ? request.containmentRoot : folder.getParentDirectory();

    // The callback only posts an async update, so finishLoad runs on the message thread and not on
    // the loader's.
    loader.start (folder, valid ? request.fileName : juce::String(), root, [this]
                  { triggerAsyncUpdate(); });
    return true;
}

bool VeskSamplerProcessor::waitForSampleSetLoad (int timeoutMs)
{
    if (! loader.waitUntilFinished (timeoutMs))
        return false;

    // Runs finishLoad now instead of waiting for the message loop, so the set is already handed
    // over when this returns. True says the load has ended, not that it succeeded.
    handleUpdateNowIfNeeded();
    return true;
}

void VeskSamplerProcessor::handleAsyncUpdate()
{
    finishLoad();
}

void VeskSamplerProcessor::finishLoad()
{
    auto result = loader.takeResult();

    // Nothing to take, for example because an earlier call already took the result.
    if (result == nullptr)
        return;

    const auto& request = loadRequest;

    if (! result->opened)
    {
        // The set that plays stays: a load that fails changes nothing.
        if (request.fromEditor)
            lastError = "VeskSamplerProcessor::loadSampleSet: " + request.setName + ".sfz found but can't load";
        else
            lastError = "Unable to open " + request.folderPath + "/" + request.fileName
                        + (result->openFailure.isNotEmpty() ? " (" + result->openFailure + ")" : juce::String());

        sendChangeMessage();
        return;
    }

    // Replacing the samples clears a single-sample selection; a restored
    // state selects again afterwards.
    loadedNoteNumbers = result->noteNumbers;
    // Comes before the new set is handed over, because an old index would point into the set being
    // replaced.
    engine.requestSampleSelection (-1);
    engine.setSampleSet (std::move (result->set));
    parameters.setSampleSelectRange (getNumSamples());
    lastError = result->errors;

    // A patch load collects every load error into one list for the user. A
    // set chosen in the editor keeps its errors for the editor, which shows
    // them in place of the sound until they are read; with no editor left
    // to show them, they are shown at once.
    const auto editorShowsErrors = request.fromEditor && getActiveEditor() != nullptr;

    // Errors from a patch load go to the owner's list if there is one; without an owner, or after
    // an editor load with no editor open, an alert shows them. trimEnd keeps a final line break
    // from adding an empty entry.
    if (lastError.isNotEmpty() && ! editorShowsErrors)
    {
        if (! request.fromEditor && ownerProcessor != nullptr)
            ownerProcessor->addLoadErrors (juce::StringArray::fromLines (lastError.trimEnd()));
        else
            alert (true, "Sample load errors", lastError);
    }

    if (request.fromEditor)
    {
        parameters.osc1LibraryName = request.libraryName;
        parameters.osc1SampleFolder = juce::File (request.folderPath).getFileName();
        parameters.osc1SampleSet = request.setName;

        // Already shown by the alert, so they are dropped; with an editor open the text stays for
        // it to read.
        if (! editorShowsErrors)
            lastError.clear();
    }

    ++setsTaken;
    sendChangeMessage();
}

//==============================================================================
bool VeskSamplerProcessor::readSampleNames (juce::StringArray& names) const
{
    names.clear();

    if (sampleFolderPath.isNotEmpty() && juce::File::isAbsolutePath (sampleFolderPath) && sampleSetName.isNotEmpty()
        && PlatformPaths::isSafeNativeName (sampleSetName + ".txt"))
    {
        const auto nameFile = PlatformPaths::getNativeChild (juce::File (sampleFolderPath), sampleSetName + ".txt");

        // The size is checked before reading, so an oversized file is not pulled into memory. The
        // note names below are used instead.
        if (nameFile.existsAsFile() && (size_t) nameFile.getSize() <= PatchLimits::maxTextFileBytes)
        {
            juce::StringArray lines;
            nameFile.readLines (lines);

            for (auto& line : lines)
                if (line.isNotEmpty())
                    names.add (line);

            return true;
        }
    }

    // Middle C, note 60, is called C3 here, so the default note 72 reads "C4 (72)". The false that
    // follows tells the caller that the names come from notes and not from a text file.
    for (auto note : loadedNoteNumbers)
        if (note >= 0 && note <= 127)
            names.add (juce::MidiMessage::getMidiNoteName (note, true, true, 3) + " (" + juce::String (note) + ")");

    return false;
}

juce::StringArray VeskSamplerProcessor::findSampleSetNames (const juce::File& bankFolder)
{
    juce::StringArray names;

    // Searches subfolders too and does not loop through links that lead back. Only the bare name
    // is kept, so sets of the same name in two folders appear twice.
    for (auto& file : bankFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileExtension().equalsIgnoreCase (".sfz"))
            names.add (file.getFileNameWithoutExtension());

    // Case-sensitive order: "Zither" comes before "alto".
    names.sort (false);
    return names;
}

juce::StringArray VeskSamplerProcessor::getSoundNames (const juce::String& bankFolderPath) const
{
    // A relative or empty path gives an empty list, without a juce::File being made from it.
    return juce::File::isAbsolutePath (bankFolderPath) ? findSampleSetNames (juce::File (bankFolderPath)) : juce::StringArray();
}
