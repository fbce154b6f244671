// VERORid's walk through the track: the selected track and its loop, and
// the events of each block's window of file ticks sent at their samples,
// with the loop's and the file's ends inside a block.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRid.h"

#include <cmath>

namespace
{
// Samples past an end, rounded up; held where an int can count them.
int samplesBeyond (double samples) noexcept
{
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::ceil (samples));
}
} // namespace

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
