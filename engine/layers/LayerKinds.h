#pragma once

#include "builtins/framework/SampleDelay.h"
#include "engine/layers/LayerProcessor.h"

#include <cstdint>
#include <memory>

class MasterSum;

// An instrument layer: MIDI in -> MIDI inserts -> main plug-in -> audio
// inserts -> alignment delay -> audio out. Its own outputDelay lines its dry
// output up with what its AUX sends come back with: the processor runs it
// after the AUX stage has read the sends, or, in a block in which no AUX
// layer reads them, the thread that rendered the layer runs it at once, with
// the meters and the layer's share of the master sum.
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

    // The graph, then what this block's finish asks for.
    void renderBlock() noexcept override;

    // Audio thread, before the layer's block starts: whether the thread that
    // renders it runs the output line and the meters too, and its ticket in
    // the master sum (0: it is not in the sum).
    void finishOnRenderThread (bool finish, std::uint64_t masterSumTicket) noexcept
    {
        finishesOnRenderThread = finish;
        sumTicket = masterSumTicket;
    }

    // Audio thread: the block that rendered last (renderedThisBlock) had its
    // output line and meters run by its thread.
    bool finishedOnRenderThread() const noexcept { return finishesOnRenderThread; }

    SampleDelay outputDelay;

    // The stack's master sum (set as the layer joins a stack): kept alive by
    // a layer whose thread is stuck in a plug-in after the stack has gone.
    std::shared_ptr<MasterSum> masterSum;

protected:
    bool createGraphNodes() override;
    bool rebuildConnections() override;

private:
    // Written by the audio thread before the block starts, read by the
    // thread that renders it.
    bool finishesOnRenderThread = false;
    std::uint64_t sumTicket = 0;
    juce::MidiBuffer outputDelayMidi;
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
