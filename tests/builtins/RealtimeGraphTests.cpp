#include "BuiltinTestSupport.h"
#include "common/TestMessageLoop.h"
#include "engine/LayerTestPlugins.h"
#include "engine/ProcessorTestSupport.h"

#include "builtins/framework/RealtimeGraph.h"
#include "builtins/framework/SampleDelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
using Graph = juce::AudioProcessorGraph;
using NodeID = Graph::NodeID;
using IO = Graph::AudioGraphIOProcessor;

constexpr double rate = 48000.0;
constexpr int block = 128;

// Audio times a gain, with latency as given; MIDI passes through.
struct GainNode : LayerTestPlugins::ArithmeticEffect
{
    explicit GainNode (float gain, int latency = 0) : ArithmeticEffect ("Gain", gain, 0.0f, latency, true) { producesMidiFlag = true; }
};

// A probe that counts the resets of its graph.
struct ResetCounter : ProcessorTestSupport::ProbePlugin
{
    explicit ResetCounter (float outputValue) : ProbePlugin (false, outputValue) {}
    void reset() override { resets.fetch_add (1); }
    std::atomic<int> resets { 0 };
};

NodeID addIO (Graph& graph, IO::IODeviceType type)
{
    return graph.addNode (std::make_unique<IO> (type))->nodeID;
}

void connectStereo (Graph& graph, NodeID source, NodeID destination)
{
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (graph.addConnection ({ { source, channel }, { destination, channel } }));
}

void connectMidi (Graph& graph, NodeID source, NodeID destination)
{
    ASSERT_TRUE (graph.addConnection ({ { source, Graph::midiChannelIndex }, { destination, Graph::midiChannelIndex } }));
}

// A stereo graph with all four I/O nodes, prepared as the render needs it.
struct Wiring
{
    NodeID audioIn, audioOut, midiIn, midiOut;
};

Wiring addIONodes (Graph& graph)
{
    graph.setPlayConfigDetails (2, 2, rate, block);
    return { addIO (graph, IO::audioInputNode), addIO (graph, IO::audioOutputNode), addIO (graph, IO::midiInputNode), addIO (graph, IO::midiOutputNode) };
}

// An impulse on both channels at sample 0 and a note pattern, rendered in
// blocks of blockSize; returns the audio and collects the MIDI output.
juce::AudioBuffer<float> renderImpulse (Graph& graph, int numSamples, int blockSize, juce::StringArray& midiOut)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    out.setSample (0, 0, 1.0f);
    out.setSample (1, 0, -0.5f);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, length);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (start / blockSize) % 12, (juce::uint8) 100), length / 3);

        graph.processBlock (view, midi);

        for (const auto event : midi)
            midiOut.add (juce::String (start + event.samplePosition) + ":" + juce::String::toHexString (event.data, event.numBytes));
    }

    return out;
}
} // namespace

TEST (RealtimeGraph, RendersEveryGraphAsTheFrameworksGraphDoes)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::function<void (Graph&, const Wiring&)> build;
    };

    const Case cases[] = {
        { "a chain", block,
          [] (Graph& g, const Wiring& w)
          {
              auto a = g.addNode (std::make_unique<GainNode> (0.5f))->nodeID;
              auto b = g.addNode (std::make_unique<GainNode> (3.0f))->nodeID;
              connectStereo (g, w.audioIn, a);
              connectStereo (g, a, b);
              connectStereo (g, b, w.audioOut);
              connectMidi (g, w.midiIn, a);
              connectMidi (g, a, w.midiOut);
          } },
        { "parallel paths with latency, compensated", block,
          [] (Graph& g, const Wiring& w)
          {
              auto delay = std::make_unique<SampleDelay> (SampleDelay::getDescription());
              delay->setDelaySamples (37);
              auto slow = g.addNode (std::move (delay))->nodeID;
              auto fast = g.addNode (std::make_unique<GainNode> (2.0f))->nodeID;
              auto late = g.addNode (std::make_unique<GainNode> (1.0f, 11))->nodeID;
              connectStereo (g, w.audioIn, slow);
              connectStereo (g, w.audioIn, fast);
              connectStereo (g, slow, late);
              connectStereo (g, late, w.audioOut);
              connectStereo (g, fast, w.audioOut);
          } },
        { "one MIDI output into several inputs, and audio merging", block,
          [] (Graph& g, const Wiring& w)
          {
              for (float gain : { 0.25f, 0.5f, 2.0f })
              {
                  auto node = g.addNode (std::make_unique<GainNode> (gain))->nodeID;
                  connectMidi (g, w.midiIn, node);
                  connectMidi (g, node, w.midiOut);
                  connectStereo (g, w.audioIn, node);
                  connectStereo (g, node, w.audioOut);
              }
          } },
        { "a bypassed node and a crossed channel", block,
          [] (Graph& g, const Wiring& w)
          {
              auto node = g.addNode (std::make_unique<GainNode> (4.0f));
              node->setBypassed (true);
              auto other = g.addNode (std::make_unique<GainNode> (0.5f))->nodeID;
              connectStereo (g, w.audioIn, node->nodeID);
              connectStereo (g, node->nodeID, w.audioOut);
              ASSERT_TRUE (g.addConnection ({ { w.audioIn, 0 }, { other, 1 } }));
              ASSERT_TRUE (g.addConnection ({ { other, 1 }, { w.audioOut, 0 } }));
          } },
        { "blocks longer than prepared", block * 3 + 17,
          [] (Graph& g, const Wiring& w)
          {
              auto delay = std::make_unique<SampleDelay> (SampleDelay::getDescription());
              delay->setDelaySamples (5);
              auto node = g.addNode (std::move (delay))->nodeID;
              connectStereo (g, w.audioIn, node);
              connectStereo (g, node, w.audioOut);
              connectMidi (g, w.midiIn, w.midiOut);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Graph framework;
        RealtimeGraph ours;

        for (Graph* graph : { &framework, static_cast<Graph*> (&ours) })
        {
            const auto wiring = addIONodes (*graph);
            c.build (*graph, wiring);
            graph->prepareToPlay (rate, block);
        }

        juce::StringArray expectedMidi, actualMidi;
        const auto numSamples = c.blockSize * 8;
        const auto expected = renderImpulse (framework, numSamples, c.blockSize, expectedMidi);
        const auto actual = renderImpulse (ours, numSamples, c.blockSize, actualMidi);

        EXPECT_GT (expected.getMagnitude (0, numSamples), 0.1f);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (actual.getSample (channel, i), expected.getSample (channel, i), 1.0e-6f) << "channel " << channel << " sample " << i;

        EXPECT_EQ (actualMidi.joinIntoString (" "), expectedMidi.joinIntoString (" "));
        ours.releaseResources();
        framework.releaseResources();
    }
}

TEST (RealtimeGraph, AnEditSoundsFromTheNextBlockAndARemovedNodeIsReleasedAndFreedOnTheMessageThread)
{
    RealtimeGraph graph;
    const auto w = addIONodes (graph);
    auto plugin = std::make_unique<ProcessorTestSupport::ProbePlugin> (false, 2.0f);
    std::atomic<bool> destroyed { false }, released { false };
    plugin->destroyedFlag = &destroyed;
    plugin->releasedFlag = &released;
    auto id = graph.addNode (std::move (plugin))->nodeID;
    connectStereo (graph, w.audioIn, id);
    connectStereo (graph, id, w.audioOut);
    graph.prepareToPlay (rate, block);
    released.store (false); // the framework releases before it prepares

    std::atomic<float> last { 0.0f };
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The graph renders on its own thread, as a layer's graph does.
    std::thread renderer ([&]
                          {
                              juce::AudioBuffer<float> buffer (2, block);
                              juce::MidiBuffer midi;

                              while (running.load())
                              {
                                  for (int channel = 0; channel < 2; ++channel)
                                      juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, block);

                                  graph.processBlock (buffer, midi);
                                  last.store (buffer.getSample (0, block - 1));
                                  blocks.fetch_add (1);
                                  juce::Thread::sleep (1);
                              }
                          });

    auto waitForBlocks = [&] (int count)
    {
        const auto target = blocks.load() + count;

        while (blocks.load() < target)
            juce::Thread::sleep (1);
    };

    waitForBlocks (3);
    EXPECT_EQ (last.load(), 2.0f);

    // Without the node the input goes nowhere: silence, from a block after
    // the commit on. The plug-in lives until the render gave its sequence
    // back, and is then freed here, on the message thread.
    graph.disconnectNode (id);
    auto removed = graph.removeNode (id);
    graph.commit();
    removed = nullptr;
    waitForBlocks (3);
    EXPECT_EQ (last.load(), 0.0f);
    EXPECT_FALSE (destroyed.load()) << "not before the message thread frees it";
    EXPECT_FALSE (released.load());

    EXPECT_TRUE (runMessageLoopUntil ([&] { return destroyed.load(); }, 2000));
    EXPECT_TRUE (released.load()) << "a prepared plug-in is released before it is deleted";

    // A direct link, made without commit(), sounds once the graph's change
    // message has arrived.
    connectStereo (graph, w.audioIn, w.audioOut);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return last.load() == 1.0f; }, 2000));

    running.store (false);
    renderer.join();
}

TEST (RealtimeGraph, APreparedGraphReleasesItsPluginsWhenDeleted)
{
    std::atomic<bool> destroyed { false }, released { false };

    {
        RealtimeGraph graph;
        const auto w = addIONodes (graph);
        auto plugin = std::make_unique<ProcessorTestSupport::ProbePlugin> (false, 2.0f);
        plugin->destroyedFlag = &destroyed;
        plugin->releasedFlag = &released;
        const auto id = graph.addNode (std::move (plugin))->nodeID;
        connectStereo (graph, w.audioIn, id);
        connectStereo (graph, id, w.audioOut);
        graph.prepareToPlay (rate, block);
        released.store (false);
    }

    EXPECT_TRUE (destroyed.load());
    EXPECT_TRUE (released.load());
}

TEST (RealtimeGraph, ResetsAndExclusionsHappenBetweenTheRendersOfANode)
{
    RealtimeGraph graph;
    const auto w = addIONodes (graph);
    auto plugin = std::make_unique<ResetCounter> (2.0f);
    auto* node = plugin.get();
    auto id = graph.addNode (std::move (plugin))->nodeID;
    connectStereo (graph, w.audioIn, id);
    connectStereo (graph, id, w.audioOut);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto render = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, block);

        graph.processBlock (buffer, midi);
        return buffer.getSample (1, 0);
    };

    EXPECT_EQ (render(), 0.0f) << "unprepared: silence";
    graph.prepareToPlay (rate, block);
    EXPECT_EQ (render(), 2.0f);

    // A reset asked for anywhere happens before the next render.
    const auto resetsBefore = node->resets.load();
    graph.reset();
    EXPECT_EQ (node->resets.load(), resetsBefore);
    render();
    EXPECT_EQ (node->resets.load(), resetsBefore + 1);
    render();
    EXPECT_EQ (node->resets.load(), resetsBefore + 1);

    // While excluded the node is left alone and silent.
    const auto callsBefore = node->calls.load();
    {
        const RealtimeGraph::ScopedNodeExclusion exclusion (graph, node);
        EXPECT_EQ (render(), 0.0f);
        EXPECT_EQ (node->calls.load(), callsBefore);
    }

    EXPECT_EQ (render(), 2.0f);
    EXPECT_EQ (node->calls.load(), callsBefore + 1);
}
