/*
 * Tests a subclass of juce::AudioProcessorGraph, mostly by what comes out of it. Two tests build
 * the same nodes in it and in the framework's graph, feed both the same input and compare the
 * output sample by sample. The others look at its life cycle: edits made while another thread
 * renders, where and when removed plug-ins are released and freed, deferred resets and the
 * exclusion of a node. The order of calls is the same throughout: addIONodes sets the layout and
 * adds the I/O nodes, plug-ins and connections follow, and prepareToPlay comes before the graph
 * can sound.
 */
#include "BuiltinTestSupport.h"
#include "common/TestMessageLoop.h"
#include "engine/LayerTestPlugins.h"
#include "engine/ProcessorTestSupport.h"

#include "builtins/framework/RealtimeGraph.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace
{
using Graph = juce::AudioProcessorGraph;
using NodeID = Graph::NodeID;
using IO = Graph::AudioGraphIOProcessor;

// The format graphs are prepared with; block is also the usual render length, though one case
// below renders longer blocks on purpose.
constexpr double rate = 48000.0;
constexpr int block = 128;

// Audio times a gain, with latency as given; MIDI passes through.
struct GainNode : LayerTestPlugins::ArithmeticEffect
{
    explicit GainNode (float gain, int latency = 0)
        : ArithmeticEffect ("Gain", gain, 0.0f, latency, true)
    {
        // The graph refuses a MIDI connection from a node that does not produce MIDI, so
        // connectMidi out of this node depends on the flag.
        producesMidiFlag = true;
    }
};

// A probe that counts the resets of its graph.
struct ResetCounter : ProcessorTestSupport::ProbePlugin
{
    explicit ResetCounter (float outputValue)
        : ProbePlugin (false, outputValue)
    {
    }
    // Counts without calling the base class. The counter is atomic so that a reset may come from a
    // rendering thread.
    void reset() override { resets.fetch_add (1); }
    std::atomic<int> resets{0};
};

NodeID addIO (Graph& graph, IO::IODeviceType type)
{
    return graph.addNode (std::make_unique<IO> (type))->nodeID;
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper alone: the
// calling test goes on with the failure recorded.
void connectStereo (Graph& graph, NodeID source, NodeID destination)
{
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (graph.addConnection ({{source, channel}, {destination, channel}}));
}

// MIDI is one extra channel with a reserved index, the same at both ends of a connection.
void connectMidi (Graph& graph, NodeID source, NodeID destination)
{
    ASSERT_TRUE (graph.addConnection ({{source, Graph::midiChannelIndex}, {destination, Graph::midiChannelIndex}}));
}

// A stereo graph with all four I/O nodes, prepared as the render needs it.
struct Wiring
{
    // Seen from inside the graph: audioIn and midiIn are sources to connect from, audioOut and
    // midiOut are destinations.
    NodeID audioIn, audioOut, midiIn, midiOut;
};

Wiring addIONodes (Graph& graph)
{
    // Has to come before the I/O nodes are added, because they take their channel counts from the
    // graph at that moment.
    graph.setPlayConfigDetails (2, 2, rate, block);
    return {addIO (graph, IO::audioInputNode), addIO (graph, IO::audioOutputNode), addIO (graph, IO::midiInputNode), addIO (graph, IO::midiOutputNode)};
}

// An impulse on both channels at sample 0 and a note pattern, rendered in
// blocks of blockSize; returns the audio and collects the MIDI output.
juce::AudioBuffer<float> renderImpulse (Graph& graph, int numSamples, int blockSize, juce::StringArray& midiOut)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    // The channels differ in level and sign, so swapped or wrongly merged channels show up in the
    // comparison.
    out.setSample (0, 0, 1.0f);
    out.setSample (1, 0, -0.5f);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The view refers to the samples of out without copying them, so the graph reads its input
        // from there and leaves its output in the same place.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, length);
        juce::MidiBuffer midi;
        // The note changes from block to block, so an event delivered in the wrong block is
        // noticed. With 128 samples it sits at 128 / 3 = 42.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (start / blockSize) % 12, (juce::uint8) 100), length / 3);

        graph.processBlock (view, midi);

        // After the render midi holds the graph's output. Each event becomes its absolute position
        // and its bytes: the note of the second block reads "170:90 3d 64", from 128 + 42, note 61
        // and velocity 100.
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
        // Runs once for each of the two graphs, so it has to create new nodes on each call. The
        // I/O nodes already exist, and preparing is left to the loop below.
        std::function<void (Graph&, const Wiring&)> build;
    };

    const Case cases[] = {
        {"a chain", block, [] (Graph& g, const Wiring& w)
         {
             auto a = g.addNode (std::make_unique<GainNode> (0.5f))->nodeID;
             auto b = g.addNode (std::make_unique<GainNode> (3.0f))->nodeID;
             connectStereo (g, w.audioIn, a);
             connectStereo (g, a, b);
             connectStereo (g, b, w.audioOut);
             connectMidi (g, w.midiIn, a);
             connectMidi (g, a, w.midiOut);
         }},
        {"parallel paths with latency, compensated", block, [] (Graph& g, const Wiring& w)
         {
             // One path runs through a 37-sample delay and a node with 11 samples of latency, the
             // other has neither. Both graphs have to agree on how far the fast path is held back
             // before the two are summed.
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
         }},
        {"one MIDI output into several inputs, and audio merging", block, [] (Graph& g, const Wiring& w)
         {
             // The three gains add up to 2.75 at the output, and each note arrives there three
             // times, so the order in which MIDI is merged counts too.
             for (float gain : {0.25f, 0.5f, 2.0f})
             {
                 auto node = g.addNode (std::make_unique<GainNode> (gain))->nodeID;
                 connectMidi (g, w.midiIn, node);
                 connectMidi (g, node, w.midiOut);
                 connectStereo (g, w.audioIn, node);
                 connectStereo (g, node, w.audioOut);
             }
         }},
        {"a bypassed node and a crossed channel", block, [] (Graph& g, const Wiring& w)
         {
             // A gain of 4 makes it obvious if the bypass is ignored.
             auto node = g.addNode (std::make_unique<GainNode> (4.0f));
             node->setBypassed (true);
             auto other = g.addNode (std::make_unique<GainNode> (0.5f))->nodeID;
             connectStereo (g, w.audioIn, node->nodeID);
             connectStereo (g, node->nodeID, w.audioOut);
             // The left input goes through the right channel of the node and back to the left
             // output, where it is summed with the bypassed path. The node's other channel stays
             // unconnected.
             ASSERT_TRUE (g.addConnection ({{w.audioIn, 0}, {other, 1}}));
             ASSERT_TRUE (g.addConnection ({{other, 1}, {w.audioOut, 0}}));
         }},
        {"blocks longer than prepared", block * 3 + 17, [] (Graph& g, const Wiring& w)
         {
             // Renders 128 * 3 + 17 = 401 samples at a time in a graph prepared for 128, a length
             // that is no multiple of the prepared one.
             auto delay = std::make_unique<SampleDelay> (SampleDelay::getDescription());
             delay->setDelaySamples (5);
             auto node = g.addNode (std::move (delay))->nodeID;
             connectStereo (g, w.audioIn, node);
             connectStereo (g, node, w.audioOut);
             connectMidi (g, w.midiIn, w.midiOut);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Graph framework;
        RealtimeGraph ours;

        // The same code builds both graphs, so a difference in the output comes from the rendering
        // and not from the wiring.
        for (Graph* graph : {&framework, static_cast<Graph*> (&ours)})
        {
            const auto wiring = addIONodes (*graph);
            c.build (*graph, wiring);
            graph->prepareToPlay (rate, block);
        }

        juce::StringArray expectedMidi, actualMidi;
        const auto numSamples = c.blockSize * 8;
        const auto expected = renderImpulse (framework, numSamples, c.blockSize, expectedMidi);
        const auto actual = renderImpulse (ours, numSamples, c.blockSize, actualMidi);

        // Two silent graphs would agree as well, so the reference has to contain sound.
        EXPECT_GT (expected.getMagnitude (0, numSamples), 0.1f);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (actual.getSample (channel, i), expected.getSample (channel, i), 1.0e-6f) << "channel " << channel << " sample " << i;

        EXPECT_EQ (actualMidi.joinIntoString (" "), expectedMidi.joinIntoString (" "));
        ours.releaseResources();
        framework.releaseResources();
    }
}

// A graph of built-ins at rest (no MIDI, silent input, no voice sounding, no
// tail in a delay line) is left unrendered, and sounds exactly as one that
// renders every block: the same random script of notes, releases, input
// bursts and delay changes through both, where the second holds a node that
// is no built-in and so never rests.
TEST (RealtimeGraph, AGraphAtRestIsLeftUnrenderedAndSoundsAsIfItWereRendered)
{
    struct CountingSine : SineWaveSynth
    {
        CountingSine()
            : SineWaveSynth (SineWaveSynth::getDescription())
        {
        }

        // Counts calls, so the figure is the number of blocks in which the graph really rendered
        // this node.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            renders.fetch_add (1);
            SineWaveSynth::processBlock (buffer, midi);
        }

        std::atomic<int> renders{0};
    };

    struct Patch
    {
        // Declared before graph, because members are initialised in this order and the reference
        // binds to *owned.
        std::unique_ptr<juce::AudioProcessorGraph> owned;
        juce::AudioProcessorGraph& graph;
        // Both processors belong to the graph's nodes; the pointers are valid as long as the patch
        // is.
        CountingSine* sine = nullptr;
        SampleDelay* delay = nullptr;

        // The flag picks the class of graph: true gives the framework's own, which renders its
        // nodes in every block, false gives RealtimeGraph. Nodes and connections are the same in
        // both.
        explicit Patch (bool withOutsideNode)
            : owned (withOutsideNode ? std::make_unique<juce::AudioProcessorGraph>() : std::make_unique<RealtimeGraph>())
            , graph (*owned)
        {
            const auto w = addIONodes (graph);
            auto sineNode = graph.addNode (std::make_unique<CountingSine>());
            auto delayNode = graph.addNode (std::make_unique<SampleDelay> (SampleDelay::getDescription()));
            sine = static_cast<CountingSine*> (sineNode->getProcessor());
            delay = static_cast<SampleDelay*> (delayNode->getProcessor());
            connectMidi (graph, w.midiIn, sineNode->nodeID);
            connectStereo (graph, sineNode->nodeID, delayNode->nodeID);
            connectStereo (graph, w.audioIn, delayNode->nodeID);
            connectStereo (graph, delayNode->nodeID, w.audioOut);

            juce::ignoreUnused (withOutsideNode);

            graph.prepareToPlay (rate, block);
            // Covers the delays the script asks for later, which run from 0 to 399 samples.
            delay->reserve (400);
        }
    };

    for (const auto seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        Patch resting (false), rendered (true);
        std::mt19937 random (seed);
        // Notes started and not yet released; the latest is released first.
        std::vector<int> held;
        constexpr int numBlocks = 400;
        auto rendersBeforeTheEnd = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> input (2, block);
            input.clear();
            juce::MidiBuffer midi;
            const auto roll = random() % 100;
            const auto position = (int) (random() % block);

            // A branch whose condition fails passes its roll on to the next. With no note held,
            // rolls 8 to 17 therefore become input bursts. From block 360 on nothing but releases
            // can happen.
            if (roll < 8 && b < numBlocks - 40)
            {
                held.push_back (60 + (int) (random() % 12));
                midi.addEvent (juce::MidiMessage::noteOn (1, held.back(), (juce::uint8) 100), position);
            }
            else if (roll < 18 && ! held.empty())
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, held.back()), position);
                held.pop_back();
            }
            else if (roll < 22 && b < numBlocks - 40)
            {
                // A burst is cut at the end of the block: from position 120 it has 8 samples
                // instead of 20. Each sample goes to a channel drawn at random.
                for (int i = position; i < juce::jmin (block, position + 20); ++i)
                    input.setSample ((int) (random() % 2), i, 0.5f);
            }
            else if (roll < 26 && b < numBlocks - 40)
            {
                // Drawn once and given to both patches; a second draw would set them to different
                // delays and shift the rest of the script.
                const auto samples = (int) (random() % 400);
                resting.delay->setDelaySamples (samples);
                rendered.delay->setDelaySamples (samples);
            }

            // Every note ends before the last blocks.
            if (b == numBlocks - 40)
            {
                for (auto note : held)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

                held.clear();
            }

            // Ten blocks, 1280 samples, have been rendered since the last releases. A release of
            // 528 samples and a delay of at most 399 end well within that, even for a note-off
            // late in block 360, so from here on the graph should be at rest.
            if (b == numBlocks - 30)
                rendersBeforeTheEnd = resting.sine->renders.load();

            // Rendering overwrites its buffers, so each graph gets its own copies. The comparison
            // below is exact, without a tolerance: waking from rest may not change a single
            // sample.
            juce::AudioBuffer<float> a (input), c (input);
            juce::MidiBuffer midiA (midi), midiC (midi);
            resting.graph.processBlock (a, midiA);
            rendered.graph.processBlock (c, midiC);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (a.getSample (channel, i), c.getSample (channel, i)) << "block " << b << " channel " << channel << " sample " << i;
        }

        // Rendered in every block of the reference, left alone in the last
        // ones: every note and every delayed sample had ended by then.
        EXPECT_EQ (rendered.sine->renders.load(), numBlocks);
        EXPECT_EQ (resting.sine->renders.load(), rendersBeforeTheEnd);

        juce::AudioBuffer<float> silence (2, block);
        juce::MidiBuffer none;

        // Silence after the script must not wake the graph either. The buffer is cleared on each
        // pass because the graph writes its output into it.
        for (int b = 0; b < 10; ++b)
        {
            silence.clear();
            resting.graph.processBlock (silence, none);
        }

        EXPECT_EQ (resting.sine->renders.load(), rendersBeforeTheEnd);
        resting.graph.releaseResources();
        rendered.graph.releaseResources();
    }
}

TEST (RealtimeGraph, AnEditSoundsFromTheNextBlockAndARemovedNodeIsReleasedAndFreedOnTheMessageThread)
{
    RealtimeGraph graph;
    const auto w = addIONodes (graph);
    auto plugin = std::make_unique<ProcessorTestSupport::ProbePlugin> (false, 2.0f);
    std::atomic<bool> destroyed{false}, released{false};
    plugin->destroyedFlag = &destroyed;
    plugin->releasedFlag = &released;
    auto id = graph.addNode (std::move (plugin))->nodeID;
    connectStereo (graph, w.audioIn, id);
    connectStereo (graph, id, w.audioOut);
    graph.prepareToPlay (rate, block);
    released.store (false); // the framework releases before it prepares

    // Shared between the threads: the renderer writes last and blocks, the test reads them and
    // clears running.
    std::atomic<float> last{0.0f};
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};

    // The graph renders on its own thread, as a layer's graph does.
    std::thread renderer ([&]
                          {
                              juce::AudioBuffer<float> buffer (2, block);
                              juce::MidiBuffer midi;

                              while (running.load())
                              {
                                  // The previous output is still in the buffer, so the input is
                                  // filled again for each block.
                                  for (int channel = 0; channel < 2; ++channel)
                                      juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, block);

                                  graph.processBlock (buffer, midi);
                                  // Stored before the block is counted, so whoever sees the new
                                  // count reads a value from that block or a later one.
                                  last.store (buffer.getSample (0, block - 1));
                                  blocks.fetch_add (1);
                                  juce::Thread::sleep (1);
                              } });

    // The first block counted may have been under way before an edit, which is why callers wait
    // for more than one. There is no time limit, so the renderer has to be running.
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
    // The returned reference keeps the node alive across the commit. Once it is dropped, the test
    // no longer has a hold on the plug-in, and the graph alone decides when it is freed.
    auto removed = graph.removeNode (id);
    graph.commit();
    removed = nullptr;
    // This wait merely sleeps and dispatches no messages, so the plug-in has to be still there
    // afterwards.
    waitForBlocks (3);
    EXPECT_EQ (last.load(), 0.0f);
    EXPECT_FALSE (destroyed.load()) << "not before the message thread frees it";
    EXPECT_FALSE (released.load());

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return destroyed.load(); },
                                      2000));
    EXPECT_TRUE (released.load()) << "a prepared plug-in is released before it is deleted";

    // A direct link, made without commit(), sounds once the graph's change
    // message has arrived.
    connectStereo (graph, w.audioIn, w.audioOut);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return last.load() == 1.0f; },
                                      2000));

    // The thread has to be joined before the graph and the atomics it uses go out of scope, and
    // destroying a joinable std::thread would end the program. The checks after its start are
    // EXPECTs, which do not return early, so this point is reached even when one fails.
    running.store (false);
    renderer.join();
}

TEST (RealtimeGraph, APreparedGraphReleasesItsPluginsWhenDeleted)
{
    // Declared outside the inner scope, because the plug-in still writes to them while the graph
    // is being destroyed.
    std::atomic<bool> destroyed{false}, released{false};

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
        // Cleared after preparing, so that a release seen at the end comes from the deletion.
        released.store (false);
    }

    // No message loop runs in this test, so the plug-in has to be gone by the time the graph's
    // destructor returns.
    EXPECT_TRUE (destroyed.load());
    EXPECT_TRUE (released.load());
}

TEST (RealtimeGraph, ResetsAndExclusionsHappenBetweenTheRendersOfANode)
{
    RealtimeGraph graph;
    const auto w = addIONodes (graph);
    auto plugin = std::make_unique<ResetCounter> (2.0f);
    // Taken before the move. The graph owns the plug-in from then on, and the pointer is good for
    // as long as the node stays in it.
    auto* node = plugin.get();
    auto id = graph.addNode (std::move (plugin))->nodeID;
    connectStereo (graph, w.audioIn, id);
    connectStereo (graph, id, w.audioOut);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Renders one block of constant 1.0 and returns a sample of the right channel: 2.0 when the
    // plug-in ran, 0 when the graph was silent.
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
    // The call leaves a request and does not touch the plug-in, so the count stays the same until
    // the next render. That render carries it out once, and the one after it finds nothing
    // pending.
    graph.reset();
    EXPECT_EQ (node->resets.load(), resetsBefore);
    render();
    EXPECT_EQ (node->resets.load(), resetsBefore + 1);
    render();
    EXPECT_EQ (node->resets.load(), resetsBefore + 1);

    // While excluded the node is left alone and silent.
    const auto callsBefore = node->calls.load();
    {
        // The exclusion lasts as long as this object, so the closing brace lets the node back in.
        // It needs no new prepareToPlay, and the count then rises by one: the render missed
        // meanwhile is not made up for.
        const RealtimeGraph::ScopedNodeExclusion exclusion (graph, node);
        EXPECT_EQ (render(), 0.0f);
        EXPECT_EQ (node->calls.load(), callsBefore);
    }

    EXPECT_EQ (render(), 2.0f);
    EXPECT_EQ (node->calls.load(), callsBefore + 1);
}
