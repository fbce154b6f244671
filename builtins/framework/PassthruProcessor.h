#pragma once

#include "builtins/framework/InternalPlugin.h"

// Leaves audio and MIDI exactly as they come. Although an audio effect, it
// accepts and produces MIDI, so it can stand in for any plug-in that failed
// to load without breaking the MIDI path through a layer.
class PassthruProcessor : public InternalPlugin, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"PassThru", BuiltinInfo::Kind::audioEffect, 2, 2, true, true};

    static juce::PluginDescription getDescription();

    explicit PassthruProcessor (const juce::PluginDescription& description);

    // Audio thread: nothing to do, so nothing that could allocate or block.
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassthruProcessor)
};
