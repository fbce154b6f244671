// VERORid's block: the requests of the other threads, the timing from the
// host's tempo and position, the transport and the triggers that start and
// end the phrase, and the phase's advance.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRid.h"

#include <cmath>

namespace
{
constexpr double minTempo = 1.0, maxTempo = 999.0, defaultTempo = 120.0;
} // namespace

void VeroRid::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    startBlock (numSamples, input);

    const auto anyKeyDown = noteTracker.anyKeyDownInRange (0, 127);
    auto clock = readHostClock();
    updateTiming (clock);

    const auto mode = parameters.loopMode.load();
    followHostTransport (clock, mode);

    const auto listed = file != nullptr ? file->getNumListedTracks() : 0;

    if (listed > 0 && getNumBarsPlaying() > 0 && barsInLoopNow >= 1 && blockSize > 0)
        playBlock (clock, mode, anyKeyDown);
}

void VeroRid::startBlock (int numSamples, const juce::MidiBuffer& input) noexcept
{
    blockSize = numSamples;
    notes.startBlock (numSamples);
    takeRequests();

    // What the file and the keys play changed (a setting, a loaded state):
    // what sounds ends now, since the note-offs to come would no longer
    // name it.
    const auto settings = noteSettings();

    if (settings != lastNoteSettings)
    {
        sentNotes.requestEndOfSentNotes();
        notes.forget();
        lastNoteSettings = settings;
    }

    bypassFlushed = false;
    noteOnThisBlock = false;
    lastReleasePosition = -1;

    for (const auto metadata : input)
        handleInput (metadata.data, metadata.numBytes, metadata.samplePosition);

    if (stopRequested.exchange (false))
        notes.stopAll (-1);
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
        playing = false;
        auditionPlaying.store (false);
    }

    if (trackRequested.exchange (false) || adopted)
        applyTrackSelection (currentTrackIndex.load());
    else if (seekRequested.exchange (false))
        seekToPosition (VeroRidParameters::indexAt (getNumBarsPlaying(), parameters.fromBar.load()),
                        VeroRidParameters::indexAt (getNumBarsPlaying(), parameters.barCount.load()) + 1);
}

void VeroRid::adoptOfferedFile() noexcept
{
    // The notes of the old file end with it: their note-offs are gone.
    if (notes.sounding().size() > 0)
        notes.stopAll (0);

    sentNotes.requestEndOfSentNotes();

    file = files.getCurrent()->file.get();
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

VeroRid::BlockClock VeroRid::readHostClock() const noexcept
{
    // A tempo the host leaves out, or one no clock could run at, reads as
    // 120.
    BlockClock clock;
    clock.bpm = defaultTempo;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            clock.bpm = position->getBpm().orFallback (defaultTempo);
            clock.hostPlaying = position->getIsPlaying() || position->getIsRecording();
            clock.ppq = position->getPpqPosition().orFallback (0.0);
        }
    }

    if (! std::isfinite (clock.bpm) || clock.bpm <= 0.0)
        clock.bpm = defaultTempo;

    clock.bpm = juce::jlimit (minTempo, maxTempo, clock.bpm);

    if (! std::isfinite (clock.ppq))
        clock.ppq = 0.0;

    return clock;
}

void VeroRid::updateTiming (BlockClock& clock) noexcept
{
    // The host's tempo against the file's resolution and time signature.
    const auto bars = getNumBarsPlaying();
    clock.speed = speedFactor.load();
    const auto tpq = (double) ticksPerQuarterNote;
    const auto numerator = timeSigNumerator;
    const auto denominator = timeSigDenominator;
    const auto qps = clock.speed * clock.bpm / 60.0;

    beatsPerBar.store (numerator, std::memory_order_relaxed);
    msPerTick = 1000.0 / (tpq * qps);
    quartersPerBar = numerator * 4.0 / denominator;
    ticksPerSample = tpq * qps * samplePeriod;
    samplesPerTick = 1.0 / ticksPerSample;
    fileQuarters = numerator * bars * 4.0 / denominator;
    fileTicks = tpq * fileQuarters;
    fileFractionPerSample = fileTicks > 0.0 ? ticksPerSample / fileTicks : 0.0;

    clock.firstBar = VeroRidParameters::indexAt (bars, parameters.fromBar.load());
    barsInLoopNow = VeroRidParameters::indexAt (bars, parameters.barCount.load()) + 1;

    if (bars > 0)
    {
        loopQuarters = (double) barsInLoopNow / bars * fileQuarters;
        loopTicks = (double) barsInLoopNow / bars * fileTicks;
    }

    phaseStep = bars > 0 ? (double) bars / barsInLoopNow * blockSize * fileFractionPerSample : 0.0;
    clock.offsetQuarters = -parameters.msecOffset.load() / 1000.0 * qps;
}

void VeroRid::followHostTransport (BlockClock& clock, int mode) noexcept
{
    const auto wasPlaying = wasHostPlaying.load (std::memory_order_relaxed);
    clock.started = (! wasPlaying && clock.hostPlaying)
                    || (wasPlaying && clock.ppq < lastHostPpq && VeroRidParameters::loops (mode));
    clock.stopped = wasPlaying && ! clock.hostPlaying;
    lastHostPpq = clock.ppq;
    wasHostPlaying.store (clock.hostPlaying, std::memory_order_relaxed);

    // Another loop mode takes over from here with its own rules: a phrase
    // that keys or a note started would otherwise loop on in the Loop mode,
    // which only the host's stop ends, with the host stopped already.
    if (mode != appliedLoopMode)
    {
        appliedLoopMode = mode;
        keyLatch = noteStarted = false;
        loopTailPending = oneShotEndsAfterTail = false;
        playing = auditionPlaying.load() || (mode == VeroRidParameters::loop && clock.hostPlaying);
    }
}

void VeroRid::playBlock (const BlockClock& clock, int mode, bool anyKeyDown) noexcept
{
    const auto hostQuarters = clock.ppq * clock.speed + clock.offsetQuarters;
    const auto phaseAtOffset = std::fmod (clock.offsetQuarters, loopQuarters) / loopQuarters;

    followHostPosition (clock, mode, hostQuarters);
    auto restarted = followKeys (mode, anyKeyDown, phaseAtOffset);
    const auto keysHeld = anyKeyDown || (VeroRidParameters::followsKeys (mode) && noteTracker.anySustainedInRange (0, 127));

    if (followAudition (phaseAtOffset))
        restarted = true;

    blockPlayPosition = playing ? std::fmod ((phase * loopQuarters + clock.firstBar * quartersPerBar) / fileQuarters, 1.0) : 0.0;
    playPosition.store (blockPlayPosition, std::memory_order_relaxed);
    announceChange();

    const auto advance = ! playing || render (restarted, clock.firstBar, keysHeld);

    // A one-shot whose last stretch played in this block ends now.
    if (oneShotEndsAfterTail)
    {
        oneShotEndsAfterTail = false;

        if (VeroRidParameters::endsAtLoopEnd (mode))
            endPhrase();
    }

    if (advance)
    {
        phase += phaseStep;

        if (playing && phase > 1.0 - phaseStep)
            wrapPhase (mode);
    }
}

void VeroRid::followHostPosition (const BlockClock& clock, int mode, double hostQuarters) noexcept
{
    if (mode != VeroRidParameters::oneShot)
    {
        if (clock.hostPlaying)
        {
            if (mode == VeroRidParameters::loop && clock.started)
            {
                playing = true;
                endAudition();
            }

            if (playing)
                setPhase (std::fmod (hostQuarters, loopQuarters) / loopQuarters);
        }
        else if (mode == VeroRidParameters::loop && clock.stopped)
        {
            playing = false;
            wasHostPlaying.store (false, std::memory_order_relaxed);
            notes.stopAll (-1);
        }
    }
    else if (! noteStarted && clock.started)
    {
        setPhase (std::fmod (hostQuarters, loopQuarters) / loopQuarters);

        if (hostQuarters < fileQuarters)
        {
            playing = noteStarted = true;
            endAudition();
        }
    }
}

bool VeroRid::followKeys (int mode, bool anyKeyDown, double phaseAtOffset) noexcept
{
    // A phrase a key starts begins at the key's sample: the phase at the
    // block's start lies that many samples before the phrase's start.
    const auto phasePerSample = phaseStep / blockSize;
    const auto followsKeys = VeroRidParameters::followsKeys (mode);
    restartPosition = 0;

    if (mode == VeroRidParameters::oneShot && noteOnThisBlock)
    {
        if (! noteStarted)
        {
            noteStarted = playing = true;
            endAudition();
        }

        restartPosition = lastNoteOnPosition;
        notes.stopAll (restartPosition);
        setPhase (phaseAtOffset - restartPosition * phasePerSample);
        return true;
    }

    if (followsKeys && ! keyLatch && anyKeyDown)
    {
        keyLatch = playing = true;
        endAudition();
        restartPosition = noteOnThisBlock ? firstNoteOnPosition : 0;
        setPhase (phaseAtOffset - restartPosition * phasePerSample);
        return true;
    }

    if (followsKeys && keyLatch && ! anyKeyDown && ! noteTracker.isPedalDown())
    {
        keyLatch = playing = noteStarted = false;
        notes.stopAll (lastReleasePosition);
        endAudition();
        setPhase (phaseAtOffset);
    }

    return false;
}

bool VeroRid::followAudition (double phaseAtOffset) noexcept
{
    // The audition switch plays only while the host is stopped.
    if (wasHostPlaying.load (std::memory_order_relaxed))
        return false;

    const auto requested = auditionRequest.load();

    if (requested && ! auditionPlaying.load())
    {
        setPhase (phaseAtOffset);
        playing = true;
        auditionPlaying.store (true);
        return true;
    }

    if (! requested && auditionPlaying.load())
    {
        playing = false;
        auditionPlaying.store (false);
        setPhase (phaseAtOffset);
        notes.stopAll (-1);
    }

    return false;
}

void VeroRid::wrapPhase (int mode) noexcept
{
    phase -= 1.0;

    // Less than a block of the pass is left: the next block plays it before
    // the loop starts again (the loop's end reaching past the file's end
    // wraps by its own rule).
    loopTailPending = phase < 0.0 && ! loopPastEnd;

    if (VeroRidParameters::endsAtLoopEnd (mode))
    {
        if (loopTailPending)
            oneShotEndsAfterTail = true;
        else
            endPhrase();
    }
}

void VeroRid::endPhrase() noexcept
{
    playing = noteStarted = false;
    notes.stopAll (-1);

    if (auditionPlaying.load())
        endAudition();
}

void VeroRid::endAudition() noexcept
{
    auditionRequest.store (false);
    auditionPlaying.store (false);
}

juce::int64 VeroRid::noteSettings() const noexcept
{
    return SentNotes::packSettings ({parameters.keyNote.load(), parameters.loopMode.load(), parameters.keyTranspose.load(), parameters.transposeOffset.load(), parameters.minOutputNote.load(), parameters.maxOutputNote.load(), parameters.passNotes.load() ? 1 : 0, parameters.excludeRange.load() ? 1 : 0});
}
