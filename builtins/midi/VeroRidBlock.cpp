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

juce::int64 VeroRid::noteSettings() const noexcept
{
    return SentNotes::packSettings ({parameters.keyNote.load(), parameters.loopMode.load(), parameters.keyTranspose.load(), parameters.transposeOffset.load(), parameters.minOutputNote.load(), parameters.maxOutputNote.load(), parameters.passNotes.load() ? 1 : 0, parameters.excludeRange.load() ? 1 : 0});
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
