#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A juce::Synthesiser whose voice stealing allocates nothing. JUCE's own
// rebuilds its list of candidate voices in an array that it frees each time,
// so every note that has to steal a voice allocates on the audio thread. This
// one applies the same rule over a list sized when the rate is set.
class RealtimeSynthesiser : public juce::Synthesiser
{
public:
    // Message thread (preparation): also sizes the list for the voices
    // added so far.
    void setCurrentPlaybackSampleRate (double sampleRate) override;

protected:
    // Audio thread (inside the synthesiser's note-on, under its lock): no
    // allocation once the rate was set.
    //
    // The rule: the oldest voice already playing the new note; else the
    // oldest released voice, then the oldest without a key down, then the
    // oldest of all, each time sparing the lowest and the highest held notes
    // (released notes are not spared); with only those two left, the
    // highest, or the lowest when they are one voice.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

private:
    mutable std::vector<juce::SynthesiserVoice*> candidates;
};
