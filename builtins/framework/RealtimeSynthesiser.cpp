#include "builtins/framework/RealtimeSynthesiser.h"

void RealtimeSynthesiser::setCurrentPlaybackSampleRate (double sampleRate)
{
    {
        const juce::ScopedLock sl (lock);
        candidates.reserve ((size_t) voices.size());
    }

    juce::Synthesiser::setCurrentPlaybackSampleRate (sampleRate);
}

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

        while (position > 0 && voice->wasStartedBefore (*candidates[position - 1]))
        {
            candidates[position] = candidates[position - 1];
            --position;
        }

        candidates[position] = voice;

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

    auto firstWhere = [this] (auto&& condition) -> juce::SynthesiserVoice*
    {
        for (auto* voice : candidates)
            if (condition (voice))
                return voice;

        return nullptr;
    };

    auto unprotected = [low, top] (const juce::SynthesiserVoice* voice) { return voice != low && voice != top; };

    if (auto* voice = firstWhere ([midiNoteNumber] (const juce::SynthesiserVoice* v) { return v->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return voice;

    if (auto* voice = firstWhere ([&] (const juce::SynthesiserVoice* v) { return unprotected (v) && v->isPlayingButReleased(); }))
        return voice;

    if (auto* voice = firstWhere ([&] (const juce::SynthesiserVoice* v) { return unprotected (v) && ! v->isKeyDown(); }))
        return voice;

    if (auto* voice = firstWhere (unprotected))
        return voice;

    return top != nullptr ? top : low;
}
