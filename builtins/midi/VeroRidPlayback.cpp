// VERORid's walk through the track.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRidPlayback.h"

#include <bitset>
#include <cmath>

namespace
{
// Samples past an end, rounded up; held where an int can count them.
int samplesBeyond (double samples) noexcept
{
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::ceil (samples));
}

// A tick halfway between two samples goes to the later one: the bounds of a
// window sit a millionth of a sample early, past any rounding of the
// arithmetic.
constexpr double tieBias = 1.0e-6;
} // namespace

int VeroRidPlayback::firstEventAtOrAfter (double tick) const noexcept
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

void VeroRidPlayback::adopt (const VeroRidFileData* newFile) noexcept
{
    file = newFile;
    currentTrack = nullptr;

    if (file != nullptr)
    {
        ticksPerQuarterNote = file->ticksPerQuarterNote;
        timeSigNumerator = file->timeSigNumerator;
        timeSigDenominator = file->timeSigDenominator;
        fileEndTick = file->fileEndTick;
    }
}

bool VeroRidPlayback::selectTrack (int listIndex) noexcept
{
    const auto listed = file != nullptr ? file->getNumListedTracks() : 0;

    if (! juce::isPositiveAndBelow (listIndex, listed))
        listIndex = 0;

    currentTrackIndex.store (listIndex);
    currentTrack = file != nullptr ? file->getListedTrack (listIndex) : nullptr;

    if (currentTrack == nullptr)
        return false;

    loopStart = 0;
    loopEnd = currentTrack->getNumEvents();

    const auto& signature = file->firstTimeSignatures.getReference (listIndex);

    if (signature.isSet())
    {
        timeSigNumerator = signature.numerator;
        timeSigDenominator = signature.denominator;
    }

    return true;
}

void VeroRidPlayback::seekSelectedBars() noexcept
{
    seekToPosition (VeroRidParameters::indexAt (getNumBars(), parameters.fromBar.load()),
                    VeroRidParameters::indexAt (getNumBars(), parameters.barCount.load()) + 1);
}

void VeroRidPlayback::seekToPosition (int firstBar, int barsInLoop) noexcept
{
    if (file == nullptr || currentTrack == nullptr || file->numBars < 1)
        return;

    const auto bars = file->numBars;
    const auto quarters = (double) timeSigNumerator * bars * 4.0 / timeSigDenominator;
    const auto ticks = ticksPerQuarterNote * quarters;
    const auto startTick = (double) firstBar / bars * ticks;
    const auto loopTicks = ticksPerQuarterNote * ((double) barsInLoop / bars * quarters);
    loopStart = firstEventAtOrAfter (startTick);

    const auto endTick = std::fmod (loopTicks + startTick, ticks);
    loopEnd = firstEventAtOrAfter (endTick);

    if (loopEnd == 0)
        loopEnd = currentTrack->getNumEvents();

    loopPastEnd = firstBar + barsInLoop > bars;
}

VeroRidKeyList VeroRidPlayback::getTriggerKeys() const noexcept
{
    VeroRidKeyList triggerKeys;
    std::bitset<128> seen;

    const auto& sounding = notes.sounding();

    for (int i = 0; i < sounding.size(); ++i)
    {
        const auto key = sounding[i].triggerKey;

        if (! seen[key])
        {
            seen.set (key);
            triggerKeys.keys[(size_t) triggerKeys.size++] = key;
        }
    }

    return triggerKeys;
}

void VeroRidPlayback::endOfSequence() noexcept
{
    if (VeroRidParameters::endsAtLoopEnd (parameters.loopMode.load()))
    {
        if (phrase.noteStarted)
            phrase.playing = false;

        phrase.noteStarted = false;
    }
}

void VeroRidPlayback::playSequence (int start, int numSamples, int sampleOffset, double fromTick, double toTick, const VeroRidKeyList& keys, bool keysHeld) noexcept
{
    // The trigger keys sounding when the walk starts.
    const auto triggerKeys = getTriggerKeys();
    const auto rules = VeroRidKeyRules::of (parameters);
    const auto gateOpen = parameters.loopMode.load() == VeroRidParameters::loop || keysHeld || phrase.auditionPlaying.load() || phrase.noteStarted;
    const auto numEvents = currentTrack->getNumEvents();

    // Each event goes to the sample nearest its tick: this window holds the
    // ticks that round into its samples, and a window that follows on from
    // the last one starts exactly where that one ended, so that no event is
    // sent twice or skipped, however short the blocks.
    const auto halfSample = (0.5 + tieBias) * timing.ticksPerSample;
    auto lower = fromTick - halfSample;

    if (std::abs (lower - windowEndTick) < halfSample)
        lower = windowEndTick;

    const auto upper = fromTick + (numSamples - 0.5 - tieBias) * timing.ticksPerSample;
    windowEndTick = upper;

    for (int i = start; i < numEvents; ++i)
    {
        const auto& event = *currentTrack->getEventPointer (i);
        const auto tick = event.message.getTimeStamp();

        if (tick > toTick || ! (tick < upper))
            return;

        if (i == loopEnd && i != loopStart)
        {
            endOfSequence();
            return;
        }

        if (tick < lower || tick < notBeforeTick || ! gateOpen)
            continue;

        const auto offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) std::floor ((tick - fromTick) * timing.samplesPerTick + 0.5 + tieBias));
        playEvent (event, sampleOffset + offset, keys, triggerKeys, rules);
    }

    endOfSequence();
}

void VeroRidPlayback::playEvent (const FileEvent& event, int position, const VeroRidKeyList& keys, const VeroRidKeyList& triggerKeys, const VeroRidKeyRules& rules) noexcept
{
    const auto* data = event.message.getRawData();
    const auto status = data[0] & 0xf0;
    const auto eventPosition = juce::jmin (position, timing.blockSize - 1);

    if (status == 0x90 && data[2] > 0)
    {
        // The audition and Play Only play one copy, as the file has it; the
        // other key modes a copy for each key.
        if (phrase.auditionPlaying.load() || rules.keyTranspose == VeroRidParameters::playOnly)
        {
            startFileNote (rules.keyNote, event, position, rules);
        }
        else
        {
            for (int k = 0; k < keys.size; ++k)
                startFileNote (keys.keys[(size_t) k], event, position, rules);
        }
    }
    else if (status == 0x80 || status == 0x90)
    {
        endFileNote (event, eventPosition, triggerKeys, rules);
    }
    else if (data[0] != 0xff)
    {
        notes.add (data, event.message.getRawDataSize(), eventPosition);
    }
}

void VeroRidPlayback::startFileNote (int key, const FileEvent& noteOn, int position, const VeroRidKeyRules& rules) noexcept
{
    const auto* data = noteOn.message.getRawData();
    const auto fileNote = (int) data[1];
    const auto outputNote = rules.outputNote (fileNote, key);

    if (passesRange (outputNote))
        notes.sendNoteOn (key, fileNote, outputNote, input.followingKey (velocityFor (data[2]), key), (data[0] & 0x0f) + 1, noteOn.noteOffObject, position);
}

void VeroRidPlayback::endFileNote (const FileEvent& noteOff, int position, const VeroRidKeyList& triggerKeys, const VeroRidKeyRules& rules) noexcept
{
    const auto* data = noteOff.message.getRawData();

    for (int k = 0; k < triggerKeys.size; ++k)
    {
        const auto outputNote = rules.outputNote ((int) data[1], triggerKeys.keys[(size_t) k]);

        if (! passesRange (outputNote))
            continue;

        notes.endFileNote (outputNote, noteOff, data[2], position);
    }
}

void VeroRidPlayback::catchUpOnLead (const VeroRidKeyList& keys, double startTick, int position) noexcept
{
    const auto rules = VeroRidKeyRules::of (parameters);

    for (int i = 0; i < currentTrack->getNumEvents(); ++i)
    {
        const auto& event = *currentTrack->getEventPointer (i);
        const auto& message = event.message;

        if (message.getTimeStamp() >= startTick)
            break;

        const auto* data = message.getRawData();

        if ((data[0] & 0xf0) != 0x90 || data[2] == 0 || event.noteOffObject == nullptr
            || ! (event.noteOffObject->message.getTimeStamp() > startTick))
            continue;

        for (int k = 0; k < keys.size; ++k)
            startFileNote (keys.keys[(size_t) k], event, position, rules);
    }
}

bool VeroRidPlayback::render (bool restarted, int restartPosition, int firstBar, bool keysHeld) noexcept
{
    const auto keys = input.keysToPlay();

    if (currentTrack == nullptr || currentTrack->getNumEvents() == 0)
        return false;

    const auto offsetTicks = -parameters.msecOffset.load() / timing.msPerTick;
    const auto startTick = timing.fileTicks * phrase.blockPlayPosition;

    // A lead starts the notes that span its point, where the phrase starts.
    if (restarted && offsetTicks > 0.0)
        catchUpOnLead (keys, startTick + restartPosition * timing.ticksPerSample, restartPosition);

    const auto loopStartTick = firstBar * timing.quartersPerBar * ticksPerQuarterNote;

    if (phrase.loopTailPending && phrase.phase < 0.0)
    {
        phrase.loopTailPending = false;
        playLoopTail (loopStartTick, keys, keysHeld);

        if (phrase.oneShotEndsAfterTail)
            return true;
    }

    phrase.loopTailPending = false;

    // Before the loop's start (a key inside the block, a lag) nothing of the
    // bars before it plays.
    notBeforeTick = phrase.phase < 0.0 ? loopStartTick : -1.0e300;
    playWindow (startTick, firstBar, keys, keysHeld);
    return true;
}

void VeroRidPlayback::playWindow (double startTick, int firstBar, const VeroRidKeyList& keys, bool keysHeld) noexcept
{
    const auto numSamples = timing.blockSize;
    const auto t = timing.phaseStep;

    // From a sample early: an event up to half a sample before the block's
    // start rounds into its first sample.
    auto start = firstEventAtOrAfter (startTick - timing.ticksPerSample);

    if (start >= currentTrack->getNumEvents())
        start = loopStart;

    const auto endTick = startTick + numSamples * timing.ticksPerSample;

    if (t + phrase.phase - 1.0 > -t / numSamples)
        playOverLoopEnd (start, startTick, firstBar, keys, keysHeld);
    else if (loopPastEnd && endTick > fileEndTick)
        playOverFileEnd (start, startTick, endTick, keys, keysHeld);
    else
        playSequence (start, numSamples, 0, startTick, endTick, keys, keysHeld);
}

void VeroRidPlayback::playLoopTail (double loopStartTick, const VeroRidKeyList& keys, bool keysHeld) noexcept
{
    // The block begins in the last stretch of the loop's previous pass (the
    // pass wrapped at the end of the last block, with less than a block of
    // it left): that stretch plays first, and what sounds at the loop's end
    // ends there, on the phrase's own grid. A one-shot ends with it.
    const auto tailSamples = -phrase.phase * timing.loopTicks / timing.ticksPerSample;
    const auto tailFrom = loopStartTick + (1.0 + phrase.phase) * timing.loopTicks;

    playSequence (firstEventAtOrAfter (tailFrom - timing.ticksPerSample), juce::jmin (timing.blockSize, (int) std::ceil (tailSamples)), 0, tailFrom, loopStartTick + timing.loopTicks, keys, keysHeld);

    if (timing.barsInLoop <= file->numBars)
        notes.stopAll (juce::jlimit (0, timing.blockSize - 1, (int) std::floor (tailSamples + 0.5)));
}

void VeroRidPlayback::playOverLoopEnd (int start, double startTick, int firstBar, const VeroRidKeyList& keys, bool keysHeld) noexcept
{
    // The loop's end lies inside the block: what sounds ends there, and a
    // loop starts its next pass one sample later.
    const auto numSamples = timing.blockSize;
    const auto over = samplesBeyond ((timing.phaseStep + phrase.phase - 1.0) * timing.loopTicks / timing.ticksPerSample);
    const auto head = numSamples - over;

    playSequence (start, head, 0, startTick, startTick + head * timing.ticksPerSample, keys, keysHeld);

    if (timing.barsInLoop <= file->numBars)
        notes.stopAll (over != 0 ? numSamples - over : -1);

    if (over > 0 && VeroRidParameters::loops (parameters.loopMode.load()))
    {
        phrase.phase = 0.0;
        phrase.showPosition (std::fmod (firstBar * timing.quartersPerBar / timing.fileQuarters, 1.0));
        const auto loopTick = phrase.blockPlayPosition * timing.fileTicks;

        // The wrapped part starts one sample after the note-offs.
        notBeforeTick = -1.0e300;
        playSequence (loopStart, over, head + 1, loopTick, loopTick + over * timing.ticksPerSample, keys, keysHeld);
    }
}

void VeroRidPlayback::playOverFileEnd (int start, double startTick, double endTick, const VeroRidKeyList& keys, bool keysHeld) noexcept
{
    const auto numSamples = timing.blockSize;
    const auto over = samplesBeyond ((endTick - fileEndTick) * timing.samplesPerTick);
    const auto head = numSamples - over;

    playSequence (start, head, 0, startTick, fileEndTick, keys, keysHeld);

    if (over == 0)
    {
        notes.stopAll (-1);
    }
    else
    {
        notes.stopAll (numSamples - over);

        // A loop that reaches past the file's last bar goes on from the
        // file's first tick.
        if (over > 0)
        {
            notBeforeTick = -1.0e300;
            playSequence (0, over, head + 1, 0.0, over * timing.ticksPerSample, keys, keysHeld);
        }
    }
}

bool VeroRidPlayback::passesRange (int outputNote) const noexcept
{
    const auto outside = outputNote < parameters.minOutputNote.load() || outputNote > parameters.maxOutputNote.load();
    return outside == parameters.excludeRange.load();
}

int VeroRidPlayback::velocityFor (int fileVelocity) const noexcept
{
    auto v = velocityTable.get (juce::jlimit (0, velocityTable.getSize() - 1, fileVelocity)) * parameters.velocityScale.load()
             + parameters.velocityOffset.load();
    v = juce::jlimit (1.0f / 127.0f, 1.0f, v);

    // Halves go to the even neighbour (the default rounding mode).
    return juce::jlimit (0, 127, (int) std::nearbyint (v * 127.0f));
}
