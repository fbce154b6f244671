#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/RealtimeSynthesiser.h"

// The sound of SineWaveSynth: every note on every channel.
class SineWaveSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// One sine voice with a level from the velocity, a release that decays by
// 0.99 per sample, and a pitch wheel of +/- 2 semitones.
class SineWaveVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;

    // Audio thread (called by the synthesiser while it renders): no
    // allocation, no locks.
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

private:
    double noteFrequency = 0.0;
    double currentAngle = 0.0;
    double angleDelta = 0.0; // 0: silent
    double level = 0.0;
    double tailOff = 0.0; // 0: not releasing
};

// An eight-voice sine instrument: the default instrument of a new layer and
// of the INIT patch, and the stand-in for an instrument that failed to load.
class SineWaveSynth : public InternalPlugin
{
public:
    static constexpr BuiltinInfo info{"Sine Wave Synth", BuiltinInfo::Kind::instrument, 0, 2, true, false};

    static constexpr int numVoices = 8;

    static juce::PluginDescription getDescription();

    explicit SineWaveSynth (const juce::PluginDescription& description);

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;

    // Audio thread: the voices and the sound are made in the constructor, so
    // rendering allocates nothing and takes no lock.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // No voice sounds: it puts out silence until a note comes.
    bool isAtRest() const noexcept override { return ! synth.isSounding(); }

    const juce::Synthesiser& getSynthesiser() const noexcept { return synth; }

private:
    RealtimeSynthesiser synth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineWaveSynth)
};
