/*
 * Turns a block of MIDI into calls on the synthesiser's voices, rendering audio up to an event
 * before acting on it. render passes events to handleMidiEvent, whose base version dispatches them
 * to the note, pedal and controller overrides here. Those share two pieces of state: sustainDown,
 * the pedal of each channel, and candidates, the scratch list that findVoiceToSteal fills.
 * setCurrentPlaybackSampleRate must run after the voices are added, because it sizes that list.
 */
#include "builtins/framework/RealtimeSynthesiser.h"

void RealtimeSynthesiser::setCurrentPlaybackSampleRate (double sampleRate)
{
    // findVoiceToSteal pushes at most one entry per voice, so this capacity is enough to keep its
    // push_back from allocating.
    candidates.reserve ((size_t) voices.size());
    juce::Synthesiser::setCurrentPlaybackSampleRate (sampleRate);

    // The framework stops the voices only when the rate changes; notes of
    // before a preparation never sound after it.
    allNotesOff (0, false);
}

//==============================================================================
// The rendering thread: no allocation, no lock.

void RealtimeSynthesiser::render (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& midi, int startSample, int numSamples) noexcept
{
    // Voices render up to each event, in pieces of at least minimumSubBlock
    // samples except the first (so the first event of a block is exact).
    const auto hasChannels = outputAudio.getNumChannels() > 0;
    // Starts at the first event at or after startSample; events placed earlier in the buffer are
    // passed over.
    auto event = midi.findNextSamplePosition (startSample);
    auto firstEvent = true;

    for (; numSamples > 0; ++event)
    {
        // With no event left, the rest of the block is rendered in one piece.
        if (event == midi.cend())
        {
            if (hasChannels)
                renderVoices (outputAudio, startSample, numSamples);

            return;
        }

        const auto metadata = *event;
        // Measured from the moving startSample, so this is the length still to render before the
        // event, not its position in the block.
        const auto samplesToEvent = metadata.samplePosition - startSample;

        if (samplesToEvent >= numSamples)
        {
            if (hasChannels)
                renderVoices (outputAudio, startSample, numSamples);

            handleMidiEvent (metadata.getMessage());
            break;
        }

        // An event too close to the current position takes effect there, without rendering first.
        // With startSample 0 and events at 5, 20 and 50: 5 samples are rendered before the first,
        // the second is only 15 away and so acts at 5 too, and the third is 45 away and gets its
        // own piece. An event at 0 leaves firstEvent set, so the next one is still exact.
        if (samplesToEvent < (firstEvent ? 1 : minimumSubBlock))
        {
            handleMidiEvent (metadata.getMessage());
            continue;
        }

        firstEvent = false;

        if (hasChannels)
            renderVoices (outputAudio, startSample, samplesToEvent);

        handleMidiEvent (metadata.getMessage());
        startSample += samplesToEvent;
        numSamples -= samplesToEvent;
    }

    for (; event != midi.cend(); ++event)
        handleMidiEvent ((*event).getMessage());
}

// Catches All Sound Off ahead of the base dispatch, so that allNotesOff gets false and no voice
// keeps a tail.
void RealtimeSynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    if (message.isAllSoundOff())
        allNotesOff (message.getChannel(), false);
    else
        juce::Synthesiser::handleMidiEvent (message);
}

void RealtimeSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    for (auto* sound : sounds)
    {
        if (! (sound->appliesToNote (midiNoteNumber) && sound->appliesToChannel (midiChannel)))
            continue;

        // A note still ringing (held by a pedal) stops before it starts again.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        // A null result means no voice can take this sound, and the note is dropped for it without
        // error.
        if (auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled()))
        {
            startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
            // The base class has its own pedal record, which the handleSustainPedal override never
            // updates. The flag is therefore set again from sustainDown, after startVoice, or a
            // note struck with the pedal down would stop at its note-off.
            voice->setSustainPedalDown (juce::isPositiveAndBelow (midiChannel, (int) sustainDown.size()) && sustainDown[(size_t) midiChannel]);
        }
    }
}

void RealtimeSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    for (auto* voice : voices)
    {
        if (voice->getCurrentlyPlayingNote() != midiNoteNumber || ! voice->isPlayingChannel (midiChannel))
            continue;

        auto sound = voice->getCurrentlyPlayingSound();

        if (sound == nullptr || ! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        // The key is marked up even when a pedal holds the note: handleSustainPedal later reads
        // this flag to decide whether lifting the pedal ends it.
        voice->setKeyDown (false);

        if (! (voice->isSustainPedalDown() || voice->isSostenutoPedalDown()))
            stopVoice (voice, velocity, allowTailOff);
    }
}

void RealtimeSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    // A channel of 0 or less selects all voices, as in the wheel, controller and pressure
    // handlers.
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->stopNote (1.0f, allowTailOff);

    sustainDown.fill (false);
}

// Reaches only voices already on the channel; a later note gets the wheel position from the base
// class when it starts.
void RealtimeSynthesiser::handlePitchWheel (int midiChannel, int wheelValue)
{
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->pitchWheelMoved (wheelValue);
}

void RealtimeSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    // Pedals switch at the middle of the range: 63 is up, 64 is down. They are handled before the
    // voices see the raw controller value below.
    switch (controllerNumber)
    {
        case 0x40:
            handleSustainPedal (midiChannel, controllerValue >= 64);
            break;
        case 0x42:
            handleSostenutoPedal (midiChannel, controllerValue >= 64);
            break;
        case 0x43:
            handleSoftPedal (midiChannel, controllerValue >= 64);
            break;
        default:
            break;
    }

    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->controllerMoved (controllerNumber, controllerValue);
}

void RealtimeSynthesiser::handleAftertouch (int midiChannel, int midiNoteNumber, int aftertouchValue)
{
    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() == midiNoteNumber && (midiChannel <= 0 || voice->isPlayingChannel (midiChannel)))
            voice->aftertouchChanged (aftertouchValue);
}

void RealtimeSynthesiser::handleChannelPressure (int midiChannel, int channelPressureValue)
{
    for (auto* voice : voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->channelPressureChanged (channelPressureValue);
}

void RealtimeSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    if (! juce::isPositiveAndBelow (midiChannel, (int) sustainDown.size()))
        return;

    if (isDown)
    {
        // Remembered for notes that start while the pedal is down; noteOn reads it.
        sustainDown[(size_t) midiChannel] = true;

        // Only keys still down are caught, so a voice already fading is not held again.
        for (auto* voice : voices)
            if (voice->isPlayingChannel (midiChannel) && voice->isKeyDown())
                voice->setSustainPedalDown (true);

        return;
    }

    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        // Cleared before the test below, so only a held key or the sostenuto pedal can keep the
        // voice going.
        voice->setSustainPedalDown (false);

        if (! (voice->isKeyDown() || voice->isSostenutoPedalDown()))
            stopVoice (voice, 1.0f, true);
    }

    sustainDown[(size_t) midiChannel] = false;
}

void RealtimeSynthesiser::handleSostenutoPedal (int midiChannel, bool isDown)
{
    for (auto* voice : voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        // Marks the voices on the channel at this moment. Unlike sustain, nothing is remembered
        // for later notes, so they are not held.
        if (isDown)
            voice->setSostenutoPedalDown (true);
        else if (voice->isSostenutoPedalDown())
            stopVoice (voice, 1.0f, true);
    }
}

juce::SynthesiserVoice* RealtimeSynthesiser::findFreeVoice (juce::SynthesiserSound* soundToPlay,
                                                            int midiChannel,
                                                            int midiNoteNumber,
                                                            bool stealIfNoneAvailable) const
{
    for (auto* voice : voices)
        if (! voice->isVoiceActive() && voice->canPlaySound (soundToPlay))
            return voice;

    return stealIfNoneAvailable ? findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber) : nullptr;
}

// Sorts the usable voices by age, notes the lowest and highest held ones, then tries ever wider
// conditions. It is const but writes the mutable candidates, so two threads must not call it at
// once.
juce::SynthesiserVoice* RealtimeSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const
{
    // Voices added after the last preparation: rather allocate than miss one.
    if (candidates.capacity() < (size_t) voices.size())
        return juce::Synthesiser::findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber);

    candidates.clear(); // keeps the capacity
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay))
            continue;

        // Oldest first: each voice goes into its place in the sorted run.
        auto position = candidates.size();
        candidates.push_back (voice);

        // Shifts younger voices up one place until the new one fits. Start times 5, 2, 7 give 5,
        // then 2 5, then 2 5 7.
        while (position > 0 && voice->wasStartedBefore (*candidates[position - 1]))
        {
            candidates[position] = candidates[position - 1];
            --position;
        }

        candidates[position] = voice;

        // Held includes notes kept by a pedal with their key up, so these can become low or top as
        // well.
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // One held note is the lowest, not both.
    if (top == low)
        top = nullptr;

    // As candidates runs from oldest to youngest, the first match is also the oldest.
    auto firstWhere = [this] (auto&& condition) -> juce::SynthesiserVoice*
    {
        for (auto* voice : candidates)
            if (condition (voice))
                return voice;

        return nullptr;
    };

    auto unprotected = [low, top] (const juce::SynthesiserVoice* voice)
    { return voice != low && voice != top; };

    // Tested without unprotected, so even the lowest or highest held note is taken when it is the
    // one being played again.
    if (auto* voice = firstWhere ([midiNoteNumber] (const juce::SynthesiserVoice* v)
                                  { return v->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return voice;

    if (auto* voice = firstWhere ([&] (const juce::SynthesiserVoice* v)
                                  { return unprotected (v) && v->isPlayingButReleased(); }))
        return voice;

    // Released voices were tried above, so this finds notes that only a pedal holds.
    if (auto* voice = firstWhere ([&] (const juce::SynthesiserVoice* v)
                                  { return unprotected (v) && ! v->isKeyDown(); }))
        return voice;

    if (auto* voice = firstWhere (unprotected))
        return voice;

    // With 48, 55 and 72 held by their keys and 60 arriving, 55 was taken above; with just 48 and
    // 72, 72 goes. If no voice can play the sound, both are null and so is the result, which
    // noteOn accepts.
    return top != nullptr ? top : low;
}

bool RealtimeSynthesiser::isSounding() const noexcept
{
    // A voice in its tail still counts as active, so this turns false only after the last release
    // has ended.
    for (auto* voice : voices)
        if (voice->isVoiceActive())
            return true;

    return false;
}
