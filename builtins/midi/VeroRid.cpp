#include "builtins/midi/VeroRid.h"

#include "core/MidiBytes.h"
#include "platform/RealtimeThreads.h"

#include <cmath>

namespace
{
// Room for the events of a busy block (the bypass flush alone is up to
// 16 x 129 messages) so that the audio thread does not grow the buffer.
constexpr int outputBufferBytes = 64 * 1024;

constexpr double minTempo = 1.0, maxTempo = 999.0, defaultTempo = 120.0;

// Samples past an end, rounded up; held where an int can count them.
int samplesBeyond (double samples) noexcept
{
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::ceil (samples));
}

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
    noteTracker.reset();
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
        samplePeriod = 1.0 / sampleRate;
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
// The audio thread. Nothing below allocates, locks, touches files or posts
// to the message queue.

void VeroRid::addOutput (const juce::uint8* data, int size, int position) noexcept
{
    output.addEvent (data, size, juce::jlimit (0, juce::jmax (0, blockSize - 1), position));
}

void VeroRid::addOutput (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int position) noexcept
{
    const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
    addOutput (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (status), position);
}

int VeroRid::lastOutputTime() const noexcept
{
    return output.getNumEvents() > 0 ? output.getLastEventTime() : 0;
}

int VeroRid::firstEventAtOrAfter (double tick) const noexcept
{
    if (currentTrack == nullptr)
        return 0;

    int lo = 0, hi = currentTrack->getNumEvents();

    while (lo < hi)
    {
        const auto mid = (lo + hi) / 2;

        if (currentTrack->getEventTime (mid) < tick)
            lo = mid + 1;
        else
            hi = mid;
    }

    return lo;
}

void VeroRid::takeRequests() noexcept
{
    auto* previous = files.getCurrent();
    auto* offer = files.adopt();
    const auto adopted = offer != previous;

    if (adopted)
    {
        // The notes of the old file end with it: their note-offs are gone.
        if (numSoundingNotes > 0)
            stopPlayingNotes (0);

        sentNotes.requestEndOfSentNotes();

        file = offer->file.get();
        currentTrack = nullptr;

        if (file != nullptr)
        {
            ticksPerQuarterNote = file->ticksPerQuarterNote;
            timeSigNumerator = file->timeSigNumerator;
            timeSigDenominator = file->timeSigDenominator;
            fileEndTick = file->fileEndTick;
        }

        freeRetiredNotice.raise();
    }

    // (The notes and keys were forgotten before this block.)
    if (resetRequested.exchange (false))
    {
        playing = false;
        auditionPlaying.store (false);
    }

    if (trackRequested.exchange (false) || adopted)
        applyTrackSelection (currentTrackIndex.load());
    else if (seekRequested.exchange (false))
        seekToPosition (VeroRidParameters::indexAt (getNumBarsPlaying(), parameters.fromBar.load()),
                        VeroRidParameters::indexAt (getNumBarsPlaying(), parameters.barCount.load()) + 1);
}

int VeroRid::getNumBarsPlaying() const noexcept
{
    return file != nullptr ? file->numBars : 0;
}

void VeroRid::applyTrackSelection (int listIndex) noexcept
{
    const auto listed = file != nullptr ? file->getNumListedTracks() : 0;

    if (! juce::isPositiveAndBelow (listIndex, listed))
        listIndex = 0;

    currentTrackIndex.store (listIndex);
    currentTrack = file != nullptr ? file->getListedTrack (listIndex) : nullptr;

    if (currentTrack == nullptr)
        return;

    loopStart = 0;
    loopEnd = currentTrack->getNumEvents();

    const auto& signature = file->firstTimeSignatures.getReference (listIndex);

    if (signature.isSet())
    {
        timeSigNumerator = signature.numerator;
        timeSigDenominator = signature.denominator;
    }

    // The loop keeps the selected bars of the new track.
    seekRequested.store (false);
    seekToPosition (VeroRidParameters::indexAt (file->numBars, parameters.fromBar.load()),
                    VeroRidParameters::indexAt (file->numBars, parameters.barCount.load()) + 1);
}

void VeroRid::seekToPosition (int firstBar, int barsInLoop) noexcept
{
    if (file == nullptr || currentTrack == nullptr || file->numBars < 1)
        return;

    const auto bars = file->numBars;
    const auto quarters = (double) timeSigNumerator * bars * 4.0 / timeSigDenominator;
    const auto ticks = ticksPerQuarterNote * quarters;
    const auto startTick = (double) firstBar / bars * ticks;

    loopQuarters = (double) barsInLoop / bars * quarters;
    loopTicks = ticksPerQuarterNote * loopQuarters;
    loopStart = firstEventAtOrAfter (startTick);

    const auto endTick = std::fmod (loopTicks + startTick, ticks);
    loopEnd = firstEventAtOrAfter (endTick);

    if (loopEnd == 0)
        loopEnd = currentTrack->getNumEvents();

    loopPastEnd = firstBar + barsInLoop > bars;
}

VeroRid::KeyList VeroRid::getKeys() const noexcept
{
    KeyList list;

    if (parameters.keyTranspose.load() == VeroRidParameters::polyTpose)
    {
        for (int key = 0; key < 128; ++key)
            if (noteTracker.isSounding (key))
                list.keys[(size_t) list.size++] = key;
    }
    else
    {
        list.keys[0] = lastKey;
        list.size = 1;
    }

    return list;
}

int VeroRid::findSoundingNote (int outputNote, const juce::MidiMessageSequence::MidiEventHolder* noteOffEvent) const noexcept
{
    for (int i = 0; i < numSoundingNotes; ++i)
        if (soundingNotes[(size_t) i].outputNote == outputNote && soundingNotes[(size_t) i].noteOffEvent == noteOffEvent)
            return i;

    return -1;
}

void VeroRid::removeSoundingNote (int index) noexcept
{
    for (int i = index; i < numSoundingNotes - 1; ++i)
        soundingNotes[(size_t) i] = soundingNotes[(size_t) i + 1];

    --numSoundingNotes;
}

void VeroRid::sendNoteOn (int triggerKey,
                          int fileNote,
                          int outputNote,
                          int velocity,
                          int channel,
                          const juce::MidiMessageSequence::MidiEventHolder* noteOffEvent,
                          int position) noexcept
{
    if (findSoundingNote (outputNote, noteOffEvent) >= 0 || numSoundingNotes >= maxSoundingNotes)
        return;

    position = juce::jlimit (0, juce::jmax (0, blockSize - 1), position);
    velocity = followingKey (velocity, triggerKey);
    soundingNotes[(size_t) numSoundingNotes++] = {(juce::uint8) triggerKey, (juce::uint8) fileNote, (juce::uint8) outputNote, (juce::uint8) velocity, (juce::uint8) channel, noteOffEvent, blockCounter, position};
    addOutput ((juce::uint8) (0x90 | juce::jlimit (0, 15, channel - 1)), (juce::uint8) outputNote, (juce::uint8) velocity, position);
}

void VeroRid::endNote (const SoundingNote& note, juce::uint8 velocity, int position) noexcept
{
    // Never ahead of its note-on: one placed at the output's last event (a
    // key's copy, a lead's catch-up) may lie after the file's note-off or a
    // stop in the same block.
    if (note.onBlock == blockCounter)
        position = juce::jmax (position, note.onPosition);

    addOutput ((juce::uint8) (0x80 | juce::jlimit (0, 15, note.channel - 1)), note.outputNote, velocity, position);
}

void VeroRid::stopPlayingNotes (int position) noexcept
{
    if (position < 0)
        position = lastOutputTime();

    for (int i = 0; i < numSoundingNotes; ++i)
        endNote (soundingNotes[(size_t) i], 0, position);

    numSoundingNotes = 0;

    if (! parameters.passNotes.load())
        for (int channel = 0; channel < 16; ++channel)
            addOutput ((juce::uint8) (0xb0 | channel), 64, 0, position);
}

void VeroRid::releaseKeyNotes (int key, int position) noexcept
{
    for (int i = 0; i < numSoundingNotes;)
    {
        const auto& note = soundingNotes[(size_t) i];

        if (note.triggerKey == key)
        {
            endNote (note, 0, position);
            removeSoundingNote (i);
        }
        else
        {
            ++i;
        }
    }
}

void VeroRid::handlePolyTransposeKey (int key) noexcept
{
    if (numSoundingNotes == 0)
        return;

    for (int i = 0; i < numSoundingNotes; ++i)
        if (soundingNotes[(size_t) i].triggerKey == key)
            return;

    const auto first = soundingNotes[0];
    const auto keyTerm = parameters.keyTranspose.load() != VeroRidParameters::playOnly ? key - parameters.keyNote.load() : 0;
    const auto outputNote = (((first.fileNote + parameters.transposeOffset.load()) & 0x7f) + keyTerm) & 0x7f;

    if (findSoundingNote (outputNote, first.noteOffEvent) >= 0 || numSoundingNotes >= maxSoundingNotes)
        return;

    // The copy goes out on the channel of the note it copies, where the
    // file's note-off (or a stop) will end it.
    const auto position = lastOutputTime();
    soundingNotes[(size_t) numSoundingNotes++] = {(juce::uint8) key, first.fileNote, (juce::uint8) outputNote, first.velocity, first.channel, first.noteOffEvent, blockCounter, position};
    addOutput ((juce::uint8) (0x90 | juce::jlimit (0, 15, first.channel - 1)), (juce::uint8) outputNote, first.velocity, position);
}

void VeroRid::handleInput (const juce::uint8* data, int size, int position) noexcept
{
    if (! MidiBytes::isWellFormed (data, size))
        return;

    const auto status = data[0] & 0xf0;
    const auto passNotes = parameters.passNotes.load();

    if (status == 0x90 && data[2] > 0)
    {
        const auto key = (int) data[1];

        if (passNotes)
            addOutput (data, size, position);

        noteTracker.noteOn (key);
        keyVelocities[(size_t) key] = data[2];
        lastKeyVelocity = data[2];

        if (parameters.keyTranspose.load() == VeroRidParameters::polyTpose)
            handlePolyTransposeKey (key);
        else
            stopPlayingNotes (-1);

        if (parameters.cc127.load())
            addOutput ((juce::uint8) (0xb0 | (data[0] & 0x0f)), 127, (juce::uint8) ((key - parameters.keyNote.load() + 64) & 0x7f), position);

        if (parameters.keyTranspose.load() != VeroRidParameters::playOnly)
            lastKey = key;

        const auto zone = phrasewellKeyCount.load();

        if (phrasewellEnabled.load() && phrasewellMode.load() == 0 && zone > 0)
        {
            auto index = (key - parameters.keyNote.load()) % zone;

            if (index < 0)
                index += zone;

            applyTrackSelection (phrasewellTracks[(size_t) index].load());
        }

        // A phrase the note starts begins at its sample.
        const auto at = juce::jlimit (0, juce::jmax (0, blockSize - 1), position);

        if (! noteOnThisBlock)
            firstNoteOnPosition = at;

        lastNoteOnPosition = at;
        noteOnThisBlock = true;
        getAudioThreadEvents().post (*this, key);
        return;
    }

    if (status == 0x80 || status == 0x90)
    {
        const auto key = (int) data[1];

        if (! noteTracker.isSounding (key))
        {
            addOutput (data, size, position);
            return;
        }

        if (noteTracker.noteOff (key))
        {
            // The key's notes end at its release, where a phrase it holds
            // ends too.
            lastReleasePosition = juce::jlimit (0, juce::jmax (0, blockSize - 1), position);
            releaseKeyNotes (key, lastReleasePosition);
        }

        if (passNotes)
            addOutput (data, size, position);

        return;
    }

    // A panic passes on whatever the switches say and stops everything: the
    // generated notes end, every key is up and the phrase stops.
    if (SentNotes::isPanic (data, size))
    {
        stopOnPanic (position);
        addOutput (data, size, position);
        return;
    }

    if (status == 0xb0 && data[1] == 64)
    {
        if (data[2] >= 64)
        {
            noteTracker.setPedalDown (true);

            if (passNotes)
                addOutput (data, size, position);
        }
        else if (! noteTracker.isPedalDown())
        {
            addOutput (data, size, position);
        }
        else
        {
            noteTracker.setPedalDown (false);
            noteTracker.releaseSustainedNotes();
            lastReleasePosition = juce::jlimit (0, juce::jmax (0, blockSize - 1), position);

            if (passNotes)
                addOutput (data, size, position);
        }

        return;
    }

    if (status == 0xe0)
    {
        if (parameters.passPB.load())
            addOutput (data, size, position);
    }
    else if (status == 0xb0)
    {
        if (parameters.passCC.load())
            addOutput (data, size, position);
    }
}

bool VeroRid::passesRange (int outputNote) const noexcept
{
    const auto outside = outputNote < parameters.minOutputNote.load() || outputNote > parameters.maxOutputNote.load();
    return outside == parameters.excludeRange.load();
}

int VeroRid::velocityFor (int fileVelocity) const noexcept
{
    auto v = velocityTable.get (juce::jlimit (0, velocityTableSize - 1, fileVelocity)) * parameters.velocityScale.load()
             + parameters.velocityOffset.load();
    v = juce::jlimit (1.0f / 127.0f, 1.0f, v);

    // Halves go to the even neighbour (the default rounding mode).
    return juce::jlimit (0, 127, (int) std::nearbyint (v * 127.0f));
}

int VeroRid::followingKey (int velocity, int triggerKey) const noexcept
{
    if (! parameters.velocityFromKey.load() || auditionPlaying.load())
        return velocity;

    // One copy of the phrase follows the last key; a copy per key, its own.
    const auto key = parameters.keyTranspose.load() == VeroRidParameters::polyTpose ? keyVelocities[(size_t) (triggerKey & 0x7f)] : lastKeyVelocity;
    return juce::jlimit (1, 127, (velocity * (int) key + 63) / 127);
}

void VeroRid::endOfSequence() noexcept
{
    const auto mode = parameters.loopMode.load();

    if (mode == VeroRidParameters::oneShot || mode == VeroRidParameters::oneShotPerKey)
    {
        if (noteStarted)
            playing = false;

        noteStarted = false;
    }
}

void VeroRid::playSequence (int start, int numSamples, int sampleOffset, double fromTick, double toTick, const KeyList& keys, bool keysHeld) noexcept
{
    // The trigger keys sounding when the walk starts, in list order.
    KeyList triggerKeys;
    std::bitset<128> seen;

    for (int i = 0; i < numSoundingNotes; ++i)
    {
        const auto key = soundingNotes[(size_t) i].triggerKey;

        if (! seen[key])
        {
            seen.set (key);
            triggerKeys.keys[(size_t) triggerKeys.size++] = key;
        }
    }

    const auto mode = parameters.loopMode.load();
    const auto keyTranspose = parameters.keyTranspose.load();
    const auto keyNote = parameters.keyNote.load();
    const auto transposeOffset = parameters.transposeOffset.load();
    const auto gateOpen = mode == VeroRidParameters::loop || keysHeld || auditionPlaying.load() || noteStarted;
    const auto numEvents = currentTrack->getNumEvents();

    // Each event goes to the sample nearest its tick: this window holds the
    // ticks that round into its samples, and a window that follows on from
    // the last one starts exactly where that one ended, so that no event is
    // sent twice or skipped, however short the blocks.
    // A tick halfway between two samples goes to the later one: the bounds
    // sit a millionth of a sample early, past any rounding of the arithmetic.
    constexpr auto tieBias = 1.0e-6;
    const auto halfSample = (0.5 + tieBias) * ticksPerSample;
    auto lower = fromTick - halfSample;

    if (std::abs (lower - windowEndTick) < halfSample)
        lower = windowEndTick;

    const auto upper = fromTick + (numSamples - 0.5 - tieBias) * ticksPerSample;
    windowEndTick = upper;

    for (int i = start; i < numEvents; ++i)
    {
        auto* event = currentTrack->getEventPointer (i);
        const auto& message = event->message;
        const auto tick = message.getTimeStamp();

        if (tick > toTick || ! (tick < upper))
            return;

        if (i == loopEnd && i != loopStart)
        {
            endOfSequence();
            return;
        }

        if (tick < lower || tick < notBeforeTick)
            continue;

        const auto offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) std::floor ((tick - fromTick) * samplesPerTick + 0.5 + tieBias));
        const auto position = sampleOffset + offset;

        if (! gateOpen)
            continue;

        const auto* data = message.getRawData();
        const auto size = message.getRawDataSize();
        const auto status = data[0] & 0xf0;
        const auto channel = (data[0] & 0x0f) + 1;
        const auto eventPosition = juce::jmin (position, blockSize - 1);

        if (status == 0x90 && data[2] > 0)
        {
            const auto fileNote = (int) data[1];
            const auto velocity = velocityFor (data[2]);

            if (auditionPlaying.load() || keyTranspose == VeroRidParameters::playOnly)
            {
                const auto outputNote = (fileNote + transposeOffset) & 0x7f;

                if (passesRange (outputNote))
                    sendNoteOn (keyNote, fileNote, outputNote, velocity, channel, event->noteOffObject, position);
            }
            else
            {
                for (int k = 0; k < keys.size; ++k)
                {
                    const auto key = keys.keys[(size_t) k];
                    const auto outputNote = (fileNote + transposeOffset + key - keyNote) & 0x7f;

                    if (passesRange (outputNote))
                        sendNoteOn (key, fileNote, outputNote, velocity, channel, event->noteOffObject, position);
                }
            }
        }
        else if (status == 0x80 || status == 0x90)
        {
            const auto fileNote = (int) data[1];

            for (int k = 0; k < triggerKeys.size; ++k)
            {
                const auto key = triggerKeys.keys[(size_t) k];
                const auto keyTerm = keyTranspose != VeroRidParameters::playOnly ? key - keyNote : 0;
                const auto outputNote = (fileNote + transposeOffset + keyTerm) & 0x7f;

                if (! passesRange (outputNote))
                    continue;

                const auto index = findSoundingNote (outputNote, event);

                if (index >= 0)
                {
                    endNote (soundingNotes[(size_t) index], data[2], eventPosition);
                    removeSoundingNote (index);
                }
            }
        }
        else if (data[0] != 0xff)
        {
            addOutput (data, size, eventPosition);
        }
    }

    endOfSequence();
}

void VeroRid::catchUpOnLead (const KeyList& keys, double startTick, int position) noexcept
{
    const auto keyTranspose = parameters.keyTranspose.load();
    const auto keyNote = parameters.keyNote.load();
    const auto transposeOffset = parameters.transposeOffset.load();

    for (int i = 0; i < currentTrack->getNumEvents(); ++i)
    {
        auto* event = currentTrack->getEventPointer (i);
        const auto& message = event->message;

        if (message.getTimeStamp() >= startTick)
            break;

        const auto* data = message.getRawData();

        if ((data[0] & 0xf0) != 0x90 || data[2] == 0 || event->noteOffObject == nullptr
            || ! (event->noteOffObject->message.getTimeStamp() > startTick))
            continue;

        const auto fileNote = (int) data[1];
        const auto velocity = velocityFor (data[2]);

        for (int k = 0; k < keys.size; ++k)
        {
            const auto key = keys.keys[(size_t) k];
            const auto keyTerm = keyTranspose != VeroRidParameters::playOnly ? key - keyNote : 0;
            const auto outputNote = (fileNote + transposeOffset + keyTerm) & 0x7f;

            if (passesRange (outputNote))
                sendNoteOn (key, fileNote, outputNote, velocity, (data[0] & 0x0f) + 1, event->noteOffObject, position);
        }
    }
}

bool VeroRid::render (bool restarted, int firstBar, bool keysHeld) noexcept
{
    const auto keys = getKeys();

    if (currentTrack == nullptr || currentTrack->getNumEvents() == 0)
        return false;

    const auto numSamples = blockSize;
    const auto t = phaseStep;
    const auto offsetTicks = -parameters.msecOffset.load() / msPerTick;
    const auto startTick = fileTicks * blockPlayPosition;

    // A lead starts the notes that span its point, where the phrase starts.
    if (restarted && offsetTicks > 0.0)
        catchUpOnLead (keys, startTick + restartPosition * ticksPerSample, restartPosition);

    // The block begins in the last stretch of the loop's previous pass (the
    // pass wrapped at the end of the last block, with less than a block of
    // it left): that stretch plays first, and what sounds at the loop's end
    // ends there, on the phrase's own grid. A one-shot ends with it.
    const auto loopStartTick = firstBar * quartersPerBar * ticksPerQuarterNote;

    if (loopTailPending && phase < 0.0)
    {
        loopTailPending = false;
        const auto tailSamples = -phase * loopTicks / ticksPerSample;
        const auto tailFrom = loopStartTick + (1.0 + phase) * loopTicks;

        playSequence (firstEventAtOrAfter (tailFrom - ticksPerSample), juce::jmin (numSamples, (int) std::ceil (tailSamples)), 0, tailFrom, loopStartTick + loopTicks, keys, keysHeld);

        if (barsInLoopNow <= file->numBars)
            stopPlayingNotes (juce::jlimit (0, numSamples - 1, (int) std::floor (tailSamples + 0.5)));

        if (oneShotEndsAfterTail)
            return true;
    }

    loopTailPending = false;

    // Before the loop's start (a key inside the block, a lag) nothing of the
    // bars before it plays.
    notBeforeTick = phase < 0.0 ? loopStartTick : -1.0e300;

    // From a sample early: an event up to half a sample before the block's
    // start rounds into its first sample.
    auto start = firstEventAtOrAfter (startTick - ticksPerSample);

    if (start >= currentTrack->getNumEvents())
        start = loopStart;

    if (t + phase - 1.0 > -t / numSamples)
    {
        const auto over = samplesBeyond ((t + phase - 1.0) * loopTicks / ticksPerSample);
        const auto head = numSamples - over;

        playSequence (start, head, 0, startTick, startTick + head * ticksPerSample, keys, keysHeld);

        if (barsInLoopNow <= file->numBars)
            stopPlayingNotes (over != 0 ? numSamples - over : -1);

        const auto mode = parameters.loopMode.load();

        if (over > 0 && (mode == VeroRidParameters::loopPerKey || mode == VeroRidParameters::loop))
        {
            phase = 0.0;
            blockPlayPosition = std::fmod (firstBar * quartersPerBar / fileQuarters, 1.0);
            playPosition.store (blockPlayPosition, std::memory_order_relaxed);
            const auto loopTick = blockPlayPosition * fileTicks;

            // The wrapped part starts one sample after the note-offs.
            notBeforeTick = -1.0e300;
            playSequence (loopStart, over, head + 1, loopTick, loopTick + over * ticksPerSample, keys, keysHeld);
        }

        return true;
    }

    const auto endTick = startTick + numSamples * ticksPerSample;

    if (loopPastEnd && endTick > fileEndTick)
    {
        const auto over = samplesBeyond ((endTick - fileEndTick) * samplesPerTick);
        const auto head = numSamples - over;

        playSequence (start, head, 0, startTick, fileEndTick, keys, keysHeld);

        if (over == 0)
        {
            stopPlayingNotes (-1);
        }
        else
        {
            stopPlayingNotes (numSamples - over);

            // A loop that reaches past the file's last bar goes on from the
            // file's first tick.
            if (over > 0)
            {
                notBeforeTick = -1.0e300;
                playSequence (0, over, head + 1, 0.0, over * ticksPerSample, keys, keysHeld);
            }
        }

        return true;
    }

    playSequence (start, numSamples, 0, startTick, endTick, keys, keysHeld);
    return true;
}

juce::int64 VeroRid::noteSettings() const noexcept
{
    return SentNotes::packSettings ({parameters.keyNote.load(), parameters.loopMode.load(), parameters.keyTranspose.load(), parameters.transposeOffset.load(), parameters.minOutputNote.load(), parameters.maxOutputNote.load(), parameters.passNotes.load() ? 1 : 0, parameters.excludeRange.load() ? 1 : 0});
}

void VeroRid::forgetNotes() noexcept
{
    numSoundingNotes = 0;
    noteTracker.reset();
}

void VeroRid::stopOnPanic (int position) noexcept
{
    stopPlayingNotes (position);
    noteTracker.reset();
    playing = noteStarted = keyLatch = false;
    loopTailPending = oneShotEndsAfterTail = false;
    auditionRequest.store (false);
    auditionPlaying.store (false);
}

void VeroRid::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    blockSize = numSamples;
    ++blockCounter;
    takeRequests();

    // What the file and the keys play changed (a setting, a loaded state):
    // what sounds ends now, since the note-offs to come would no longer
    // name it.
    const auto settings = noteSettings();

    if (settings != lastNoteSettings)
    {
        sentNotes.requestEndOfSentNotes();
        numSoundingNotes = 0;
        lastNoteSettings = settings;
    }

    bypassFlushed = false;
    noteOnThisBlock = false;
    lastReleasePosition = -1;

    for (const auto metadata : input)
        handleInput (metadata.data, metadata.numBytes, metadata.samplePosition);

    if (stopRequested.exchange (false))
        stopPlayingNotes (-1);

    const auto anyKeyDown = noteTracker.anyKeyDownInRange (0, 127);

    // Timing: the host's tempo and position, the file's resolution and time
    // signature. A tempo the host leaves out, or one no clock could run at,
    // reads as 120.
    auto bpm = defaultTempo;
    auto hostPlaying = false;
    auto ppq = 0.0;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            bpm = position->getBpm().orFallback (defaultTempo);
            hostPlaying = position->getIsPlaying() || position->getIsRecording();
            ppq = position->getPpqPosition().orFallback (0.0);
        }
    }

    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = defaultTempo;

    bpm = juce::jlimit (minTempo, maxTempo, bpm);

    if (! std::isfinite (ppq))
        ppq = 0.0;

    const auto bars = getNumBarsPlaying();
    const auto speed = speedFactor.load();
    const auto tpq = (double) ticksPerQuarterNote;
    const auto numerator = timeSigNumerator;
    const auto denominator = timeSigDenominator;
    const auto qps = speed * bpm / 60.0;

    beatsPerBar.store (numerator, std::memory_order_relaxed);
    msPerTick = 1000.0 / (tpq * qps);
    quartersPerBar = numerator * 4.0 / denominator;
    ticksPerSample = tpq * qps * samplePeriod;
    samplesPerTick = 1.0 / ticksPerSample;
    fileQuarters = numerator * bars * 4.0 / denominator;
    fileTicks = tpq * fileQuarters;
    fileFractionPerSample = fileTicks > 0.0 ? ticksPerSample / fileTicks : 0.0;

    const auto firstBar = VeroRidParameters::indexAt (bars, parameters.fromBar.load());
    barsInLoopNow = VeroRidParameters::indexAt (bars, parameters.barCount.load()) + 1;

    if (bars > 0)
    {
        loopQuarters = (double) barsInLoopNow / bars * fileQuarters;
        loopTicks = (double) barsInLoopNow / bars * fileTicks;
    }

    phaseStep = bars > 0 ? (double) bars / barsInLoopNow * blockSize * fileFractionPerSample : 0.0;
    const auto t = phaseStep;
    const auto offsetQuarters = -parameters.msecOffset.load() / 1000.0 * qps;

    // Transport and triggers.
    const auto mode = parameters.loopMode.load();
    const auto followsKeys = mode == VeroRidParameters::loopPerKey || mode == VeroRidParameters::oneShotPerKey;
    const auto wasPlaying = wasHostPlaying.load (std::memory_order_relaxed);
    const auto started = (! wasPlaying && hostPlaying)
                         || (wasPlaying && ppq < lastHostPpq && (mode == VeroRidParameters::loopPerKey || mode == VeroRidParameters::loop));
    const auto stopped = wasPlaying && ! hostPlaying;
    lastHostPpq = ppq;
    wasHostPlaying.store (hostPlaying, std::memory_order_relaxed);

    // Another loop mode takes over from here with its own rules: a phrase
    // that keys or a note started would otherwise loop on in the Loop mode,
    // which only the host's stop ends, with the host stopped already.
    if (mode != appliedLoopMode)
    {
        appliedLoopMode = mode;
        keyLatch = noteStarted = false;
        loopTailPending = oneShotEndsAfterTail = false;
        playing = auditionPlaying.load() || (mode == VeroRidParameters::loop && hostPlaying);
    }

    const auto listed = file != nullptr ? file->getNumListedTracks() : 0;

    if (listed > 0 && bars > 0 && barsInLoopNow >= 1 && blockSize > 0)
    {
        const auto hostQuarters = ppq * speed + offsetQuarters;
        const auto phaseAtOffset = std::fmod (offsetQuarters, loopQuarters) / loopQuarters;
        auto restarted = false;

        auto endAudition = [this]
        {
            auditionRequest.store (false);
            auditionPlaying.store (false);
        };

        if (mode != VeroRidParameters::oneShot)
        {
            if (hostPlaying)
            {
                if (mode == VeroRidParameters::loop && started)
                {
                    playing = true;
                    endAudition();
                }

                if (playing)
                    setPhase (std::fmod (hostQuarters, loopQuarters) / loopQuarters);
            }
            else if (mode == VeroRidParameters::loop && stopped)
            {
                playing = false;
                wasHostPlaying.store (false, std::memory_order_relaxed);
                stopPlayingNotes (-1);
            }
        }
        else if (! noteStarted && started)
        {
            setPhase (std::fmod (hostQuarters, loopQuarters) / loopQuarters);

            if (hostQuarters < fileQuarters)
            {
                playing = noteStarted = true;
                endAudition();
            }
        }

        // A phrase a key starts begins at the key's sample: the phase at the
        // block's start lies that many samples before the phrase's start.
        const auto phasePerSample = t / blockSize;
        restartPosition = 0;

        if (mode == VeroRidParameters::oneShot && noteOnThisBlock)
        {
            if (! noteStarted)
            {
                noteStarted = playing = true;
                endAudition();
            }

            restartPosition = lastNoteOnPosition;
            stopPlayingNotes (restartPosition);
            setPhase (phaseAtOffset - restartPosition * phasePerSample);
            restarted = true;
        }
        else if (followsKeys && ! keyLatch && anyKeyDown)
        {
            keyLatch = playing = true;
            endAudition();
            restartPosition = noteOnThisBlock ? firstNoteOnPosition : 0;
            setPhase (phaseAtOffset - restartPosition * phasePerSample);
            restarted = true;
        }
        else if (followsKeys && keyLatch && ! anyKeyDown && ! noteTracker.isPedalDown())
        {
            keyLatch = playing = noteStarted = false;
            stopPlayingNotes (lastReleasePosition);
            endAudition();
            setPhase (phaseAtOffset);
        }

        const auto keysHeld = anyKeyDown || (followsKeys && noteTracker.anySustainedInRange (0, 127));

        if (! wasHostPlaying.load (std::memory_order_relaxed))
        {
            const auto requested = auditionRequest.load();

            if (requested && ! auditionPlaying.load())
            {
                setPhase (phaseAtOffset);
                restarted = true;
                playing = true;
                auditionPlaying.store (true);
            }
            else if (! requested && auditionPlaying.load())
            {
                playing = false;
                auditionPlaying.store (false);
                setPhase (phaseAtOffset);
                stopPlayingNotes (-1);
            }
        }

        blockPlayPosition = playing ? std::fmod ((phase * loopQuarters + firstBar * quartersPerBar) / fileQuarters, 1.0) : 0.0;
        playPosition.store (blockPlayPosition, std::memory_order_relaxed);
        announceChange();

        auto advance = true;

        if (playing)
            advance = render (restarted, firstBar, keysHeld);

        // A one-shot whose last stretch played in this block ends now.
        if (oneShotEndsAfterTail)
        {
            oneShotEndsAfterTail = false;

            if (mode == VeroRidParameters::oneShot || mode == VeroRidParameters::oneShotPerKey)
            {
                playing = noteStarted = false;
                stopPlayingNotes (-1);

                if (auditionPlaying.load())
                    endAudition();
            }
        }

        if (advance)
        {
            phase += t;

            if (playing && phase > 1.0 - t)
            {
                phase -= 1.0;

                // Less than a block of the pass is left: the next block plays
                // it before the loop starts again (the loop's end reaching
                // past the file's end wraps by its own rule).
                loopTailPending = phase < 0.0 && ! loopPastEnd;

                if (mode == VeroRidParameters::oneShot || mode == VeroRidParameters::oneShotPerKey)
                {
                    if (loopTailPending)
                    {
                        oneShotEndsAfterTail = true;
                    }
                    else
                    {
                        playing = noteStarted = false;
                        stopPlayingNotes (-1);

                        if (auditionPlaying.load())
                            endAudition();
                    }
                }
            }
        }
    }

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

    for (int channel = 0; channel < 16; ++channel)
    {
        append ((juce::uint8) (0xe0 | channel), 0x00, 0x40);

        if (file != nullptr)
            for (int controller = 0; controller < 128; ++controller)
                if (file->controllers[(size_t) controller])
                    append ((juce::uint8) (0xb0 | channel), controller, 0);
    }
}
