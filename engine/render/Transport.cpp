/*
 * Keeps a musical clock counted in samples, lets played notes, a host or the setters start and
 * stop it, and in the standalone program drives the processor from the audio device. A device
 * block takes the queued MIDI, runs the trigger logic, renders with the position of the block's
 * first sample, then moves the clock on and applies the stop rule. Tempo and denominator feed
 * derived rates, and those feed the trigger length, so changing either needs recalculate first and
 * updateTriggerLength second. Where both locks are taken here, the transport's comes before the
 * owner's callback lock.
 */
#include "engine/render/Transport.h"

#include "core/MidiBytes.h"
#include "core/OutsideNumbers.h"
#include "core/PatchSchema.h"

#include <cmath>
#include <limits>

namespace
{
// Sample counts of a bar can exceed 32 bits at very slow tempos and long
// bars; they are held at the largest int instead of overflowing.
int saturatingInt (double value) noexcept
{
    // The negated comparison also catches NaN, which fails every comparison. Both range checks
    // must come before the cast, because converting an out-of-range double to int is undefined
    // behaviour.
    if (! (value > (double) std::numeric_limits<int>::min()))
        return std::isnan (value) ? 0 : std::numeric_limits<int>::min();

    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int) value;
}

double clampTempo (double bpm) noexcept
{
    return juce::jlimit (Transport::minTempo, Transport::maxTempo, bpm);
}

// A tempo from outside (a patch, the host): not a finite number gives the
// fallback, anything else is clamped.
double sanitiseTempo (double bpm, double fallback) noexcept
{
    return std::isfinite (bpm) ? clampTempo (bpm) : fallback;
}

int clampNumerator (int numerator) noexcept
{
    return juce::jlimit (1, Transport::maxTimeSigValue, numerator);
}

// A denominator of 0 or below is kept: the next recalculation resets the
// record to 120 bpm 4/4. Larger ones are held where a beat still has ticks.
int clampDenominator (int denominator) noexcept
{
    // At the limit of 128 a beat still has 3840 / 128 = 30 ticks. With more than 30 divisions a
    // beat the integer ticks per division become 0, which getBarBeatDivisionTick checks for.
    return juce::jmin (denominator, Transport::maxTimeSigValue);
}

int clampBeatDivision (int division) noexcept
{
    return juce::jlimit (1, Transport::maxBeatDivision, division);
}

bool isUsableSignature (const juce::AudioPlayHead::TimeSignature& signature) noexcept
{
    return signature.numerator > 0 && signature.denominator > 0;
}
} // namespace

//==============================================================================
// The play head. Everything here runs where the clock's owner runs it: the
// audio thread between blocks, or a setter under the callback lock. Nothing
// allocates or locks.

Transport::PlayHead::PlayHead()
{
    resetPosition();
    recalculate();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::PlayHead::getPosition() const
{
    return position;
}

void Transport::PlayHead::resetPosition() noexcept
{
    // A fresh record has every optional field empty, so the values below are set explicitly for
    // plug-ins that read them. The loop bar count and the beat division live outside the record
    // and are not touched.
    position = PositionInfo{};
    position.setBpm (defaultTempo);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
    position.setTimeInSamples (0);
    position.setTimeInSeconds (0.0);
    position.setPpqPosition (0.0);
    position.setPpqPositionOfLastBarStart (0.0);
    position.setBarCount (0);
    position.setEditOriginTime (0.0);
    position.setIsPlaying (false);
    position.setIsRecording (false);
    position.setIsLooping (false);
}

void Transport::PlayHead::transportPlay (bool shouldStartPlaying)
{
    position.setIsPlaying (shouldStartPlaying);
    // The looping flag means "playing with a loop set", so it is false whenever the clock stops.
    // setLoopBarCount keeps the same rule when the loop changes during play.
    position.setIsLooping (shouldStartPlaying && loopBarCount != 0);
}

void Transport::PlayHead::transportRewind()
{
    // Only the position goes back to zero; the play and loop flags stay, so a running clock
    // carries on from the top.
    position.setTimeInSamples (0);
    position.setTimeInSeconds (0.0);
    position.setPpqPosition (0.0);
    updateBarPosition();
}

void Transport::PlayHead::setSampleRate (double sampleRate)
{
    // An unusable rate keeps the previous seconds per sample, so the divisions by it elsewhere
    // never meet zero.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        secondsPerSample = 1.0 / sampleRate;

    recalculate();
}

void Transport::PlayHead::recalculate() noexcept
{
    auto signature = getTimeSignature();

    // Catches the denominator of 0 or below that clampDenominator lets through, before the integer
    // division by it. The reset also stops and rewinds the clock, and the signature has to be read
    // again afterwards.
    if (signature.denominator <= 0 || beatDivision <= 0)
    {
        resetPosition();
        signature = getTimeSignature();
    }

    // At 120 bpm this gives 2 quarters a second. In 4/4 with 16 divisions a beat has 960 ticks, a
    // division 60, and 2 beats pass each second; in 6/8 a beat is an eighth, so it has 480 ticks
    // and 4 pass each second.
    quartersPerSecond = getBpm() / 60.0;
    ppqPerSample = quartersPerSecond * secondsPerSample;
    ticksPerBeat = 3840 / signature.denominator;
    // resetPosition does not change the beat division, so the divisor is still held at 1 or more
    // here.
    ticksPerDivision = ticksPerBeat / juce::jmax (1, beatDivision);
    beatsPerSecond = signature.denominator * 0.25 * quartersPerSecond;
}

void Transport::PlayHead::updateBarPosition() noexcept
{
    const auto signature = getTimeSignature();

    if (! isUsableSignature (signature))
        return;

    // A bar of 6/8 is 6 * 4 / 8 = 3 quarters long. At ppq 7.5 that makes bar count 2, counted from
    // 0, with the last bar start at ppq 6.
    const auto quartersPerBar = signature.numerator * 4.0 / signature.denominator;
    const auto bars = std::floor (getPpqPosition() / quartersPerBar);
    position.setBarCount ((juce::int64) bars);
    position.setPpqPositionOfLastBarStart (bars * quartersPerBar);
}

void Transport::PlayHead::advance (int numSamples) noexcept
{
    if (! isPlaying())
        return;

    // Seconds and ppq are both derived from the total sample count instead of being added up block
    // by block, so rounding errors do not pile up over a long run.
    auto samples = getTimeInSamples() + numSamples;
    auto seconds = (double) samples * secondsPerSample;
    auto ppq = (double) samples * ppqPerSample;
    const auto numerator = getTimeSignature().numerator;

    if (loopBarCount > 0 && numerator > 0 && beatsPerSecond > 0.0)
    {
        // The position in bars. With a loop of 2 bars in 4/4 at 120 bpm, 4.01 seconds are 2.005
        // bars: two whole bars have passed, so the clock wraps to 0.01 seconds and ppq 0.02.
        const auto bars = seconds * beatsPerSecond / numerator;
        const auto whole = std::floor (bars);

        // Also true when the clock is already far beyond the loop, for example after a shorter
        // loop was set. Only the fraction of the current bar is kept, so the clock lands in the
        // first bar at the same place within the bar.
        if (whole >= loopBarCount)
        {
            seconds = numerator * (bars - whole) / beatsPerSecond;
            ppq = seconds * quartersPerSecond;
            // The count is rounded to the nearest sample, since the next block derives seconds and
            // ppq from it.
            samples = (juce::int64) (seconds / secondsPerSample + 0.5);
        }
    }

    position.setTimeInSamples (samples);
    position.setTimeInSeconds (seconds);
    position.setPpqPosition (ppq);
    updateBarPosition();
}

void Transport::PlayHead::setBeatDivision (int division) noexcept
{
    beatDivision = clampBeatDivision (division);
    // Ticks per beat do not depend on the division, so this is the only derived value to renew.
    // The clamp above keeps the divisor at 1 or more.
    ticksPerDivision = ticksPerBeat / beatDivision;
}

void Transport::PlayHead::setLoopBarCount (int bars) noexcept
{
    // Zero means no loop, and a negative count is taken as zero.
    loopBarCount = juce::jmax (0, bars);
    position.setIsLooping (isPlaying() && loopBarCount > 0);
}

void Transport::PlayHead::getBarBeatDivisionTick (int& bar, int& beat, int& division, int& tick) const noexcept
{
    const auto signature = getTimeSignature();
    const auto numerator = juce::jmax (1, signature.numerator);
    const auto divisions = juce::jmax (1, beatDivision);
    // The position in beats of the signature's denominator, from which all four results are taken.
    // At ppq 5.26 in 4/4 with 16 divisions and 960 ticks a beat, they are bar 2, beat 2, division
    // 5 and tick 9.
    const auto beats = signature.denominator * 0.25 * getPpqPosition();

    bar = saturatingInt (std::trunc (beats / numerator)) + 1;
    beat = (int) std::trunc (std::fmod (beats, (double) numerator)) + 1;
    division = (int) std::trunc (std::fmod (divisions * beats, (double) divisions)) + 1;
    tick = ticksPerDivision > 0 ? (int) std::trunc (std::fmod (ticksPerBeat * beats, (double) ticksPerDivision)) : 0;
}

int Transport::PlayHead::getSamplesSinceBarStart() const noexcept
{
    const auto numerator = getTimeSignature().numerator;
    const auto beatsPerSample = beatsPerSecond * secondsPerSample;

    // Written as a negation so that NaN is turned away too; what passes is a divisor above zero.
    if (numerator <= 0 || ! (beatsPerSample > 0.0))
        return 0;

    // Takes the beats since the bar line and turns them back into samples. At 120 bpm in 4/4 and
    // 44100 Hz, 2.5 seconds are 5 beats, so 1 beat into the bar, which is 22050 samples. Rounding
    // up just before a bar line can give the full length of the bar.
    return saturatingInt (std::fmod (beatsPerSecond * getTimeInSeconds(), (double) numerator) / beatsPerSample + 0.5);
}

void Transport::PlayHead::writeValues (PatchSchema::Values<PatchSchema::Transport>& values) const
{
    const auto& schema = values.getSchema();
    const auto signature = getTimeSignature();
    // The position and the play state are not stored; a restored clock starts from zero.
    values.set (schema.bpm, getBpm());
    values.set (schema.timeSigNumerator, signature.numerator);
    values.set (schema.timeSigDenominator, signature.denominator);
    values.set (schema.beatDivision, beatDivision);
    values.set (schema.loopBarCount, loopBarCount);
}

void Transport::PlayHead::readValues (const PatchSchema::Values<PatchSchema::Transport>& values)
{
    const auto& schema = values.getSchema();
    position.setBpm (sanitiseTempo (values.get (schema.bpm), defaultTempo));
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature{
        clampNumerator (values.get (schema.timeSigNumerator)),
        clampDenominator (values.get (schema.timeSigDenominator))});
    beatDivision = clampBeatDivision (values.get (schema.beatDivision));
    loopBarCount = values.get (schema.loopBarCount);
    // Rewinding leaves the play flag alone, so a caller that wants a stopped clock has to reset
    // the record first, as restoreFromXml does. The recalculation comes last because it needs the
    // new tempo, denominator and beat division together.
    transportRewind();
    recalculate();
}

//==============================================================================
Transport::Transport (juce::AudioProcessor& processor, Host& transportHost, AudioThreadEvents& events, bool isPluginInstance, const UserSettings& settings)
    : defaultFollowHost (isPluginInstance ? followHostWhenRunning : followHostNever)
    , followHost (defaultFollowHost)
    , owner (processor)
    , host (transportHost)
    , isPlugin (isPluginInstance)
    , changeNotice (events, *this)
{
    const auto mode = settings.getDefaultTransportTriggerMode();
    // A stored mode outside 0 to 8 falls back to midiQuickStop, so the mode can index the table in
    // updateTriggerLength.
    triggerMode.store (juce::isPositiveAndBelow (mode, numTriggerModes) ? mode : (int) midiQuickStop);

    for (auto& tracker : noteTrackers)
        tracker.reset();

    // Makes room ahead of time, so that filling the buffer in a block need not allocate on the
    // audio thread.
    incomingMidi.ensureSize (DeviceMidiQueue::blockRoomBytes);
    updateTriggerLength();
}

Transport::~Transport() = default;

template <typename Change>
void Transport::changeClock (Change&& change)
{
    {
        // The inner scope ends before the change message is sent, so the audio thread does not
        // wait for the notification.
        const juce::ScopedLock sl (owner.getCallbackLock());
        change();
    }

    sendChangeMessage();
}

void Transport::resetToDefaults()
{
    // Takes the lock directly and not through changeClock, which would send a change message.
    const juce::ScopedLock sl (owner.getCallbackLock());

    // Set without its setter, so ticks per division are out of date until the recalculation
    // further down.
    playHead.beatDivision = 16;
    lokey.store (0);
    hikey.store (127);
    triggerMode.store (midiQuickStop);
    playHead.resetPosition();
    releaseCounter = 0;
    referenceBpm = -1.0;
    followHost.store (defaultFollowHost);
    playHead.transportPlay (false);
    playHead.transportRewind();
    playHead.recalculate();
    // Has to follow both the new trigger mode and the recalculation, because the length is
    // computed from the two.
    updateTriggerLength();
}

std::unique_ptr<juce::XmlElement> Transport::createXml (const juce::String& tagName) const
{
    const auto& schema = PatchSchema::transport();
    PatchSchema::Values values (schema);
    // The play head contributes its five values; the four below belong to the transport and
    // complete the same set before it is written.
    playHead.writeValues (values);
    values.set (schema.triggerMode, getTriggerMode());
    values.set (schema.followHost, followHost.load());
    values.set (schema.lokey, lokey.load());
    values.set (schema.hikey, hikey.load());

    auto element = std::make_unique<juce::XmlElement> (tagName);
    PatchSchema::write (values, *element);
    return element;
}

void Transport::restoreFromXml (const juce::XmlElement& element)
{
    const auto& schema = PatchSchema::transport();
    // The element is parsed before the lock is taken, so a block waits only for the values to be
    // copied.
    const auto values = PatchSchema::read (schema, element);

    changeClock ([&]
                 {
                     lokey.store (values.get (schema.lokey));
                     hikey.store (values.get (schema.hikey));
                     // Stops the clock and clears its flags, which readValues alone would leave as
                     // they were.
                     playHead.resetPosition();
                     playHead.readValues (values);
                     referenceBpm = sanitiseTempo (values.get (schema.bpm), defaultTempo);

                     // A mode the element lacks or this engine does not know
                     // leaves the one in use.
                     const auto mode = values.get (schema.triggerMode);
                     if (values.isGiven (schema.triggerMode) && juce::isPositiveAndBelow (mode, numTriggerModes))
                         triggerMode.store (mode);

                     const auto follow = values.get (schema.followHost);
                     if (values.isGiven (schema.followHost) && follow >= followHostNever && follow <= followHostAlways)
                         followHost.store (follow);

                     updateTriggerLength();
                     releaseCounter = 0; });
}

//==============================================================================
void Transport::setTempo (double bpm)
{
    // Leaves before changeClock, so an ignored tempo takes no lock and sends no message.
    if (! std::isfinite (bpm))
        return;

    changeClock ([&]
                 {
                     playHead.position.setBpm (clampTempo (bpm));
                     playHead.recalculate();
                     updateTriggerLength(); });
}

void Transport::setTimeSigNumerator (int numerator)
{
    changeClock ([&]
                 {
                     auto signature = playHead.getTimeSignature();
                     signature.numerator = clampNumerator (numerator);
                     playHead.position.setTimeSignature (signature);
                     // No recalculation is needed: the derived rates use the tempo, denominator
                     // and beat division but not the numerator. The length of a bar does depend on
                     // it, and so does the trigger length.
                     updateTriggerLength(); });
}

void Transport::setTimeSigDenominator (int denominator)
{
    changeClock ([&]
                 {
                     auto signature = playHead.getTimeSignature();
                     signature.denominator = clampDenominator (denominator);
                     playHead.position.setTimeSignature (signature);
                     // With a denominator of 0 or below this resets the whole record, so the tempo
                     // returns to 120 bpm and the clock stops and rewinds.
                     playHead.recalculate();
                     updateTriggerLength(); });
}

void Transport::setBeatDivision (int division)
{
    changeClock ([&]
                 { playHead.setBeatDivision (division); });
}

void Transport::setLoopBarCount (int bars)
{
    changeClock ([&]
                 { playHead.setLoopBarCount (bars); });
}

void Transport::setTriggerMode (int mode)
{
    // An unknown mode is refused, not clamped, and choosing the mode already in use changes
    // nothing, restarts no count and sends no message.
    if (! juce::isPositiveAndBelow (mode, numTriggerModes) || mode == getTriggerMode())
        return;

    changeClock ([&]
                 {
                     triggerMode.store (mode);
                     releaseCounter = 0;
                     updateTriggerLength(); });
}

void Transport::setPlaying (bool shouldPlay)
{
    changeClock ([&]
                 {
                     // The count starts again so that samples from before this call do not weigh
                     // in the stop rule.
                     releaseCounter = 0;
                     playHead.transportPlay (shouldPlay); });
}

void Transport::setKeyRange (int lowKey, int highKey)
{
    // The two ends are clamped separately and not put in order. A low key above the high one makes
    // a range that no note falls into, so no note triggers the clock.
    lokey.store (juce::jlimit (0, 127, lowKey));
    hikey.store (juce::jlimit (0, 127, highKey));
    sendChangeMessage();
}

void Transport::updateTriggerLength() noexcept
{
    // Indexed by trigger mode: the number of bars for the four bar modes, and 0 for the others,
    // which have no length to complete.
    static constexpr int multipliers[] = {0, 0, 0, 0, 0, 1, 2, 4, 8};
    const auto mode = getTriggerMode();
    const auto multiplier = juce::isPositiveAndBelow (mode, numTriggerModes) ? multipliers[mode] : 0;
    const auto beatsPerSample = playHead.beatsPerSecond * playHead.secondsPerSample;

    if (multiplier == 0 || ! (beatsPerSample > 0.0))
    {
        triggerLength.store (0, std::memory_order_relaxed);
        return;
    }

    // In 4/4 at 120 bpm and 44100 Hz a bar is 4 / (2 / 44100) = 88200 samples, so triggerTwoBars
    // gives 176400.
    const auto samplesPerBar = saturatingInt (playHead.getTimeSignature().numerator / beatsPerSample);
    // Multiplied as double so that the product can pass the int range before it is held. At 1 bpm
    // in 128/1 and 44100 Hz a bar is about 1.35 billion samples, and eight of them no longer fit.
    triggerLength.store (saturatingInt ((double) multiplier * samplesPerBar), std::memory_order_relaxed);
}

//==============================================================================
// The trigger logic and the clock. Audio thread (or, with no device running
// in the standalone program, the holder of the transport's lock): no
// allocation, no locks; the key sets are bit sets of 16 channels.

void Transport::handleMidiForTrigger (const juce::uint8* data, int numBytes) noexcept
{
    // Notes and controllers are three bytes long; leaving here for other lengths makes the reads
    // of the second and third byte below valid.
    if (! MidiBytes::isWellFormed (data, numBytes) || numBytes != 3)
        return;

    const auto type = data[0] & 0xf0;
    auto& tracker = noteTrackers[(size_t) (data[0] & 0x0f)];

    if (type == 0xb0)
    {
        // Controller 64 is the sustain pedal, down from a value of 64 upwards.
        if (data[1] != 64)
            return;

        releaseCounter = 0;
        // Remembers how far into its bar the latest note or pedal message came, from which
        // applyStopRule works out where a bar mode ends.
        triggerOffset = playHead.getSamplesSinceBarStart();

        if (data[2] >= 64)
        {
            tracker.setPedalDown (true);
        }
        else
        {
            tracker.setPedalDown (false);
            tracker.releaseSustainedNotes();
        }

        return;
    }

    // By the MIDI standard a note-on with velocity 0 is a note-off.
    if (type == 0x80 || (type == 0x90 && data[2] == 0))
    {
        releaseCounter = 0;
        triggerOffset = playHead.getSamplesSinceBarStart();
        tracker.noteOff (data[1]);
        return;
    }

    if (type == 0x90)
    {
        releaseCounter = 0;
        // Has to be set before noteOnForTrigger, which may start or stop the clock and put the
        // offset back to 0.
        triggerOffset = playHead.getSamplesSinceBarStart();
        noteOnForTrigger (data[0] & 0x0f, data[1]);
    }
}

void Transport::noteOnForTrigger (int channel, int note) noexcept
{
    const auto lo = lokey.load (std::memory_order_relaxed);
    const auto hi = hikey.load (std::memory_order_relaxed);

    // Whether something was held is decided before this note counts.
    const auto held = anyPedalDown (noteTrackers) ? anySustainedInRangeOnAnyChannel (noteTrackers, lo, hi)
                                                  : anyKeyDownInRangeOnAnyChannel (noteTrackers, lo, hi);

    // Notes outside the trigger range are tracked as well, because the stop rule waits for keys of
    // the whole keyboard.
    noteTrackers[(size_t) channel].noteOn (note);

    if (note < lo || note > hi)
        return;

    const auto playing = playHead.isPlaying();

    switch (getTriggerMode())
    {
        // The first note starts the clock where it stands. No rewind is needed after a stop by
        // applyStopRule, which has already rewound it.
        case midiQuickStop:
            if (! held && ! playing)
                startClock();
            break;

        // Each note in the range sends the clock back to the top, whether or not it was already
        // playing.
        case midiRestart:
            if (! playing)
                startClock();
            playHead.transportRewind();
            break;

        // Starts from the top on the first note only. The stop rule passes over this mode, so
        // releasing the keys does not end it.
        case midiManualStop:
            if (! held && ! playing)
            {
                playHead.transportRewind();
                startClock();
            }
            break;

        // Each note in the range toggles the clock, even while other keys are held.
        case midiLatch:
            if (playing)
            {
                stopClock();
            }
            else
            {
                playHead.transportRewind();
                startClock();
            }
            break;

        case triggerOneBar:
        case triggerTwoBars:
        case triggerFourBars:
        case triggerEightBars:
            // On a playing clock this does not move the position; it only restarts the count and
            // the offset for the stop rule.
            startClock();
            break;

        case manualStartStop:
        default:
            break;
    }
}

void Transport::startClock() noexcept
{
    releaseCounter = 0;
    triggerOffset = 0;
    playHead.transportPlay (true);
}

void Transport::stopClock() noexcept
{
    releaseCounter = 0;
    triggerOffset = 0;
    playHead.transportPlay (false);
}

void Transport::handleQueuedTriggerMessages() noexcept
{
    TriggerMessage message;

    // Bounded by the queue's capacity, so that a thread which keeps pushing cannot hold the audio
    // thread in this loop.
    for (auto remaining = triggerQueue.getCapacity(); remaining > 0 && triggerQueue.pop (message); --remaining)
        handleMidiForTrigger (message.bytes, message.size);
}

void Transport::advanceClock (int numSamples) noexcept
{
    playHead.advance (numSamples);
    releaseCounter += juce::jmax (0, numSamples);
    // Comes after the clock has moved and the block has been counted, so a stop takes effect at
    // the end of a block and its rewind is not advanced over.
    applyStopRule();
    changeNotice.raise();
}

void Transport::applyStopRule() noexcept
{
    const auto mode = getTriggerMode();

    // Only midiQuickStop and the four bar modes stop by themselves; the other modes leave here.
    if (mode != midiQuickStop && mode < triggerOneBar)
        return;

    if (! playHead.isPlaying() && ! playHead.position.getIsLooping())
        return;

    // Looks at all 128 keys, not just the trigger range: a held key outside the range cannot start
    // the clock, but it does keep it running.
    if (anyPedalDown (noteTrackers) || anyKeyDownInRangeOnAnyChannel (noteTrackers, 0, 127))
        return;

    // Signed: an offset beyond the trigger length (a note at the very end of
    // a bar, rounded up) gives a negative limit and stops the clock now,
    // where an unsigned comparison would wrap and never stop it.
    const auto length = (juce::int64) triggerLength.load (std::memory_order_relaxed);
    // The samples left from the last message to the end of the triggered bars. With a bar of 88200
    // samples and a key released 22050 into it, triggerOneBar leaves 66150, which ends on the bar
    // line. For midiQuickStop the limit is 0, so the first block that ends with nothing held stops
    // the clock.
    const auto limit = length != 0 ? length - triggerOffset : (juce::int64) 0;

    if (releaseCounter > limit)
    {
        releaseCounter = 0;
        triggerOffset = 0;
        playHead.transportPlay (false);
        playHead.transportRewind();
    }
}

void Transport::syncFromHost (const juce::AudioPlayHead::PositionInfo& host, bool copyPosition) noexcept
{
    const auto hostBpm = host.getBpm().orFallback (defaultTempo);
    const auto hostSignature = host.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature{});

    // A host that reports no usable tempo or metre leaves ours as it is.
    const auto usable = std::isfinite (hostBpm) && hostBpm > 0.0 && isUsableSignature (hostSignature);

    // Compared first so that an unchanged host tempo and signature cost no recalculation.
    if (usable && (hostBpm != playHead.getBpm() || hostSignature != playHead.getTimeSignature()))
    {
        playHead.position.setBpm (clampTempo (hostBpm));
        playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{clampNumerator (hostSignature.numerator),
                                                                               clampDenominator (hostSignature.denominator)});
        playHead.recalculate();
        updateTriggerLength();
    }

    if (copyPosition)
    {
        // Read before the host's record replaces the whole of ours, including the play and loop
        // flags.
        const auto keepBpm = playHead.getBpm();
        const auto keepSignature = playHead.getTimeSignature();
        playHead.position = host;

        // The plug-ins must never be left without a tempo or a metre.
        if (! usable)
        {
            playHead.position.setBpm (keepBpm);
            playHead.position.setTimeSignature (keepSignature);
        }
    }

    changeNotice.raise();
}

void Transport::followHostPlayState (bool hostPlaying) noexcept
{
    releaseCounter = 0;
    triggerOffset = 0;
    // Changes the play state only; the position stays where it is.
    playHead.transportPlay (hostPlaying);
}

//==============================================================================
void Transport::queueMidiForTrigger (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    // Only notes and the sustain pedal matter here, all three bytes long.
    if (size != 3 || ! MidiBytes::isWellFormed (data, size))
        return;

    const TriggerMessage queued{{data[0], data[1], data[2]}, (juce::uint8) size};

    auto queueForAudioThread = [this, &queued]
    {
        if (! triggerQueue.push (queued))
            droppedTriggerMessages.fetch_add (1, std::memory_order_relaxed);
    };

    // A plug-in instance is rendered by its host and has no device here, so its messages are
    // queued whatever the device flag says.
    if (isPlugin || isDeviceRunning())
    {
        queueForAudioThread();
        return;
    }

    // No block runs, so this thread stands in for the audio thread; the
    // locks keep a device start and the setters out meanwhile.
    const juce::ScopedLock transportLock (lock);
    // Taken after the transport's lock, in the same order as the block run; the opposite order
    // could deadlock the two threads.
    const juce::ScopedLock callbackLock (owner.getCallbackLock());

    // Asked again because a device may have started while this thread waited for the lock, and
    // then the audio thread owns the trigger state.
    if (isDeviceRunning())
    {
        queueForAudioThread();
        return;
    }

    // Messages still queued from an earlier device run are older, so they are handled before this
    // one to keep the order.
    handleQueuedTriggerMessages();
    handleMidiForTrigger (queued.bytes, queued.size);
    // advanceClock, which raises the notice after a block, does not run here.
    changeNotice.raise();
}

void Transport::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    injectMidiMessage (source != nullptr ? source->getName() : juce::String(), message);
}

void Transport::injectMidiMessage (const juce::String& sourceName, const juce::MidiMessage& message)
{
    if (! MidiBytes::isWellFormed (message))
        return;

    // A copy, since the controller mappings may rewrite the message; that is why its bytes are
    // checked again afterwards.
    auto mapped = message;

    if (host.applyMidiControllerMappings (sourceName, mapped) || ! MidiBytes::isWellFormed (mapped))
        return;

    // A full queue counts what it refuses.
    if (isDeviceRunning())
        blockMidi.push (mapped);

    // Reached with or without a device, so notes can start and stop the clock even when there is
    // no block to play them.
    queueMidiForTrigger (mapped);
}

//==============================================================================
// The device side (standalone program).

void Transport::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto rate = device->getCurrentSampleRate();
    const auto block = device->getCurrentBufferSizeSamples();
    const auto activeOutputMask = device->getActiveOutputChannels();

    const juce::ScopedLock sl (lock);

    playHead.setSampleRate (rate);
    deviceSampleRate = rate;
    deviceBlockSize = block;
    activeInputs = device->getActiveInputChannels().countNumberOfSetBits();
    activeOutputs = activeOutputMask.countNumberOfSetBits();
    // What a stopped device's last block did not take belongs to that run,
    // whose notes the processor's release ended; no block takes while the
    // device is not running.
    blockMidi.clear();

    // Resources of an earlier run are released before the bus layout changes, and the processor is
    // prepared again for the new layout further down.
    owner.releaseResources();

    if (owner.getBusCount (false) > 0)
    {
        // The processor refuses every layout but stereo, so a device without
        // two outputs leaves it stereo and the second channel goes nowhere.
        auto layout = owner.getBusesLayout();
        layout.inputBuses.clear();
        layout.outputBuses.getReference (0) = activeOutputMask[0] ? (activeOutputMask[1] ? juce::AudioChannelSet::stereo()
                                                                                         : juce::AudioChannelSet::mono())
                                                                  : juce::AudioChannelSet::disabled();
        owner.setBusesLayout (layout);
    }

    const auto processorChannels = juce::jmax (owner.getTotalNumInputChannels(), owner.getTotalNumOutputChannels());
    // Sized for the larger of the device's and the processor's channel counts. The block run
    // checks that the processor's channels plus 2 still fit, in case the processor has gained
    // channels since.
    numChannelPointers = juce::jmax (activeInputs, activeOutputs, processorChannels) + 2;
    channelPointers.calloc ((size_t) numChannelPointers);
    workBuffer.setSize (juce::jmax (1, processorChannels), juce::jmax (1, block));

    owner.setRateAndBufferSizeDetails (rate, block);
    owner.prepareToPlay (rate, block);

    // Set last, and with release ordering, so a thread that sees the flag also sees the rate,
    // buffers and prepared processor written before it.
    deviceRunning.store (true, std::memory_order_release);
}

void Transport::audioDeviceStopped()
{
    const juce::ScopedLock sl (lock);

    // Cleared under the lock, so no block is being rendered while the resources are released, and
    // a later callback sees the flag and gives silence.
    deviceRunning.store (false, std::memory_order_release);
    deviceSampleRate = 0.0;
    deviceBlockSize = 0;
    owner.releaseResources();
    workBuffer.setSize (1, 1);
}

// The block run. Audio thread: no allocation (unless the device hands over
// a larger block than it announced, which grows the work buffer once), no
// file access; the transport's lock and the callback lock are held for the
// block, and only the setters and device changes ever contend for them (MIDI
// from other threads comes through a queue that takes no lock here).
void Transport::audioDeviceIOCallbackWithContext (const float* const* inputs,
                                                  int numInputs,
                                                  float* const* outputs,
                                                  int numOutputs,
                                                  int numSamples,
                                                  const juce::AudioIODeviceCallbackContext&)
{
    incomingMidi.clear();

    const juce::ScopedLock transportLock (lock);
    const juce::ScopedLock callbackLock (owner.getCallbackLock());

    // The queue is given the device rate and the current time in seconds, from which each message
    // gets its place in the block.
    if (isDeviceRunning() && numSamples > 0)
        blockMidi.takeInto (incomingMidi, numSamples, deviceSampleRate, juce::Time::getMillisecondCounterHiRes() * 0.001);

    // Runs before the early returns below, so queued notes still act on the clock when nothing is
    // rendered.
    handleQueuedTriggerMessages();

    // The processor's channels as the framework's processor player lays them
    // out: device outputs where there are any, work channels beyond them,
    // each holding the matching device input or silence. Device outputs the
    // processor does not write stay silent.
    const auto processorInputs = owner.getTotalNumInputChannels();
    const auto processorChannels = juce::jmax (processorInputs, owner.getTotalNumOutputChannels());

    for (int channel = processorChannels; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    // Without a running device, enough channel pointers or any samples, the processor's outputs
    // are silenced as well and the clock does not move.
    if (! isDeviceRunning() || channelPointers == nullptr || processorChannels + 2 > numChannelPointers || numSamples <= 0)
    {
        for (int channel = 0; channel < juce::jmin (processorChannels, numOutputs); ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], juce::jmax (0, numSamples));

        return;
    }

    // The buffer grows but is not shrunk here. Its old contents need not be kept, since each
    // channel in use is filled below.
    if (workBuffer.getNumChannels() < processorChannels || workBuffer.getNumSamples() < numSamples)
        workBuffer.setSize (juce::jmax (processorChannels, workBuffer.getNumChannels()), numSamples, false, false, true);

    for (int channel = 0; channel < processorChannels; ++channel)
    {
        // The processor works in place: it finds its input in the same memory it writes its output
        // to. A missing or null device output gets a work channel instead, so each pointer is
        // valid.
        auto* destination = channel < numOutputs && outputs[channel] != nullptr ? outputs[channel] : workBuffer.getWritePointer (channel);
        channelPointers[channel] = destination;

        if (channel < processorInputs && channel < numInputs && inputs[channel] != nullptr)
            juce::FloatVectorOperations::copy (destination, inputs[channel], numSamples);
        else
            juce::FloatVectorOperations::clear (destination, numSamples);
    }

    // Refers to the channels chosen above without copying, so what the processor writes is already
    // in the device's outputs.
    juce::AudioBuffer<float> buffer (channelPointers.get(), processorChannels, numSamples);

    if (owner.isSuspended())
    {
        // A suspended processor is not called, so the input copied into the outputs has to be
        // cleared or it would be heard. The clock still moves on.
        for (int channel = 0; channel < juce::jmin (processorChannels, numOutputs); ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        advanceClock (numSamples);
        return;
    }

    // The MIDI buffer goes in with the block's input and comes back with whatever the processor
    // leaves in it, which is what may be sent out below.
    owner.processBlock (buffer, incomingMidi);

    // Only a processor that makes MIDI has any to send.
    if (auto* output = midiOutput.load (std::memory_order_acquire); output != nullptr && owner.producesMidi() && ! incomingMidi.isEmpty())
    {
        outgoingMidi.clear();
        // Copies only the events whose positions lie inside this block.
        outgoingMidi.addEvents (incomingMidi, 0, numSamples, 0);
        output->sendBlockOfMessagesNow (outgoingMidi);
    }

    incomingMidi.clear();
    // Comes after rendering, so that plug-ins see the position of the block's first sample and not
    // of the next block.
    advanceClock (numSamples);
}
