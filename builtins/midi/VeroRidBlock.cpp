// One block of VERORid's phrase.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRidBlock.h"

#include <cmath>

namespace
{
// The lower limit keeps the tempo above zero, since updateTiming() divides by values derived from
// it.
constexpr double minTempo = 1.0, maxTempo = 999.0, defaultTempo = 120.0;
} // namespace

// Runs after the block's input has been taken, because it reads the key state from there. Clock,
// timing and transport come in that order: the lead or lag needs the tempo, and the transport's
// edges must be recorded even in a block that has nothing to play. Returns true when the phrase
// was processed, whether or not it is playing.
bool VeroRidBlock::play (int numSamples, juce::AudioPlayHead* head) noexcept
{
    timing.blockSize = numSamples;

    const auto anyKeyDown = input.anyKeyDown();
    auto clock = readHostClock (head);
    updateTiming (clock);

    const auto mode = parameters.loopMode.load();
    followHostTransport (clock, mode);

    // The phrase code below divides by the block size and by the loop's length, so neither may be
    // zero there.
    if (playback.getNumListedTracks() <= 0 || playback.getNumBars() <= 0 || timing.barsInLoop < 1 || timing.blockSize <= 0)
        return false;

    playPhrase (clock, mode, anyKeyDown);
    return true;
}

VeroRidBlock::Clock VeroRidBlock::readHostClock (juce::AudioPlayHead* head) noexcept
{
    // A tempo the host leaves out, or one no clock could run at, reads as
    // 120.
    Clock clock;
    clock.bpm = defaultTempo;

    if (head != nullptr)
    {
        if (const auto position = head->getPosition())
        {
            clock.bpm = position->getBpm().orFallback (defaultTempo);
            clock.hostPlaying = position->getIsPlaying() || position->getIsRecording();
            clock.ppq = position->getPpqPosition().orFallback (0.0);
        }
    }

    // Zero, negative and non-finite tempos become 120; other values are only clamped, so 0.4
    // becomes 1 and 2000 becomes 999.
    if (! std::isfinite (clock.bpm) || clock.bpm <= 0.0)
        clock.bpm = defaultTempo;

    clock.bpm = juce::jlimit (minTempo, maxTempo, clock.bpm);

    // A non-finite position would pass through fmod into the phase.
    if (! std::isfinite (clock.ppq))
        clock.ppq = 0.0;

    return clock;
}

void VeroRidBlock::updateTiming (Clock& clock) noexcept
{
    // The host's tempo against the file's resolution and time signature.
    const auto bars = playback.getNumBars();
    clock.speed = speedFactor.load();
    const auto tpq = (double) playback.getTicksPerQuarterNote();
    const auto numerator = playback.getTimeSigNumerator();
    const auto denominator = playback.getTimeSigDenominator();
    // File quarter notes per second: at 120 bpm and speed 2 this is 4.
    const auto qps = clock.speed * clock.bpm / 60.0;
    auto& t = timing;

    beatsPerBar.store (numerator, std::memory_order_relaxed);
    t.msPerTick = 1000.0 / (tpq * qps);
    t.quartersPerBar = numerator * 4.0 / denominator;
    t.ticksPerSample = tpq * qps * t.samplePeriod;
    t.samplesPerTick = 1.0 / t.ticksPerSample;
    // Four bars of 6/8 give 6 * 4 * 4 / 8 = 12 quarter notes.
    t.fileQuarters = numerator * bars * 4.0 / denominator;
    t.fileTicks = tpq * t.fileQuarters;
    t.fileFractionPerSample = t.fileTicks > 0.0 ? t.ticksPerSample / t.fileTicks : 0.0;

    clock.firstBar = VeroRidParameters::indexAt (bars, parameters.fromBar.load());
    t.barsInLoop = VeroRidParameters::indexAt (bars, parameters.barCount.load()) + 1;

    if (bars > 0)
    {
        t.loopQuarters = (double) t.barsInLoop / bars * t.fileQuarters;
        t.loopTicks = (double) t.barsInLoop / bars * t.fileTicks;
    }

    // The share of the loop one block covers; bars / barsInLoop turns a fraction of the file into
    // a fraction of the loop. With 2 of 8 bars of 4/4 looped, 480 samples at 48 kHz and 2 quarters
    // per second play 0.02 quarters: 0.000625 of the file, 0.0025 of the loop.
    t.phaseStep = bars > 0 ? (double) bars / t.barsInLoop * t.blockSize * t.fileFractionPerSample : 0.0;
    // A positive setting delays the phrase: 50 ms at 2 quarters per second gives -0.1 quarters.
    clock.offsetQuarters = -parameters.msecOffset.load() / 1000.0 * qps;
}

void VeroRidBlock::followHostTransport (Clock& clock, int mode) noexcept
{
    const auto wasPlaying = wasHostPlaying.load (std::memory_order_relaxed);
    // In a looping mode a host position that jumps backwards while playing counts as a new start
    // too. The comparison needs the previous block's position, so lastHostPpq is updated only
    // afterwards.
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
        phrase.keyLatch = phrase.noteStarted = false;
        phrase.loopTailPending = phrase.oneShotEndsAfterTail = false;
        // An audition survives the change, and the Loop mode joins a host that is already running,
        // for which no start edge would come.
        phrase.playing = phrase.auditionPlaying.load() || (mode == VeroRidParameters::loop && clock.hostPlaying);
    }
}

void VeroRidBlock::playPhrase (const Clock& clock, int mode, bool anyKeyDown) noexcept
{
    // The host position in the file's quarters: ppq 10 at speed 2 is 20, before the lead or lag.
    const auto hostQuarters = clock.ppq * clock.speed + clock.offsetQuarters;
    // fmod keeps the sign, so a lag gives a phase just below zero: -0.1 quarters in a loop of 8 is
    // -0.0125.
    const auto phaseAtOffset = std::fmod (clock.offsetQuarters, timing.loopQuarters) / timing.loopQuarters;

    followHostPosition (clock, mode, hostQuarters);
    auto restarted = followKeys (mode, anyKeyDown, phaseAtOffset);
    const auto keysHeld = anyKeyDown || (VeroRidParameters::followsKeys (mode) && input.anySustained());

    if (followAudition (phaseAtOffset))
        restarted = true;

    // The loop's phase as a place in the whole file: phase 0.5 of a 2-bar loop starting 6 bars
    // into 8 bars of 4/4 is (4 + 24) / 32 = 0.875. fmod folds a loop that runs past the file's
    // end.
    phrase.showPosition (phrase.playing ? std::fmod ((phrase.phase * timing.loopQuarters + clock.firstBar * timing.quartersPerBar) / timing.fileQuarters, 1.0) : 0.0);

    // While nothing plays the phase still moves on, without wrapping; the starts above set it
    // anew.
    const auto advance = ! phrase.playing || playback.render (restarted, restartPosition, clock.firstBar, keysHeld);

    // A one-shot whose last stretch played in this block ends now.
    if (phrase.oneShotEndsAfterTail)
    {
        // Set by wrapPhase() in the block before. It is checked after render() has played the tail
        // and before this block's own wrap, which may set it again.
        phrase.oneShotEndsAfterTail = false;

        if (VeroRidParameters::endsAtLoopEnd (mode))
            endPhrase();
    }

    if (advance)
    {
        phrase.phase += timing.phaseStep;

        // Wraps as soon as less than a full step is left. With a step of 0.3, a phase of 0.9
        // becomes -0.1, and the next block runs from there to 0.2, across the loop point.
        if (phrase.playing && phrase.phase > 1.0 - timing.phaseStep)
            wrapPhase (mode);
    }
}

void VeroRidBlock::followHostPosition (const Clock& clock, int mode, double hostQuarters) noexcept
{
    const auto hostPhase = std::fmod (hostQuarters, timing.loopQuarters) / timing.loopQuarters;

    if (mode != VeroRidParameters::oneShot)
    {
        if (clock.hostPlaying)
        {
            if (mode == VeroRidParameters::loop && clock.started)
            {
                phrase.playing = true;
                phrase.endAudition();
            }

            // While the host runs, the phase is taken from its position in each block, so a phrase
            // that keys started is tied to it as well.
            if (phrase.playing)
                phrase.setPhase (hostPhase);
        }
        else if (mode == VeroRidParameters::loop && clock.stopped)
        {
            phrase.playing = false;
            wasHostPlaying.store (false, std::memory_order_relaxed);
            notes.stopAll (-1);
        }
    }
    else if (! phrase.noteStarted && clock.started)
    {
        phrase.setPhase (hostPhase);

        // A host that starts beyond the file's length starts nothing: with 32 quarters in the
        // file, a start at 40 leaves the one-shot waiting.
        if (hostQuarters < timing.fileQuarters)
        {
            phrase.playing = phrase.noteStarted = true;
            phrase.endAudition();
        }
    }
}

// Returns true when the phrase starts or restarts in this block, with restartPosition set to the
// sample where it does.
bool VeroRidBlock::followKeys (int mode, bool anyKeyDown, double phaseAtOffset) noexcept
{
    // A phrase a key starts begins at the key's sample: the phase at the
    // block's start lies that many samples before the phrase's start.
    const auto phasePerSample = timing.phaseStep / timing.blockSize;
    const auto followsKeys = VeroRidParameters::followsKeys (mode);
    const auto& keys = input.thisBlock();
    restartPosition = 0;

    if (mode == VeroRidParameters::oneShot && keys.noteOn)
    {
        if (! phrase.noteStarted)
        {
            phrase.noteStarted = phrase.playing = true;
            phrase.endAudition();
        }

        // Each block with a note-on restarts a one-shot, at the last of them if there are several;
        // what sounds is stopped at that same sample.
        restartPosition = keys.lastNoteOn;
        notes.stopAll (restartPosition);
        // With a step of 0.02 over 512 samples, a key at sample 128 sets the phase back by 0.005.
        phrase.setPhase (phaseAtOffset - restartPosition * phasePerSample);
        return true;
    }

    // The latch lets only the first key start the phrase; keys added while it is held do not
    // restart it. A key already down when a mode change cleared the latch has no note-on here, so
    // the phrase starts at sample 0.
    if (followsKeys && ! phrase.keyLatch && anyKeyDown)
    {
        phrase.keyLatch = phrase.playing = true;
        phrase.endAudition();
        restartPosition = keys.noteOn ? keys.firstNoteOn : 0;
        phrase.setPhase (phaseAtOffset - restartPosition * phasePerSample);
        return true;
    }

    // The pedal keeps the phrase going after the last key is up.
    if (followsKeys && phrase.keyLatch && ! anyKeyDown && ! input.isPedalDown())
    {
        phrase.keyLatch = phrase.playing = phrase.noteStarted = false;
        notes.stopAll (keys.lastRelease);
        phrase.endAudition();
        phrase.setPhase (phaseAtOffset);
    }

    return false;
}

bool VeroRidBlock::followAudition (double phaseAtOffset) noexcept
{
    // The audition switch plays only while the host is stopped.
    if (wasHostPlaying.load (std::memory_order_relaxed))
        return false;

    const auto requested = phrase.auditionRequest.load();

    // auditionRequest is what the switch asks for and auditionPlaying what is under way; comparing
    // them makes the start and the stop happen once per change.
    if (requested && ! phrase.auditionPlaying.load())
    {
        phrase.setPhase (phaseAtOffset);
        phrase.playing = true;
        phrase.auditionPlaying.store (true);
        return true;
    }

    if (! requested && phrase.auditionPlaying.load())
    {
        phrase.playing = false;
        phrase.auditionPlaying.store (false);
        phrase.setPhase (phaseAtOffset);
        notes.stopAll (-1);
    }

    return false;
}

void VeroRidBlock::wrapPhase (int mode) noexcept
{
    // A negative result is the part of this pass still to play.
    phrase.phase -= 1.0;

    // Less than a block of the pass is left: the next block plays it before
    // the loop starts again (the loop's end reaching past the file's end
    // wraps by its own rule).
    phrase.loopTailPending = phrase.phase < 0.0 && ! playback.reachesPastFileEnd();

    if (VeroRidParameters::endsAtLoopEnd (mode))
    {
        if (phrase.loopTailPending)
            phrase.oneShotEndsAfterTail = true;
        else
            endPhrase();
    }
}

void VeroRidBlock::endPhrase() noexcept
{
    // Clearing noteStarted lets the host's next start begin a one-shot again, which
    // followHostPosition() refuses while it is set.
    phrase.playing = phrase.noteStarted = false;
    notes.stopAll (-1);

    if (phrase.auditionPlaying.load())
        phrase.endAudition();
}
