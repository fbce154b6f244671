#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// A juce::Synthesiser that renders without allocating and without locking.
// JUCE's own rebuilds its list of candidate voices in an array that it frees
// each time, so every note that has to steal a voice allocates on the audio
// thread; and it takes its lock (a mutex) for every block and every MIDI
// event, against voices and sounds changing meanwhile. Here the voices and
// sounds are set before the first block and never change while it renders
// (the owner adds them in its constructor), so the render and the note
// handlers take no lock; voice stealing applies the same rule over a list
// sized when the rate is set.
//
// All Sound Off cuts every voice of its channel at once (the framework's
// lets them fade like a release, as All Notes Off does), and a new
// preparation stops every voice.
class RealtimeSynthesiser : public juce::Synthesiser
{
public:
    // Message thread (preparation, nothing renders): also sizes the list for
    // the voices added so far, and stops every voice, whatever the rate.
    void setCurrentPlaybackSampleRate (double sampleRate) override;

    // The rendering thread, in place of renderNextBlock (which takes the
    // lock): the same split of the block at the MIDI events.
    void render (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& midi, int startSample, int numSamples) noexcept;

    // The note handlers, as juce::Synthesiser's but without its lock (they
    // run inside render, or on the rendering thread as reset).
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handlePitchWheel (int midiChannel, int wheelValue) override;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;
    void handleAftertouch (int midiChannel, int midiNoteNumber, int aftertouchValue) override;
    void handleChannelPressure (int midiChannel, int channelPressureValue) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleSostenutoPedal (int midiChannel, bool isDown) override;

    // The rendering thread: true while a voice plays or releases a note.
    bool isSounding() const noexcept;

protected:
    void handleMidiEvent (const juce::MidiMessage& message) override;

    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound* soundToPlay,
                                           int midiChannel,
                                           int midiNoteNumber,
                                           bool stealIfNoneAvailable) const override;

    // No allocation once the rate was set.
    //
    // The rule: the oldest voice already playing the new note; else the
    // oldest released voice, then the oldest without a key down, then the
    // oldest of all, each time sparing the lowest and the highest held notes
    // (released notes are not spared); with only those two left, the
    // highest, or the lowest when they are one voice.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

    // For subclasses that start voices themselves.
    bool isSustainPedalDown (int midiChannel) const noexcept
    {
        return juce::isPositiveAndBelow (midiChannel, (int) sustainDown.size()) && sustainDown[(size_t) midiChannel];
    }

private:
    static constexpr int minimumSubBlock = 32;

    mutable std::vector<juce::SynthesiserVoice*> candidates;
    // The sustain pedal of each channel (1..16), which JUCE's keeps to itself.
    std::array<bool, 17> sustainDown{};
};
