#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "common/TestPlugins.h"

#include <atomic>
#include <vector>

// Small plug-ins for the layer graph tests, each doing one thing that shows
// in the layer's output or in what it records. All are real-time safe.
namespace LayerTestPlugins
{
// An audio effect: output = input x gain + offset, on both channels. It
// accepts MIDI and counts the events of its last block; latency as given.
class ArithmeticEffect : public InternalPlugin
{
public:
    ArithmeticEffect (const juce::String& name, float gain, float offset, int latency = 0, bool takesMidi = false);

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    std::atomic<int> lastMidiEvents{-1};

private:
    const float gain, offset;
};

// An audio effect that passes its input, except while poison is not 0: then
// the middle sample of its right channel is the poison (NaN, an infinity or
// an absurd level) in every block, as a faulty plug-in might write it.
class PoisonEffect : public InternalPlugin
{
public:
    explicit PoisonEffect (const juce::String& name = "Poison");

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;

    std::atomic<float> poison{0.0f};
};

// An instrument that writes one sample of the given level at the position of
// every note-on, and silence elsewhere.
class ImpulseInstrument : public InternalPlugin
{
public:
    explicit ImpulseInstrument (float level = 0.5f, int latency = 0);

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

private:
    const float level;
};

// A MIDI effect (no audio) that moves every note by a number of semitones;
// with "drop" it lets nothing through.
class NoteShifter : public InternalPlugin
{
public:
    NoteShifter (const juce::String& name, int semitones, bool drop = false, int latency = 0);

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

private:
    const int semitones;
    const bool drop;
    juce::MidiBuffer scratch;
};

// A MIDI effect from elsewhere (no built-in: hosted as a VST3 would be)
// that moves every note by a number of semitones the test may change at any
// time. It keeps no record of what it sent, so a note-off goes where the
// setting says by then, as many hosted plug-ins do.
class HostedShifter final : public StubOf<juce::AudioPluginInstance>
{
public:
    explicit HostedShifter (int semitones = 5);

    const juce::String getName() const override { return "Hosted Shifter"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void fillInPluginDescription (juce::PluginDescription& description) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    std::atomic<int> semitones;

private:
    juce::MidiBuffer scratch;
};

// A MIDI effect from elsewhere (no built-in) that, while burstSize is above
// 0, answers each key with a burst: its note-on with that many note-ons in
// one block (key i of the burst on channel i / 128 % 16 + 1, key i % 128,
// so a burst of more than 2,048 strikes keys twice), its note-off with as
// many note-offs. Other events, and everything while burstSize is 0, pass.
class HostedBurster final : public StubOf<juce::AudioPluginInstance>
{
public:
    HostedBurster();

    const juce::String getName() const override { return "Hosted Burster"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void fillInPluginDescription (juce::PluginDescription& description) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    std::atomic<int> burstSize{0};

private:
    juce::MidiBuffer scratch;
};

// A plug-in with a float parameter (0..1, label "u", shown with two
// decimals) for each name given, in order. It describes itself with the
// format and manufacturer given (when not empty), so the rules that depend
// on them can be tried with it. kind: 0 instrument, 1 audio effect, 2 MIDI
// effect.
class ParameterPlugin : public InternalPlugin
{
public:
    ParameterPlugin (const juce::String& name, const juce::StringArray& parameterNames, int kind = 1, const juce::String& formatName = {}, const juce::String& manufacturer = {});

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    juce::AudioProcessorParameter& parameter (int index) const { return *getParameters()[index]; }

private:
    const juce::String formatName, manufacturer;
};

// An instrument that records how its state was set and the MIDI of its
// blocks (message thread only).
class StateRecorder : public InternalPlugin
{
public:
    StateRecorder();

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    int getNumPrograms() override { return 4; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram (int index) override;
    void setStateInformation (const void* data, int size) override;
    void setCurrentProgramStateInformation (const void* data, int size) override;
    void getStateInformation (juce::MemoryBlock& block) override;

    // "program 2", "state 5 bytes", "programState 16 bytes", "prepare 48000
    // 512", "release", in call order.
    juce::StringArray calls;
    std::vector<juce::MidiMessage> receivedMidi;

private:
    int program = 0;
};
} // namespace LayerTestPlugins
