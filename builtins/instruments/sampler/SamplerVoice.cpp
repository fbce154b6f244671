/*
 * Plays one sampler note: a start sets position, step and envelopes, a control tick then works out
 * gain, pitch and cutoff for the coming chunk, and the reading methods add that chunk to the
 * output. Each chunk needs its prepToGetSamples first, because beginReading ramps from
 * previousGain to currentGain and uses the pitchRatio left there. A stolen voice keeps its old
 * note and sample while the fade runs; the waiting note sits in the pending fields until the tick
 * in which the fade segment ends. Finished voices are not freed here: prepToGetSamples and
 * getSamples return true, and the caller must call stop.
 */
#include "builtins/instruments/sampler/SamplerVoice.h"

#include <cmath>

namespace SamplerCore
{
// During a fade only the pending fields change, so noteNumber and noteGain still describe the
// sounding note. A legato start ignores gain, which keeps the level of the note that began the
// phrase.
void VoiceBase::start (std::uint32_t counter, int note, float gain, bool newNote, bool fadeFirst) noexcept
{
    eventCounter = counter;

    if (fadeFirst)
    {
        pendingNote = note;
        releaseWhenBegun = false;

        if (newNote)
            pendingGain = gain;
    }
    else
    {
        noteNumber = note;

        if (newNote)
            noteGain = gain;
    }
}

void VoiceBase::stop (std::uint32_t counter) noexcept
{
    eventCounter = counter;
    noteNumber = -1;
    pendingNote = -1;
    releaseWhenBegun = false;
}

void VoiceBase::init (double newSampleRate, const SamplerVoiceConfig* config, const SamplerModulation* mod) noexcept
{
    sampleRate = newSampleRate;
    parameters = config;
    modulation = mod;
    eventCounter = 0;
    noteNumber = -1;
}

//==============================================================================
SamplerVoice::SamplerVoice() = default;

// The envelopes keep pointers into config, so it must outlive the voice. Their parameters are set
// before init, which builds the segments from them.
void SamplerVoice::init (double newSampleRate, const SamplerVoiceConfig* config, const SamplerModulation* mod, juce::Random* randomSource) noexcept
{
    VoiceBase::init (newSampleRate, config, mod);
    random = randomSource;
    filterLeft.init (newSampleRate);
    filterRight.init (newSampleRate);
    ampEnvelope.setParameters (&config->ampEnvelope);
    filterEnvelope.setParameters (&config->filterEnvelope);
    ampEnvelope.init();
    filterEnvelope.init();
    glideTargetNote = glideCurrentNote;
    glideCountdown = 0;
    glideLength = 0;
    currentGain = previousGain = 0.0f;
}

// Takes one of three paths: a steal fade that only records the waiting note, a fresh note that
// resets position, pitch and envelopes, or a legato change that leaves position and envelopes
// running. Without a sample nothing changes, so a free voice stays free.
void SamplerVoice::start (std::uint32_t counter, int note, float gain, bool newNote, bool fadeFirst) noexcept
{
    if (sample == nullptr)
        return;

    if (fadeFirst)
    {
        // A second steal during a fade replaces the waiting note, which then never begins.
        // Clearing releaseWhenBegun keeps the replaced note's key-up from cutting the new one
        // short.
        pendingGain = gain;
        pendingNote = note;
        releaseWhenBegun = false;
        eventCounter = counter;
        ampEnvelope.startFade();
        return;
    }

    eventCounter = counter;
    noteNumber = note;
    pendingNote = -1;
    releaseWhenBegun = false;
    const auto& config = *parameters;

    if (newNote)
    {
        noteGain = gain;

        const auto startPoint = (double) sample->startPoint;
        const auto endPoint = (double) sample->endPoint;
        // With points 0 and 1001, sampleStart 0.5 and sampleStartVar 1, offset is 999 * 0.5 =
        // 499.5 and spread lies within +-249.75, so a forward note begins between 249.75 and
        // 749.25.
        const auto offset = (endPoint - 2.0 - startPoint) * config.sampleStart;
        auto spread = 0.0;

        if (config.sampleStartVar != 0.0f && random != nullptr)
        {
            const auto r = random->nextInt (32768) / 32767.0;
            spread = (r - 0.5) * config.sampleStartVar * (endPoint - 2.0 - offset);
        }

        // The limit is on the side playback starts from: a negative spread larger than the offset
        // would otherwise put the first read outside the playable span.
        position = config.reverse ? juce::jmin (endPoint, endPoint - offset - spread)
                                  : juce::jmax (startPoint, startPoint + offset + spread);
        // The ratio and the semitones it was made from are reset as a pair, since the control tick
        // recomputes the ratio only when the semitones differ.
        pitchRatio = 1.0;
        pitchSemitones = 0.0f;
        glideCountdown = 0;
        loopActive = sample->isLooping;
        glideCurrentNote = glideTargetNote = (float) note;
    }
    else
    {
        const auto interval = std::abs (glideCurrentNote - (float) note);
        // The length is in control ticks, hence the 0.125 for 8 samples per tick. At 48000 Hz, an
        // octave at 0.5 s per octave takes 6000 * 0.5 = 3000 ticks of 0.004 semitones. The
        // interval is measured from the current pitch, so a glide interrupted halfway goes on from
        // where it is.
        glideLength = (int) std::floor (sampleRate * 0.125 * interval / 12.0 * modulation->glideSecPerOctave);
        glideTargetNote = glideCurrentNote;
        glideCountdown = 0;

        if ((float) note != glideCurrentNote)
        {
            glideTargetNote = (float) note;

            if (glideLength > 0)
            {
                glideCountdown = glideLength;
                glideStep = ((float) note - glideCurrentNote) / (float) glideLength;
            }
            else
            {
                glideCurrentNote = (float) note;
            }
        }
    }

    const auto noteHz = noteToFrequency ((float) note);
    // The step is computed for the new note at once, even in a glide. Going from 60 to 72 doubles
    // it, while the tick's offset of 60 - 72 = -12 semitones halves it again, so the pitch does
    // not jump.
    increment = (double) sample->sampleRate / sampleRate;

    // From here on the sign of increment alone tells the reading and loop code the direction.
    if (config.reverse)
        increment = -increment;

    if (! config.unpitched)
        increment *= (double) noteHz / (double) sample->noteFrequency;

    // One period of the note, in ticks, added to the release so that a short
    // release ends on a whole cycle of a low note.
    const auto extraReleaseTicks = (int) juce::jmin (1.0e9, sampleRate / ((double) noteHz * 8.0));

    if (newNote)
    {
        // The refresh comes before the segment is entered, so the attack runs with the current
        // times. Both gains at 0 make the first chunk ramp up from silence.
        ampEnvelope.refresh (extraReleaseTicks);
        ampEnvelope.startAttack();
        previousGain = currentGain = 0.0f;
        filterEnvelope.refresh (extraReleaseTicks);
        filterEnvelope.startAttack();
    }

    filterLeft.setSampleRate (sampleRate);
    filterRight.setSampleRate (sampleRate);
    // The factor is 1 at 261.62555 Hz. With an exponent of 0.6, an octave higher gives 2^0.6,
    // about 1.52; an exponent of 0 turns key tracking off.
    keyTrackFactor = std::pow (noteHz / 261.62555f, config.filterKeyTrack);
}

// noteNumber stays set, so the voice goes on sounding until its amplitude envelope is idle. The
// new eventCounter makes its age count from the release.
void SamplerVoice::release (std::uint32_t counter) noexcept
{
    eventCounter = counter;
    ampEnvelope.startRelease();
    filterEnvelope.startRelease();
}

void SamplerVoice::stop (std::uint32_t counter) noexcept
{
    VoiceBase::stop (counter);
    ampEnvelope.reset();
    filterEnvelope.reset();
}

bool SamplerVoice::prepToGetSamples() noexcept
{
    // Tested before the envelope steps, so the tick that reaches idle is still rendered and its
    // gain ramp completes.
    if (ampEnvelope.currentSegment() == SamplerEnvelope::idle)
        return true;

    const auto& mod = *modulation;
    previousGain = currentGain;

    if (ampEnvelope.currentSegment() == SamplerEnvelope::fade)
    {
        const auto e = ampEnvelope.next();
        currentGain = mod.masterLevel * 0.67f * noteGain * e;

        if (ampEnvelope.currentSegment() != SamplerEnvelope::fade)
        {
            // The stolen note has faded out: the waiting one begins, silent
            // for this tick.
            sample = pendingSample;
            // The pending fields are copied and cleared first because start overwrites them. If
            // the waiting sample is null, start returns early and getSamples then reports the
            // voice as ended.
            const auto note = pendingNote;
            const auto releaseNow = releaseWhenBegun;
            pendingNote = -1;
            releaseWhenBegun = false;
            start (eventCounter, note, pendingGain, true, false);

            if (releaseNow)
                release (eventCounter);
        }
    }
    else
    {
        const auto e = ampEnvelope.next();
        currentGain = mod.masterLevel * 0.67f * noteGain * e;
    }

    if (glideCountdown > 0)
    {
        --glideCountdown;
        // The last step takes the target itself, so rounding errors summed over the glide leave no
        // detuning.
        glideCurrentNote = glideCountdown > 0 ? glideCurrentNote + glideStep : glideTargetNote;
    }

    // The same offset as the last tick's (no glide, no bend moving) gives the
    // same ratio.
    if (const auto semitones = glideCurrentNote - (float) noteNumber + mod.pitchOffset; semitones != pitchSemitones)
    {
        pitchSemitones = semitones;
        pitchRatio = std::exp2 ((double) semitones / 12.0);
    }

    // Stepped even with the filter off, so the envelope keeps time if the filter is switched on
    // during the note.
    const auto f = filterEnvelope.next();

    if (filterLeft.getType() != MultiStageFilter::off)
    {
        const auto base = (f * filterEnvelopeScale * mod.filterEnvAmount + 1.0f + mod.filterCutoff) * keyTrackFactor;
        const auto m = juce::jlimit (-1.0f, 1.0f, velocity * mod.filterVelocityCutoff + mod.mwCutoff + mod.lfoCutoff);
        // The cubic gives fine control around 0 and reaches 20000 Hz at m = 1 and 0 at m = -1.
        // With base 1000, m = 0.5 gives 1000 + 0.125 * 19000 = 3375 and m = -0.5 gives 1000 - 875
        // = 125.
        const auto cutoff = m >= 0.0f ? base + m * m * m * (20000.0f - base)
                                      : base + ((m + 1.0f) * (m + 1.0f) * (m + 1.0f) - 1.0f) * base;

        filterLeft.setCutoff (cutoff, mod.filterQ);
        filterRight.copyCoefficientsFrom (filterLeft);
        filterLeft.clearStatesIfUnstable();
        filterRight.clearStatesIfUnstable();
    }

    return false;
}

// The loop end frame belongs to the loop, hence the + 1: for a loop of 100 to 199 the length is
// 100, and 200.25 becomes 100.25. Only the edge in the playing direction is tested, so the part
// before the loop, or after it when reversed, plays through once.
double SamplerVoice::wrapIntoLoop (double position) const noexcept
{
    const auto loopStart = (double) sample->loopStartPoint;
    const auto loopEnd = (double) sample->loopEndPoint;
    const auto loopLength = loopEnd - loopStart + 1.0;

    if (increment >= 0.0)
    {
        if (position >= loopEnd + 1.0)
        {
            position -= loopLength;

            // A step longer than the loop (a high note on a short loop).
            if (position >= loopEnd + 1.0)
                position = loopStart + std::fmod (position - loopStart, loopLength);
        }
    }
    else if (position < loopStart)
    {
        position += loopLength;

        if (position < loopStart)
        {
            position = loopStart + loopLength - std::fmod (loopStart - position, loopLength);

            // An exact multiple of the length lands one past the end: -200 in a loop of 100 to 199
            // gives 200, which becomes 100.
            if (position >= loopEnd + 1.0)
                position -= loopLength;
        }
    }

    return position;
}

SamplerVoice::Reading SamplerVoice::beginReading (int n) const noexcept
{
    // The values follow the order of Reading's fields. n must be above 0, as the gain change is
    // spread over it.
    return {*sample,
            previousGain,
            (currentGain - previousGain) / (float) n,
            modulation->ampModulation,
            position,
            increment * pitchRatio,
            increment < 0.0,
            ! loopActive,
            sample->isLooping && loopActive,
            (double) sample->endPoint + 1.0,
            (double) sample->startPoint - 1.0,
            (double) sample->loopEndPoint + 1.0,
            (double) sample->loopStartPoint,
            false};
}

int SamplerVoice::Reading::next (const SamplerVoice& voice, int count, float* l, float* r) noexcept
{
    // Where the chunk reads and at what gain, then the reads: the steps and
    // the reads are each cheaper without the other in between (and the
    // filter's chains without both).
    double positions[chunk];
    float gains[chunk];
    auto read = 0;

    // The position in a local, which the compiler keeps in a register: the
    // steps are one chain through all of a voice's samples.
    auto position = at;
    auto g = gain;

    for (; read < count; ++read)
    {
        // Tested before the read, so the returned count leaves out the position past the end.
        if (checkEnd && (backwards ? position <= startLimit : position >= endLimit))
        {
            ended = true;
            break;
        }

        positions[read] = position;
        gains[read] = g * ampModulation;
        position += step;

        // Wrapping right after the step means the position stored for the next chunk is already
        // inside the loop.
        if (wrap && (backwards ? position < loopStart : position >= pastLoopEnd))
            position = voice.wrapIntoLoop (position);

        g += gainStep;
    }

    at = position;
    gain = g;
    sample.interpChunk (positions, gains, l, r, read);
    return read;
}

void SamplerVoice::addChunk (const float* l, const float* r, int count, float* left, float* right) const noexcept
{
    // The filter's output gains are applied here: one pass over the chunk
    // fewer, the same products and sums.
    if (filterLeft.getType() != MultiStageFilter::off)
    {
        const auto leftGain = filterLeft.outputGain, rightGain = filterRight.outputGain;

        for (int i = 0; i < count; ++i)
        {
            left[i] += l[i] * leftGain;
            right[i] += r[i] * rightGain;
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            left[i] += l[i];
            right[i] += r[i];
        }
    }
}

bool SamplerVoice::getSamples (int n, float* left, float* right) noexcept
{
    if (sample == nullptr)
        return true;

    auto reading = beginReading (n);
    float l[chunk], r[chunk];

    // A short read happens only when ended is set, so the loop cannot stall. Samples read before
    // the end are still added.
    for (int done = 0; done < n && ! reading.ended;)
    {
        const auto read = reading.next (*this, juce::jmin (chunk, n - done), l, r);
        MultiStageFilter::processPairBeforeGain (filterLeft, filterRight, l, r, read);
        addChunk (l, r, read, left + done, right + done);
        done += read;
    }

    position = reading.at;
    return reading.ended;
}

void SamplerVoice::getSamplesWith (VoiceBase& next, int n, float* left, float* right, bool ended[2]) noexcept
{
    auto* other = next.asSamplerVoice();

    // The local arrays hold one chunk, so a larger n takes the one-after-the-other path, as do a
    // missing sample and filters that cannot run together.
    if (other == nullptr || n > chunk || sample == nullptr || other->sample == nullptr
        || ! MultiStageFilter::canRunTogether (filterLeft, other->filterLeft))
    {
        VoiceBase::getSamplesWith (next, n, left, right, ended);
        return;
    }

    auto first = beginReading (n), second = other->beginReading (n);
    float l1[chunk], r1[chunk], l2[chunk], r2[chunk];
    const auto read1 = first.next (*this, n, l1, r1);
    const auto read2 = second.next (*other, n, l2, r2);

    // A voice that ended within the chunk has fewer samples: each alone.
    if (read1 == read2)
    {
        MultiStageFilter::processTwoPairsBeforeGain (filterLeft, filterRight, l1, r1, other->filterLeft, other->filterRight, l2, r2, read1);
    }
    else
    {
        MultiStageFilter::processPairBeforeGain (filterLeft, filterRight, l1, r1, read1);
        MultiStageFilter::processPairBeforeGain (other->filterLeft, other->filterRight, l2, r2, read2);
    }

    // This voice is added before the other, as in the separate path, so the floating-point sums
    // come out the same.
    addChunk (l1, r1, read1, left, right);
    other->addChunk (l2, r2, read2, left, right);
    position = first.at;
    other->position = second.at;
    ended[0] = first.ended;
    ended[1] = second.ended;
}
} // namespace SamplerCore
