#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// A processor that does nothing, for tests that need one to hold parameters
// or listeners: every pure operation answered in the plainest way. Base is
// juce::AudioProcessor, or juce::AudioPluginInstance for one a graph hosts.
template <typename Base>
class StubOf : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

using StubProcessor = StubOf<juce::AudioProcessor>;

namespace TestAudio
{
// Prepares the plug-in, feeds a sine of the given frequency and amplitude
// into every channel for numBlocks blocks, releases it and returns its first
// output channel.
std::vector<float> passSineThrough (juce::AudioProcessor& plugin,
                                    double frequency,
                                    float amplitude,
                                    double sampleRate,
                                    int blockSize,
                                    int numBlocks);
} // namespace TestAudio
