// What other threads do to a patch while the message thread changes its
// layers and inserts and the audio thread renders it. Also run with
// ThreadSanitizer (scripts/test-thread-sanitizer.sh EngineTests
// 'CrossThread.*'), which reports any data race among them.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/RealtimeGraph.h"
#include "builtins/framework/SampleDelay.h"
#include "core/ParameterAddressing.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int editSteps = 96;

// The host's audio thread: renders blocks back to back under the
// processor's callback lock, as the framework's plug-in wrappers do, with a
// note in every other block and, when asked, all-notes-off (controller 123)
// from the host in every sixth.
struct HostAudioThread : juce::Thread
{
    HostAudioThread (PlexaProcessor& p, bool allNotesOff)
        : juce::Thread ("host audio")
        , processor (p)
        , sendAllNotesOff (allNotesOff)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; ! threadShouldExit(); ++b)
        {
            midi.clear();
            midi.addEvent (b % 2 == 0 ? juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100)
                                      : juce::MidiMessage::noteOff (1, 60 + (b - 1) % 12),
                           b % 7);

            if (sendAllNotesOff && b % 6 == 3)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 10);

            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }

            blocks.fetch_add (1);
            juce::Thread::yield();
        }
    }

    PlexaProcessor& processor;
    const bool sendAllNotesOff;
    std::atomic<int> blocks{0};
};

// A MIDI device's or the OSC receiver's thread: does its thing over and over.
struct DeliveringThread : juce::Thread
{
    explicit DeliveringThread (std::function<void (int)> fn)
        : juce::Thread ("delivering")
        , action (std::move (fn))
    {
    }

    void run() override
    {
        for (int i = 0; ! threadShouldExit(); ++i)
        {
            action (i);
            done.fetch_add (1);
            juce::Thread::sleep (1);
        }
    }

    std::function<void (int)> action;
    std::atomic<int> done{0};
};

// Counts the resets of the graph it sits in.
struct ResetCounter : ProbePlugin
{
    ResetCounter()
        : ProbePlugin (false)
    {
    }
    void reset() override { resets.fetch_add (1); }
    std::atomic<int> resets{0};
};

// Waits until another thread has moved the counter past seen; false after
// timeoutMs.
bool passesWithin (const std::atomic<int>& counter, int seen, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (counter.load() <= seen)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

// Waits until another thread has moved the counter on; false after timeoutMs.
bool advancesWithin (const std::atomic<int>& counter, int timeoutMs)
{
    return passesWithin (counter, counter.load(), timeoutMs);
}

std::unique_ptr<juce::AudioPluginInstance> builtin (const char* name)
{
    return BuiltinTestSupport::create (name);
}

// One step of the layer and insert edits the message thread makes: layers
// come, move and go (MIDI layers with instrument layers routed to them),
// inserts come and go, an instrument is replaced. The patch keeps at least
// its first instrument layer.
void editLayersAndInserts (PlexaProcessor& processor, int step)
{
    const auto& instruments = processor.getLayers().getInstrumentLayers();
    auto& first = *instruments.getFirst();

    switch (step % 8)
    {
        case 0:
            processor.getLayerCommands().addInstrumentLayer();
            break;

        case 1:
            first.addAudioInsert (std::make_unique<LayerTestPlugins::ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff"}), nullptr, true);
            first.addAudioInsert (builtin ("PassThru"), nullptr, true);
            first.addMidiInsert (std::make_unique<LayerTestPlugins::NoteShifter> ("Up", 12), nullptr, true);
            break;

        case 2:
            if (processor.getLayerCommands().addMidiLayer() != nullptr)
                instruments.getLast()->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                           { ms.midiSourceIndex = processor.getLayers().getMidiLayers().size() - 1; });
            break;

        case 3:
            processor.getLayerCommands().moveInstrumentLayer (0, instruments.size() - 1);
            break;

        case 4:
            first.removeInsert (false, first.getNumInserts (false) - 1);
            first.removeInsert (false, first.getNumInserts (false) - 1);
            first.removeInsert (true, first.getNumInserts (true) - 1);
            break;

        case 5:
            processor.getLayerCommands().deleteMidiLayer (processor.getLayers().getMidiLayers().size() - 1);
            break;

        case 6:
            if (instruments.size() > 1)
                processor.getLayerCommands().deleteInstrumentLayer (instruments.size() - 1);
            break;

        default:
        {
            auto* layer = instruments.getLast();
            layer->setMainPlugin (builtin ("Sine Wave Synth"), &InternalPluginFormat::getSineWaveSynthDescription(), true);
            break;
        }
    }

    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
}

struct Case
{
    const char* name;
    // All-notes-off from the host's MIDI.
    bool hostSendsAllNotesOff;
    // What another thread does meanwhile (none: only the audio thread).
    std::function<void (PlexaProcessor&, int)> elsewhere;
    // The engine whose layers the message thread edits: the processor, or
    // the engine embedded in its last layer.
    bool editEmbedded;
};
} // namespace

TEST (CrossThread, OtherThreadsActOnAPatchWhileItsLayersAndInsertsChange)
{
    const Case cases[] = {
        {"panic from a MIDI device's thread (the controller files' action)", false, [] (PlexaProcessor& p, int)
         {
             auto message = juce::MidiMessage::controllerEvent (1, 20, 127);
             p.getControllerFiles().applyMidiControllerAction ("midi/panic", message);
         },
         false},
        {"all-notes-off asked for on a MIDI device's thread", false, [] (PlexaProcessor& p, int)
         { p.getMidiInput().requestAllNotesOff(); },
         false},
        {"parameter paths written by the OSC receiver's thread", false, [] (PlexaProcessor& p, int i)
         {
             const auto value = (float) (i % 10) / 10.0f;
             setParameterValueFromPath (p, "inst/1/mixLevel", value);
             setParameterValueFromPath (p, "inst/" + juce::String (1 + i % 3) + "/panPos", value);
             setParameterValueFromPath (p, "inst/1/auxSend/1", value);
             setParameterValueFromPath (p, "master/mixLevel", value);
             setParameterValueFromPath (p, "inst/1/effect/1/Cutoff", value);
         },
         false},
        {"controller 123 from the host, on the audio thread", true, nullptr, false},
        {"an embedded engine's play head, set by its layer's graph before every block", true, nullptr, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        // The master layer, which no edit removes, counts the resets of the
        // graphs.
        auto counter = std::make_unique<ResetCounter>();
        auto& resets = *counter;
        processor.getLayers().getMasterLayer()->addAudioInsert (std::move (counter), nullptr, true);

        auto* edited = &processor;

        if (c.editEmbedded)
            edited = &addEmbeddedInstanceLayer (processor);

        prepare (processor, rate, block);

        HostAudioThread audio (processor, c.hostSendsAllNotesOff);
        DeliveringThread other ([&] (int i)
                                { if (c.elsewhere) c.elsewhere (processor, i); });
        audio.startThread();
        other.startThread();

        // Every edit meets at least one block, however the threads are
        // scheduled.
        for (int step = 0; step < editSteps; ++step)
        {
            editLayersAndInserts (*edited, step);

            for (const auto seen = audio.blocks.load(); audio.blocks.load() == seen;)
                std::this_thread::yield();
        }

        other.stopThread (5000);

        // An all-notes-off resets the graphs: the host's at once, a panic's
        // once its delay has passed. One more after the edits, with the
        // patch as they left it, must reach the graphs too.
        if (c.hostSendsAllNotesOff || juce::String (c.name).startsWith ("panic"))
        {
            const auto before = resets.resets.load();

            if (! c.hostSendsAllNotesOff)
                c.elsewhere (processor, 0);

            EXPECT_TRUE (passesWithin (resets.resets, before, 10000)) << "the graphs were not reset after " << before << " resets";
        }

        audio.stopThread (5000);

        EXPECT_GT (audio.blocks.load(), editSteps);
        EXPECT_GT (other.done.load(), 0);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
        EXPECT_GE (edited->getLayers().getInstrumentLayers().size(), 1);
    }
}

TEST (CrossThread, InstrumentLayersFollowTheirMidiLayerInTheSameStepThatDeletesAnother)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    // Each instrument layer listens to one MIDI layer; the block checks, under
    // the lock it renders in, that every layer's source is still the MIDI
    // layer it was routed to (or the processor's MIDI once that one is gone).
    struct Route
    {
        InstrumentProcessor* instrument;
        MidiFxProcessor* source;
    };

    std::vector<Route> routes;
    std::atomic<int> wrongSources{0}, checkedBlocks{0};
    std::atomic<bool> running{true};

    auto build = [&]
    {
        routes.clear();

        for (int i = 0; i < 4; ++i)
            processor.getLayerCommands().addMidiLayer();

        for (int i = 0; i < 3; ++i)
        {
            auto* instrument = processor.getLayerCommands().addInstrumentLayer();
            instrument->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                            { ms.midiSourceIndex = 1 + i; });
            routes.push_back ({instrument, processor.getLayers().getMidiLayers()[1 + i]});
        }
    };

    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        build();
    }

    std::thread host ([&]
                      {
                          juce::AudioBuffer<float> buffer (2, block);
                          juce::MidiBuffer midi;

                          while (running.load())
                          {
                              {
                                  const juce::ScopedLock sl (processor.getCallbackLock());
                                  const auto& midiLayers = processor.getLayers().getMidiLayers();

                                  for (const auto& route : routes)
                                  {
                                      const auto source = route.instrument->getMidiSettings().midiSourceIndex;
                                      const auto expected = midiLayers.indexOf (route.source);

                                      if (source != expected)
                                          wrongSources.fetch_add (1);
                                  }

                                  processor.processBlock (buffer, midi);
                              }

                              checkedBlocks.fetch_add (1);
                              std::this_thread::yield();
                          } });

    // The first MIDI layer, which no instrument layer listens to, goes: the
    // others move down a place, and the layers listening to them follow.
    // Then the patch is built again.
    for (int round = 0; round < 20; ++round)
    {
        while (processor.getLayers().getMidiLayers().size() > 1)
        {
            const auto* gone = processor.getLayers().getMidiLayers()[0];
            processor.getLayerCommands().deleteMidiLayer (0);

            const juce::ScopedLock sl (processor.getCallbackLock());

            for (auto& route : routes)
                if (route.source == gone)
                    route.source = nullptr;
        }

        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            routes.clear();
        }

        while (processor.getLayers().getInstrumentLayers().size() > 1)
            processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().size() - 1);

        processor.getLayerCommands().deleteMidiLayer (0);

        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            build();
        }

        // Every rebuilt patch is rendered a few times before the next round
        // takes it apart, however the threads are scheduled.
        for (const auto seen = checkedBlocks.load(); checkedBlocks.load() < seen + 2;)
            std::this_thread::yield();
    }

    running.store (false);
    host.join();

    EXPECT_GT (checkedBlocks.load(), 20);
    EXPECT_EQ (wrongSources.load(), 0);
}

TEST (CrossThread, AGraphChangesIsResetAndRestoredWhileAnotherThreadRendersIt)
{
    // A layer's or a ComboBox's graph: rendered on one thread, its delay set
    // (as the latency alignment does) and the graph reset on another, edited
    // and a node's state restored on the message thread.
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    RealtimeGraph graph;
    graph.setPlayConfigDetails (2, 2, rate, block);
    const auto audioIn = graph.addNode (std::make_unique<IO> (IO::audioInputNode))->nodeID;
    const auto audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;
    const auto midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode))->nodeID;

    auto delayPlugin = std::make_unique<SampleDelay> (SampleDelay::getDescription());
    auto& delay = *delayPlugin;
    const auto delayId = graph.addNode (std::move (delayPlugin))->nodeID;
    const auto synth = graph.addNode (builtin ("Sine Wave Synth"))->nodeID;

    auto link = [&] (juce::AudioProcessorGraph::NodeID from, juce::AudioProcessorGraph::NodeID to)
    {
        for (int channel = 0; channel < 2; ++channel)
            graph.addConnection ({{from, channel}, {to, channel}});
    };

    link (audioIn, delayId);
    link (delayId, audioOut);
    link (synth, audioOut);
    graph.addConnection ({{midiIn, juce::AudioProcessorGraph::midiChannelIndex}, {synth, juce::AudioProcessorGraph::midiChannelIndex}});
    graph.prepareToPlay (rate, block);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, alignments{0};

    std::thread renderer ([&]
                          {
                              juce::AudioBuffer<float> buffer (2, block);
                              juce::MidiBuffer midi;

                              for (int b = 0; running.load(); ++b)
                              {
                                  buffer.clear();
                                  buffer.setSample (0, 0, 1.0f);
                                  midi.clear();
                                  midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 90), 0);
                                  graph.processBlock (buffer, midi);
                                  blocks.fetch_add (1);
                                  std::this_thread::yield();
                              } });

    std::thread aligner ([&]
                         {
                             for (int i = 0; running.load(); ++i)
                             {
                                 delay.setDelaySamples ((i * 997) % 3000);
                                 graph.reset();
                                 alignments.fetch_add (1);
                                 juce::Thread::sleep (1);
                             } });

    juce::MemoryBlock state;
    delay.getStateInformation (state);
    auto extra = juce::AudioProcessorGraph::NodeID();

    for (int step = 0; step < 200; ++step)
    {
        if (step % 2 == 0)
        {
            extra = graph.addNode (builtin ("PassThru"))->nodeID;
            link (synth, extra);
            link (extra, audioOut);
        }
        else
        {
            graph.removeNode (extra);
        }

        graph.commit();
        delay.applyPendingChanges();

        if (step % 10 == 5)
        {
            const RealtimeGraph::ScopedNodeExclusion exclusion (graph, &delay);
            delay.setStateInformation (state.getData(), (int) state.getSize());
        }

        // Every change meets rendered blocks, and every tenth an alignment,
        // however slowly a loaded machine schedules the two threads.
        if (! advancesWithin (blocks, 10000) || (step % 10 == 9 && ! advancesWithin (alignments, 10000)))
        {
            ADD_FAILURE() << "the render or the alignment thread stalled at step " << step;
            break;
        }
    }

    running.store (false);
    aligner.join();
    renderer.join();
    pumpMessages();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_GE (alignments.load(), 20);
    EXPECT_GE (graph.getNumSequencesBuilt(), 200);
}
