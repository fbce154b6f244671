#include "builtins/instruments/soundfont/SfontSynth.h"

#include <cmath>
#include <limits>

namespace sfont
{
//==============================================================================
// EG. Audio thread: no allocation, no lock.

namespace
{
// The single-precision 0.01 s of both releases, so 44.1 kHz gives 440 frames.
constexpr float shortRelease = 0.01f;

// ln(1e-4): an exponential segment falls by 80 dB over its frame count.
constexpr float exponentialFall = -9.226f;
} // namespace

int EG::framesFor (float seconds) const noexcept
{
    const auto frames = (double) seconds * sampleRate;

    if (! (frames > 0.0))
        return 0;

    return frames >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) frames;
}

void EG::startNote (const EnvelopeSettings& newSettings, float velocity, double rate, const EnvelopeSettings* velocityAmounts) noexcept
{
    settings = newSettings;

    if (velocityAmounts != nullptr)
    {
        settings.delay += velocity * velocityAmounts->delay;
        settings.attack += velocity * velocityAmounts->attack;
        settings.hold += velocity * velocityAmounts->hold;
        settings.decay += velocity * velocityAmounts->decay;
        settings.sustain = juce::jlimit (0.0f, 100.0f, settings.sustain + velocity * velocityAmounts->sustain);
        settings.release += velocity * velocityAmounts->release;
    }

    sampleRate = rate;
    startDelay();
}

void EG::nextSegment() noexcept
{
    switch (segment)
    {
        case delay:
            startAttack();
            break;
        case attack:
            startHold();
            break;
        case hold:
            startDecay();
            break;
        case decay:
            startSustain();
            break;
        case sustain:
            break;
        case release:
        case done:
        default:
            segment = done;
            break;
    }
}

void EG::startDelay() noexcept
{
    if (settings.delay <= 0.0f)
        return startAttack();

    segment = delay;
    level = 0.0f;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = framesFor (settings.delay);
}

void EG::startAttack() noexcept
{
    if (settings.attack <= 0.0f)
        return startHold();

    segment = attack;
    level = settings.start / 100.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = framesFor (settings.attack);
    slope = (1.0f - level) / (float) juce::jmax (1, samplesUntilNextSegment);
}

void EG::startHold() noexcept
{
    level = 1.0f;

    if (settings.hold <= 0.0f)
        return startDecay();

    segment = hold;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = framesFor (settings.hold);
}

void EG::startDecay() noexcept
{
    if (settings.decay <= 0.0f)
        return startSustain();

    segment = decay;
    level = 1.0f;
    const auto frames = juce::jmax (1, framesFor (settings.decay));
    samplesUntilNextSegment = frames;

    if (exponentialDecay)
    {
        const auto perFrame = exponentialFall / (float) frames;
        slope = std::exp (perFrame);
        segmentIsExponential = true;

        if (settings.sustain > 0.0f)
        {
            const auto toSustain = std::log (settings.sustain / 100.0f) / perFrame;
            samplesUntilNextSegment = toSustain >= (float) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) toSustain;

            if (samplesUntilNextSegment < 1)
                return startSustain();
        }
    }
    else
    {
        slope = (settings.sustain / 100.0f - 1.0f) / (float) frames;
        segmentIsExponential = false;
    }
}

void EG::startSustain() noexcept
{
    if (settings.sustain <= 0.0f)
        return startRelease();

    segment = sustain;
    level = settings.sustain / 100.0f;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = std::numeric_limits<int>::max();
}

void EG::startRelease() noexcept
{
    const auto time = settings.release <= 0.0f ? shortRelease : settings.release;
    segment = release;
    samplesUntilNextSegment = framesFor (time);
    const auto frames = (float) juce::jmax (1, samplesUntilNextSegment);

    if (exponentialDecay)
    {
        slope = std::exp (exponentialFall / frames);
        segmentIsExponential = true;
    }
    else
    {
        slope = -level / frames;
        segmentIsExponential = false;
    }
}

void EG::noteOff() noexcept
{
    startRelease();
}

void EG::fastRelease() noexcept
{
    segment = release;
    samplesUntilNextSegment = (int) (sampleRate * (double) shortRelease);
    slope = -level / (float) juce::jmax (1, samplesUntilNextSegment);
    segmentIsExponential = false;
}

//==============================================================================
// Voice. Audio thread: no allocation, no lock, no file access.

Voice::Voice()
{
    ampeg.setExponentialDecay (true);
}

bool Voice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

void Voice::killNote() noexcept
{
    region = nullptr;
    clearCurrentNote();
}

void Voice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* soundToPlay, int currentPitchWheelPosition)
{
    auto* sound = dynamic_cast<Sound*> (soundToPlay);

    if (sound == nullptr)
        return killNote();

    const auto vel = (int) (velocity * 127.0f);

    if (region == nullptr)
        region = sound->findRegion (midiNoteNumber, vel, Region::attack);

    if (region == nullptr || region->sample == nullptr || region->sample->buffer == nullptr || region->end_negative)
        return killNote();

    pitchWheel = currentPitchWheelPosition;
    note = midiNoteNumber;
    calcPitchRatio();

    // -20 log10 (127^2 / vel^2) scaled by the velocity tracking, the region's
    // volume and a fixed -1 dB. A volume from the text is held below +48 dB,
    // where the gain stays finite.
    const auto veltrack = region->amp_veltrack / 100.0f;
    const auto velocityDb = vel > 0 ? -20.0f * std::log10 (16129.0f / (float) (vel * vel)) * veltrack
                                    : (veltrack == 0.0f ? 0.0f : -200.0f);
    const auto db = juce::jmin (48.0f, velocityDb + region->volume - 1.0f);
    const auto gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;

    // A pan beyond -100..100 (possible in SFZ text) is taken as hard left or
    // right rather than a square root of a negative number.
    const auto pan = juce::jlimit (0.0f, 1.0f, (region->pan + 100.0f) / 200.0f);
    gainLeft = gain * std::sqrt (1.0f - pan);
    gainRight = gain * std::sqrt (pan);

    ampeg.startNote (region->ampeg, velocity, getSampleRate(), &region->ampeg_vel2);

    // Positions are kept inside the data that is there, whatever the file
    // claims.
    const auto& sample = *region->sample;
    const auto bufferFrames = (juce::int64) sample.buffer->getNumSamples();
    const auto sampleLength = (juce::int64) juce::jmin (sample.sampleLength, (juce::uint64) bufferFrames);

    position = (double) juce::jmax ((juce::int64) 0, region->offset);
    sampleEnd = (region->end > 0 && region->end < sampleLength) ? region->end + 1 : sampleLength;
    sampleEnd = juce::jmin (sampleEnd, bufferFrames);

    loopStart = loopEnd = 0;
    const auto mode = region->loop_mode;
    const auto loops = (mode == Region::use_sample_loop && sample.loopStart < sample.loopEnd)
                       || mode == Region::loop_continuous || mode == Region::loop_sustain;

    if (loops)
    {
        if (region->loop_start < region->loop_end)
        {
            loopStart = region->loop_start;
            loopEnd = region->loop_end;
        }
        else
        {
            loopStart = (juce::int64) juce::jmin (sample.loopStart, (juce::uint64) bufferFrames);
            loopEnd = (juce::int64) juce::jmin (sample.loopEnd, (juce::uint64) bufferFrames);
        }

        loopStart = juce::jmax ((juce::int64) 0, loopStart);
    }

    if (position >= (double) sampleEnd)
        killNote();
}

void Voice::calcPitchRatio() noexcept
{
    const auto hz = [] (double key)
    { return 440.0 * std::pow (2.0, (key - 69.0) / 12.0); };

    const auto n = (double) note + region->transpose + region->tune / 100.0;
    auto adjusted = region->pitch_keycenter + (n - region->pitch_keycenter) * (double) region->pitch_keytrack / 100.0;

    if (pitchWheel != 8192)
    {
        const auto w = 2.0 * pitchWheel / 16383.0 - 1.0;
        adjusted += w > 0.0 ? w * region->bend_up / 100.0 : w * region->bend_down / -100.0;
    }

    pitchRatio = hz (adjusted) * region->sample->sampleRate / (hz (region->pitch_keycenter) * getSampleRate());

    // A ratio that is no finite, positive number (extreme keys, a sample rate
    // of 0) holds the position still instead of leading it anywhere.
    if (! std::isfinite (pitchRatio) || pitchRatio < 0.0)
        pitchRatio = 0.0;
}

void Voice::pitchWheelMoved (int newValue)
{
    pitchWheel = newValue;

    if (region != nullptr)
        calcPitchRatio();
}

void Voice::stopNote (float, bool allowTailOff)
{
    if (region == nullptr || ! allowTailOff)
        return killNote();

    if (region->loop_mode != Region::one_shot)
        ampeg.noteOff();

    if (region->loop_mode == Region::loop_sustain)
        loopEnd = loopStart;
}

void Voice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (region == nullptr)
        return;

    const auto& buffer = *region->sample->buffer;
    const auto* inL = buffer.getReadPointer (0);
    const auto* inR = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    const auto bufferFrames = (juce::int64) buffer.getNumSamples();

    auto* outL = outputBuffer.getWritePointer (0, startSample);
    auto* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    auto pos = position;
    auto level = ampeg.getLevel();
    auto slope = ampeg.getSlope();
    auto samplesUntilNextSegment = ampeg.getSamplesUntilNextSegment();
    auto exponential = ampeg.getSegmentIsExponential();
    const auto looping = loopStart < loopEnd;
    const auto loopStartPos = (double) loopStart;
    // The loop's last frame is loopEnd; past it the reading goes on from
    // loopStart by the overshoot, so a loop keeps its pitch and has no seam.
    const auto loopLength = (double) (loopEnd + 1 - loopStart);
    const auto loopPastEndPos = (double) loopEnd + 1.0;
    const auto endPos = (double) sampleEnd;

    for (int frame = 0; frame < numSamples; ++frame)
    {
        const auto i = (juce::int64) pos;
        const auto alpha = (float) (pos - (double) i);
        auto next = i + 1;

        if (looping && next > loopEnd)
            next = loopStart;

        const auto nextL = next < bufferFrames ? inL[next] : inL[i];
        auto left = inL[i] * (1.0f - alpha) + nextL * alpha;
        auto right = left;

        if (inR != nullptr)
        {
            const auto nextR = next < bufferFrames ? inR[next] : inR[i];
            right = inR[i] * (1.0f - alpha) + nextR * alpha;
        }

        if (outR != nullptr)
        {
            outL[frame] += left * gainLeft * level;
            outR[frame] += right * gainRight * level;
        }
        else
        {
            outL[frame] += (left * gainLeft * level + right * gainRight * level) * 0.5f;
        }

        pos += pitchRatio;

        if (looping && pos >= loopPastEndPos)
            pos = loopStartPos + std::fmod (pos - loopStartPos, loopLength);

        level = exponential ? level * slope : level + slope;

        if (--samplesUntilNextSegment < 0)
        {
            ampeg.setLevel (level);
            ampeg.nextSegment();
            level = ampeg.getLevel();
            slope = ampeg.getSlope();
            samplesUntilNextSegment = ampeg.getSamplesUntilNextSegment();
            exponential = ampeg.getSegmentIsExponential();
        }

        if (pos >= endPos || ampeg.isDone())
        {
            killNote();
            return;
        }
    }

    position = pos;
    ampeg.setLevel (level);
    ampeg.setSamplesUntilNextSegment (samplesUntilNextSegment);
}

//==============================================================================
// Synth. Note handlers run on the audio thread inside render: no allocation,
// no lock.

Synth::Synth()
{
    for (int i = 0; i < 128; ++i)
        addVoice (new Voice());
}

void Synth::setSound (Sound* newSound) noexcept
{
    for (auto* voice : voices)
        static_cast<Voice*> (voice)->killNote();

    sound = newSound;
}

void Synth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const auto vel = (int) (velocity * 127.0f);

    if (sound != nullptr)
    {
        // Group cut: the voices that this note's group switches off.
        if (auto* region = sound->findRegion (midiNoteNumber, vel, Region::attack); region != nullptr && region->group != 0)
            for (int i = voices.size(); --i >= 0;)
                if (auto* voice = static_cast<Voice*> (voices.getUnchecked (i)); voice->getOffBy() == region->group)
                    voice->stopNoteQuick();
    }

    auto anotherNoteHeld = false;

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = static_cast<Voice*> (voices.getUnchecked (i));

        if (! voice->isPlayingChannel (midiChannel) || ! voice->isPlayingNoteDown())
            continue;

        if (voice->getCurrentlyPlayingNote() != midiNoteNumber)
            anotherNoteHeld = true;
        else if (! voice->isPlayingOneShot())
            voice->stopNoteQuick();
    }

    if (sound != nullptr)
    {
        const auto trigger = anotherNoteHeld ? Region::legato : Region::first;

        for (int r = 0; r < sound->getNumRegions(); ++r)
        {
            auto* region = sound->getRegion (r);

            if (! region->matches (midiNoteNumber, vel, trigger))
                continue;

            if (auto* voice = static_cast<Voice*> (findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled())))
            {
                // A stolen voice is stopped first, so that the framework's
                // start does not stop it again after it was given its region.
                if (voice->getCurrentlyPlayingSound() != nullptr)
                    voice->stopNote (0.0f, false);

                voice->setRegion (region);
                startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
                voice->setSustainPedalDown (isSustainPedalDown (midiChannel));
            }
        }
    }

    lastNoteOnVelocity[(size_t) juce::jlimit (0, 127, midiNoteNumber)] = vel;
}

void Synth::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    RealtimeSynthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);

    if (sound == nullptr)
        return;

    const auto vel = getLastNoteOnVelocity (midiNoteNumber);

    if (auto* region = sound->findRegion (midiNoteNumber, vel, Region::release))
    {
        if (auto* voice = static_cast<Voice*> (findFreeVoice (sound, midiChannel, midiNoteNumber, false)))
        {
            voice->setRegion (region);
            startVoice (voice, sound, midiChannel, midiNoteNumber, (float) vel / 127.0f);
        }
    }
}

} // namespace sfont
