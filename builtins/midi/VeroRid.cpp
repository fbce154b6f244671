// VERORid, the phrase player: its construction, the operations its editor
// and state code use, and its reactions to its parameters. Message thread
// unless said otherwise.
#include "builtins/midi/VeroRid.h"

#include "platform/RealtimeThreads.h"

#include <cmath>

namespace
{
// Room for the events of a busy block (the bypass flush alone is up to
// 16 x 129 messages) so that the audio thread does not grow the buffer.
constexpr int outputBufferBytes = 64 * 1024;
} // namespace

juce::PluginDescription VeroRid::getDescription()
{
    return info.describe();
}

VeroRid::VeroRid (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
    , valueTreeState (*this, nullptr, "params", makeEffectParameterLayout (VeroRidParameters::parameterTable()))
    , parameters (valueTreeState, *this)
{
    // The framework lists a new tree's parameters by name; the saved state
    // keeps them in the order of the layout.
    putParameterTreeInTableOrder();

    velocityCurve.changeCallback = [this]
    { renderVelocityTable(); };
    velocityCurve.setDefaultShape();
    updatePhrasewellKeyCount();
}

VeroRid::~VeroRid()
{
    velocityCurve.changeCallback = nullptr;
}

void VeroRid::renderVelocityTable()
{
    velocityCurve.fillTable (velocityTable, 1.0f, 0.0f);
}

void VeroRid::prepareEffect (double sampleRate, int)
{
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        timing.samplePeriod = 1.0 / sampleRate;
}

void VeroRid::resetEffect() noexcept
{
    // The graph may reset from another thread than the one that renders;
    // the next block applies it.
    auditionRequest.store (false);
    resetRequested.store (true);
}

//==============================================================================
// Operations

void VeroRid::selectTrack (int listIndex) noexcept
{
    if (! juce::isPositiveAndBelow (listIndex, numTracks.load()))
        listIndex = 0;

    currentTrackIndex.store (listIndex);
    trackRequested.store (true);
}

void VeroRid::setParameter (const char* parameterId, float value)
{
    if (auto* parameter = valueTreeState.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void VeroRid::stepTrack (int direction)
{
    const auto n = numTracks.load();

    if (n <= 0)
        return;

    auto next = currentTrackIndex.load() + direction;

    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;

    setParameter ("trackNumber", n > 1 ? (float) next / (float) (n - 1) : 0.0f);
}

void VeroRid::selectPreviousTrack()
{
    stepTrack (-1);
}

void VeroRid::selectNextTrack()
{
    stepTrack (1);
}

bool VeroRid::setAuditionRequest (bool shouldAudition) noexcept
{
    return auditionRequest.exchange (shouldAudition) != shouldAudition;
}

int VeroRid::getNumTrackEvents (int listIndex) const
{
    auto* track = loadedFile != nullptr ? loadedFile->getListedTrack (listIndex) : nullptr;
    return track != nullptr ? track->getNumEvents() : 0;
}

void VeroRid::resetPassSwitches()
{
    for (auto* id : {"cc127", "passPB", "passCC"})
        setParameter (id, 0.0f);
}

void VeroRid::updatePhrasewellKeyCount()
{
    auto count = 12;
    const auto key = parameters.keyNote.load();

    while (count > 0 && key + count > 128)
        count -= 12;

    phrasewellKeyCount.store (count);

    for (int i = 0; i < count; ++i)
        phrasewellTracks[(size_t) i].store (0);
}

void VeroRid::stepMidiFile (int direction)
{
    // A file is read on the message thread only; automation that arrives
    // elsewhere (a host's audio thread) asks it to step.
    if (! RealtimeThreads::isMessageThread())
    {
        (direction > 0 ? nextFileNotice : previousFileNotice).raise();
        return;
    }

    if (direction > 0)
        nextMidiFile();
    else
        previousMidiFile();
}

void VeroRid::parameterChanged (const juce::String& id, float value)
{
    if (id == "trackNumber")
    {
        const auto index = VeroRidParameters::indexAt (numTracks.load(), value);

        if (index != currentTrackIndex.load())
        {
            stopRequested.store (true);
            selectTrack (index);
        }
    }
    else if (id == "ratioNumerator" || id == "ratioDenominator" || id == "speedMultiplier")
    {
        speedFactor.store ((double) parameters.speed.load() * parameters.ratioNumerator.load() / juce::jmax (1, parameters.ratioDenominator.load()));
    }
    else if (id == "fromBar" || id == "barCount")
    {
        seekRequested.store (true);
    }
    else if (id == "prevMidi" || id == "nextMidi" || id == "prevTrack" || id == "nextTrack")
    {
        const auto down = value > 0.5f;
        auto& wasDown = id == "prevMidi" ? prevMidiDown : id == "nextMidi" ? nextMidiDown
                                                      : id == "prevTrack"  ? prevTrackDown
                                                                           : nextTrackDown;
        const auto rising = down && ! wasDown;
        wasDown = down;

        // A state saved while a button was held restores it held, without
        // pressing it: the restore gives back what was saved.
        if (! rising || restoringState)
            return;

        if (id == "prevMidi")
            stepMidiFile (-1);
        else if (id == "nextMidi")
            stepMidiFile (1);
        else
            stepTrack (id == "prevTrack" ? -1 : 1);
    }
}

//==============================================================================
// The audio thread's: the requests of the other threads, then the block's
// input and its phrase. Nothing of it allocates, locks, touches files or
// posts to the message queue.

void VeroRid::renderMidi (int numSamples, const juce::MidiBuffer& midi) noexcept
{
    notes.startBlock (numSamples);
    takeRequests();
    endNotesOfOtherSettings();
    bypassFlushed = false;

    input.take (midi, [this] (int key)
                {
                    choosePhrasewellTrack (key);
                    getAudioThreadEvents().post (*this, key); });

    if (stopRequested.exchange (false))
        notes.stopAll (-1);

    if (block.play (numSamples, getPlayHead()))
        announceChange();
}

void VeroRid::takeRequests() noexcept
{
    auto* previous = files.getCurrent();
    const auto adopted = files.adopt() != previous;

    if (adopted)
        adoptOfferedFile();

    // (The notes and keys were forgotten before this block.)
    if (resetRequested.exchange (false))
    {
        phrase.playing = false;
        auditionPlaying.store (false);
    }

    if (trackRequested.exchange (false) || adopted)
        applyTrackSelection (currentTrackIndex.load());
    else if (seekRequested.exchange (false))
        playback.seekSelectedBars();
}

void VeroRid::adoptOfferedFile() noexcept
{
    // The notes of the old file end with it: their note-offs are gone.
    if (notes.sounding().size() > 0)
        notes.stopAll (0);

    sentNotes.requestEndOfSentNotes();
    playback.adopt (files.getCurrent()->file.get());
    freeRetiredNotice.raise();
}

void VeroRid::applyTrackSelection (int listIndex) noexcept
{
    if (! playback.selectTrack (listIndex))
        return;

    // The loop keeps the selected bars of the new track.
    seekRequested.store (false);
    playback.seekSelectedBars();
}

void VeroRid::endNotesOfOtherSettings() noexcept
{
    // What the file and the keys play changed (a setting, a loaded state):
    // what sounds ends now, since the note-offs to come would no longer
    // name it.
    const auto settings = SentNotes::packSettings ({parameters.keyNote.load(), parameters.loopMode.load(), parameters.keyTranspose.load(), parameters.transposeOffset.load(), parameters.minOutputNote.load(), parameters.maxOutputNote.load(), parameters.passNotes.load() ? 1 : 0, parameters.excludeRange.load() ? 1 : 0});

    if (settings != lastNoteSettings)
    {
        sentNotes.requestEndOfSentNotes();
        notes.forget();
        lastNoteSettings = settings;
    }
}

void VeroRid::choosePhrasewellTrack (int key) noexcept
{
    const auto zone = phrasewellKeyCount.load();

    if (! phrasewellEnabled.load() || phrasewellMode.load() != 0 || zone <= 0)
        return;

    auto index = (key - parameters.keyNote.load()) % zone;

    if (index < 0)
        index += zone;

    applyTrackSelection (phrasewellTracks[(size_t) index].load());
}

void VeroRid::forgetNotes() noexcept
{
    notes.forget();
    input.forget();
}

void VeroRid::bypassMidi (juce::MidiBuffer& midi) noexcept
{
    // Once per bypass period the controls the file may have moved go back to
    // rest on all channels, after the input that passes untouched.
    if (bypassFlushed)
        return;

    bypassFlushed = true;

    auto append = [&midi] (juce::uint8 status, int data1, int data2)
    {
        const auto position = midi.getNumEvents() > 0 ? midi.getLastEventTime() : 0;
        const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
        midi.addEvent (bytes, 3, position);
    };

    const auto* file = playback.getFile();

    for (int channel = 0; channel < 16; ++channel)
    {
        append ((juce::uint8) (0xe0 | channel), 0x00, 0x40);

        if (file != nullptr)
            for (int controller = 0; controller < 128; ++controller)
                if (file->controllers[(size_t) controller])
                    append ((juce::uint8) (0xb0 | channel), controller, 0);
    }
}
