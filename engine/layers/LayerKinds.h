#pragma once

#include "builtins/framework/SampleDelay.h"
#include "engine/layers/LayerProcessor.h"

// An instrument layer: MIDI in -> MIDI inserts -> main plug-in -> audio
// inserts -> alignment delay -> audio out. Its own outputDelay (run by the
// processor after the AUX stage) lines its dry output up with what its AUX
// sends come back with.
class InstrumentProcessor : public LayerProcessor
{
public:
    // With a plug-in and a description, mainPluginInfo describes it.
    InstrumentProcessor (const LayerServices& services,
                         std::unique_ptr<juce::AudioProcessor> plugin,
                         const juce::PluginDescription* description,
                         bool checkKind,
                         const juce::String& name,
                         float mixGain,
                         float pan);
    ~InstrumentProcessor() override;

    int getLatencySamples() const override;
    std::unique_ptr<juce::XmlElement> createXml() const override;

    SampleDelay outputDelay;

protected:
    bool createGraphNodes() override;
    bool rebuildConnections() override;
};

// A MIDI layer: its filtered MIDI passes through its MIDI inserts; the
// output feeds the instrument layers whose MIDI source it is.
class MidiFxProcessor : public LayerProcessor
{
public:
    MidiFxProcessor (const LayerServices& services, const juce::String& name);
    ~MidiFxProcessor() override;

    std::unique_ptr<juce::XmlElement> createXml() const override;

protected:
    bool createGraphNodes() override;
    bool rebuildConnections() override;
};

// An audio-effect layer: the master-effects layer or an AUX layer, audio in
// -> audio inserts -> alignment delay -> audio out. The processor sums its
// input into its buffer before the layer renders.
class AudioFxProcessor : public LayerProcessor
{
public:
    AudioFxProcessor (const LayerServices& services, const juce::String& name, float mixGain, float pan);
    ~AudioFxProcessor() override;

    int getLatencySamples() const override;
    std::unique_ptr<juce::XmlElement> createXml() const override;

protected:
    bool createGraphNodes() override;
    bool rebuildConnections() override;
};
