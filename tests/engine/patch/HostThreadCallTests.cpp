// The calls a host makes on threads of its own: a state restored there is
// loaded when the call returns, a state written there is whole while the
// message thread edits the patch, a preparation there leaves every graph
// ready for the first block, and an offline render never meets a patch that
// is still being built. This test's thread is the message thread and runs its
// loop meanwhile, as a host's UI thread does; where it does not, the calls
// give up on it.
#include "ProcessorTestSupport.h"

#include "builtins/ComboBoxTestSupport.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "core/MessageThreadCall.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Runs call on a thread of its own, as a host does, while this thread runs
// its message loop. True when the call returned within timeoutMs.
bool callOnHostThread (const std::function<void()>& call, int timeoutMs = 20000)
{
    std::atomic<bool> returned{false};
    std::thread host ([&]
                      {
                          call();
                          returned.store (true); });
    const auto inTime = runMessageLoopUntil ([&]
                                             { return returned.load(); },
                                             timeoutMs);
    host.join();
    return inTime;
}

juce::MemoryBlock stateOf (PlexaProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// The state of a patch of that name whose instrument layers (Sine Wave
// Synths) are titled name 1, name 2 ...
juce::MemoryBlock makePatchState (const juce::String& name, int instruments)
{
    PlexaProcessor source (PlexaProcessor::Mode::plugin);
    source.getPatchState().getMetadata().name = name;

    for (int i = 1; i < instruments; ++i)
        source.getLayerCommands().addInstrumentLayer();

    for (int i = 0; i < instruments; ++i)
        source.getLayers().getInstrumentLayers()[i]->title = name + " " + juce::String (i + 1);

    return stateOf (source);
}

juce::StringArray instrumentTitles (const PlexaProcessor& processor)
{
    juce::StringArray titles;

    for (auto* layer : processor.getLayers().getInstrumentLayers())
        titles.add (layer->title);

    return titles;
}
} // namespace

TEST (HostThreadCalls, AStateSetOnAHostThreadIsLoadedWhenTheCallReturns)
{
    ScriptedUi ui;
    const auto patch = makePatchState ("Hosted", 3);

    for (auto mode : {PlexaProcessor::Mode::plugin, PlexaProcessor::Mode::embedded})
    {
        SCOPED_TRACE (mode == PlexaProcessor::Mode::plugin ? "plug-in" : "embedded");
        PlexaProcessor p (mode);
        prepare (p, rate, block);

        // What the host finds the moment its call returns.
        juce::StringArray titlesOnReturn;
        juce::String nameOnReturn;

        ASSERT_TRUE (callOnHostThread ([&]
                                       {
                                           p.setStateInformation (patch.getData(), (int) patch.getSize());
                                           titlesOnReturn = instrumentTitles (p);
                                           nameOnReturn = p.getPatchState().getMetadata().name; }));

        EXPECT_EQ (titlesOnReturn, (juce::StringArray{"Hosted 1", "Hosted 2", "Hosted 3"}));
        EXPECT_EQ (nameOnReturn, "Hosted");
        EXPECT_FALSE (p.getPatchFiles().isPatchModified());

        // Asked on a host thread, the state is the loaded patch as the
        // processor writes it.
        juce::MemoryBlock answered;
        ASSERT_TRUE (callOnHostThread ([&]
                                       { p.getStateInformation (answered); }));
        EXPECT_EQ (answered, stateOf (p));
        auto xml = xmlOf (answered);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByName ("PresetMetadata")->getStringAttribute ("name"), "Hosted");
    }
}

// A host that blocks its UI thread while it waits for a call it makes on
// another thread must get the call back; the state is loaded once the
// message thread runs again, and answered until then.
TEST (HostThreadCalls, AMessageThreadThatDoesNotAnswerLeavesTheStateToLoadLater)
{
    ScriptedUi ui;
    const Timeouts::ScopedValue quickly (Timeouts::messageThreadAnswerMs, 100);
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    const auto patch = makePatchState ("Later", 2);

    std::thread host ([&]
                      { p.setStateInformation (patch.getData(), (int) patch.getSize()); });
    host.join();
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 1);

    juce::MemoryBlock answered;
    std::thread hostAsks ([&]
                          { p.getStateInformation (answered); });
    hostAsks.join();
    EXPECT_EQ (answered, patch);
    EXPECT_EQ (stateOf (p), patch);

    pumpMessages();
    EXPECT_EQ (instrumentTitles (p), (juce::StringArray{"Later 1", "Later 2"}));
    EXPECT_FALSE (p.getPatchFiles().isPatchModified());
}

// Where the message thread is a host's UI thread that the host blocks for
// its call (its message-manager lock held around it), the host's thread
// delivers the plug-in's messages itself, in their order, so the state is
// loaded when the call returns; then it hands them back.
TEST (HostThreadCalls, AHostThreadTakesOverTheMessagesOfAMessageThreadTheHostBlocks)
{
    struct RecordingTakeOver : MessageThreadCall::TakeOver
    {
        bool mayTakeOver() override { return true; }
        void handBack() override { ++handedBack; }
        std::atomic<int> handedBack{0};
    };

    ScriptedUi ui;
    const Timeouts::ScopedValue quickly (Timeouts::messageThreadTakeOverMs, 50);
    RecordingTakeOver takeOver;
    MessageThreadCall::setTakeOver (&takeOver);

    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    const auto patch = makePatchState ("Taken", 2);

    // A message posted before the call is delivered before it, on the
    // thread that delivers the call.
    std::atomic<bool> earlierOnHostThread{false};
    std::atomic<bool> hostThreadRunning{false};
    juce::MessageManager::callAsync ([&]
                                     { earlierOnHostThread = hostThreadRunning.load(); });

    juce::StringArray titlesOnReturn;
    juce::WaitableEvent returned;
    std::thread host ([&]
                      {
                          hostThreadRunning = true;
                          p.setStateInformation (patch.getData(), (int) patch.getSize());
                          titlesOnReturn = instrumentTitles (p);
                          returned.signal(); });

    // The host's UI thread stands still until the call has returned.
    const auto inTime = returned.wait (20000);
    host.join();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    MessageThreadCall::setTakeOver (nullptr);

    ASSERT_TRUE (inTime);
    EXPECT_EQ (titlesOnReturn, (juce::StringArray{"Taken 1", "Taken 2"}));
    EXPECT_TRUE (earlierOnHostThread.load());
    EXPECT_EQ (takeOver.handedBack.load(), 1);
    EXPECT_FALSE (p.getPatchFiles().isPatchModified());
}

// A host thread that took the messages over may find its call run by another
// thread between two of its rounds (the host's UI thread, which delivers the
// plug-in's messages in its own calls to the plug-in's views): the call
// returns as soon as it has run, whoever ran it, and takes no further round.
TEST (HostThreadCalls, ACallAnotherThreadRunsWhileAHostThreadTookTheMessagesOverReturnsAtOnce)
{
    // Before the first round, the host's UI thread (this test's) delivers
    // the messages, the call among them.
    struct UiThreadDeliversFirst : MessageThreadCall::TakeOver
    {
        bool mayTakeOver() override { return ! ended.load(); }
        void handBack() override {}

        bool beginRound() override
        {
            if (rounds.fetch_add (1) == 0)
            {
                deliverNow.signal();
                delivered.wait (20000);
            }

            return ! ended.load();
        }

        std::atomic<int> rounds{0};
        std::atomic<bool> ended{false};
        juce::WaitableEvent deliverNow, delivered;
    };

    const Timeouts::ScopedValue quickly (Timeouts::messageThreadTakeOverMs, 50);
    // A caller that never returns keeps it: it is not freed.
    auto* takeOver = new UiThreadDeliversFirst;
    MessageThreadCall::setTakeOver (takeOver);

    auto ran = std::make_shared<std::atomic<bool>> (false);
    auto returned = std::make_shared<juce::WaitableEvent> (true);
    std::thread host ([ran, returned]
                      {
                          MessageThreadCall::run ([ran] { ran->store (true); });
                          returned->signal(); });

    // The UI thread stands still until the host's thread takes over.
    ASSERT_TRUE (takeOver->deliverNow.wait (20000));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ran->load(); },
                                      20000));
    takeOver->delivered.signal();

    const auto inTime = returned->wait (20000);
    takeOver->ended.store (true);
    const auto rounds = takeOver->rounds.load();
    MessageThreadCall::setTakeOver (nullptr);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    if (inTime)
    {
        host.join();
        delete takeOver;
    }
    else
    {
        host.detach();
    }

    EXPECT_TRUE (inTime) << "the call never returned";
    EXPECT_EQ (rounds, 1);
}

TEST (HostThreadCalls, StatesWrittenOnAHostThreadAreWholeWhileTheMessageThreadEdits)
{
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    auto& knobs = p.getMacroKnobs();

    std::atomic<bool> stop{false}, hostDone{false};
    std::atomic<int> written{0};
    juce::StringArray problems; // the host thread's

    std::thread host ([&]
                      {
                          while (! stop.load())
                          {
                              juce::MemoryBlock state;
                              p.getStateInformation (state);
                              auto xml = xmlOf (state);
                              ++written;

                              if (xml == nullptr || ! xml->hasTagName ("PlexaPreset"))
                              {
                                  problems.add ("unreadable state");
                                  continue;
                              }

                              auto macros = 0;

                              for (auto* macro : xml->getChildWithTagNameIterator ("MacroParameter"))
                              {
                                  ++macros;

                                  for (auto* link : macro->getChildWithTagNameIterator ("link"))
                                      if (! link->getStringAttribute ("paramPath").startsWith ("inst/"))
                                          problems.add ("link without its path");
                              }

                              if (macros != knobs.getNumMacros())
                                  problems.add (juce::String (macros) + " macros");

                              if (xml->getChildByName ("Layer") == nullptr || xml->getChildByName ("AudioFxLane") == nullptr)
                                  problems.add ("layers missing");
                          }

                          hostDone.store (true); });

    // The message thread edits layers, inserts, links, names and metadata,
    // running its loop between the edits.
    const auto passThru = InternalPluginFormat::getPassThruDescription();

    for (int step = 0, seen = 0; step < 240; ++step)
    {
        // Every twelfth edit waits (serving the host thread's calls) until
        // the host has written a state since the last such wait, however
        // seldom a loaded machine runs it: at least 20 states taken among
        // the edits. The deadline only guards against a hang.
        if (step % 12 == 0)
        {
            if (! runMessageLoopUntil ([&]
                                       { return written.load() > seen; },
                                       60000))
            {
                ADD_FAILURE() << "the host wrote no state for a minute before step " << step;
                break;
            }

            seen = written.load();
        }

        const auto macro = step % knobs.getNumMacros();

        switch (step % 6)
        {
            case 0:
                ASSERT_NE (p.getLayerCommands().addInstrumentLayer(), nullptr);
                break;
            case 1:
                knobs.getMacroLinks (macro)->add (std::make_unique<MacroLink> (p.getLayers().getInstrumentLayers().getLast(), "inst/" + juce::String (p.getLayers().getInstrumentLayers().size()) + "/mixLevel"));
                knobs.setMacroHostValue (macro, (float) (step % 10) / 10.0f);
                break;
            case 2:
                p.getLayers().getInstrumentLayers().getLast()->addInsert (false, p.getLayerPlugins().loadPlugin (passThru, 2, 2, nullptr), &passThru, true);
                knobs.setMacroName (macro, "Knob " + juce::String (step));
                break;
            case 3:
                p.getPatchState().getMetadata().name = "Edited " + juce::String (step);
                p.getLayers().getInstrumentLayers().getLast()->title = "Layer " + juce::String (step);
                break;
            case 4:
                knobs.getMacroLinks (macro)->clear();
                break;
            default:
                ASSERT_TRUE (p.getLayerCommands().deleteInstrumentLayer (p.getLayers().getInstrumentLayers().size() - 1));
                break;
        }

        // The host thread's calls waiting for the message thread are served.
        pumpMessages();
    }

    stop.store (true);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return hostDone.load(); },
                                      20000));
    host.join();

    EXPECT_GE (written.load(), 20);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ");
}

// The hosted plug-in's state calls wait for the message thread (the
// framework's VST3 hosting takes the message-manager lock around them), and
// this one takes its time over them.
TEST (HostThreadCalls, ALayerDeletionDuringAHostsStateCallCompletes)
{
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);

    auto slow = scanVst3 (p, juce::String (PLEXA_TEST_PLUGIN_DIR) + "/slow/vst3/PlexaTestSlowState.vst3");
    ASSERT_EQ (slow.name, "Plexa Test Slow State");
    auto* hosted = p.getLayerCommands().createNewInstrumentLayerWithPlugin (p.getLayerPlugins().loadPlugin (slow, 0, 2, nullptr), &slow, true, 1.0f, 0.5f);
    ASSERT_NE (hosted, nullptr);
    p.getLayers().activate (*hosted);
    ASSERT_NE (p.getLayerCommands().addInstrumentLayer(), nullptr);

    // A waiting caller asks whether it may take the messages over once the
    // message thread has been quiet for a moment: the question proves the
    // host's call is posted and waits. The answer is no, so it goes on
    // waiting for this thread.
    struct WaitingCaller : MessageThreadCall::TakeOver
    {
        bool mayTakeOver() override
        {
            asked.signal();
            return false;
        }

        void handBack() override {}
        juce::WaitableEvent asked{true};
    };

    WaitingCaller waitingCaller;
    const Timeouts::ScopedValue quickly (Timeouts::messageThreadTakeOverMs, 1);
    MessageThreadCall::setTakeOver (&waitingCaller);

    std::atomic<bool> returned{false};
    juce::MemoryBlock state;
    std::thread host ([&]
                      {
                          p.getStateInformation (state);
                          returned.store (true); });

    // The host's call is under way (it waits for this thread) when the
    // message thread deletes a layer.
    const auto hostWaits = waitingCaller.asked.wait (20000);
    MessageThreadCall::setTakeOver (nullptr);
    EXPECT_TRUE (hostWaits);
    EXPECT_TRUE (p.getLayerCommands().deleteInstrumentLayer (2));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return returned.load(); },
                                      20000));
    host.join();

    auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    auto layers = 0;

    for (auto* layer : xml->getChildWithTagNameIterator ("Layer"))
        layers += layer->toString().contains ("Plexa Test Slow State") ? 10 : 1;

    EXPECT_EQ (layers, 11) << "the default layer and the hosted one, after the deletion";
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 2);
}

TEST (HostThreadCalls, PreparingOnAHostThreadLeavesEveryLayerAndComboBoxGraphReady)
{
    using namespace ComboBoxTestSupport;
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);

    // INST 1, the default Sine Wave Synth, to the left; INST 2 a ComboBox
    // whose graph plays a Sine Wave Synth of its own, to the right.
    p.getLayers().getInstrumentLayers()[0]->panPos.setValue (0.0f, true);
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    const auto synth = addBuiltin (graph, "Sine Wave Synth");
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), synth));
    ASSERT_TRUE (connectStereo (graph, synth, ioNode (graph, "Audio Output")));
    auto* comboLayer = p.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (comboBox), 1.0f, 1.0f);
    ASSERT_NE (comboLayer, nullptr);
    p.getLayers().activate (*comboLayer);

    // The message thread is busy for a moment when the host prepares (a
    // redraw, a timer), and the host's first block follows the moment its
    // call returns.
    juce::MessageManager::callAsync ([]
                                     { juce::Thread::sleep (200); });
    constexpr int notePosition = 100;
    juce::AudioBuffer<float> out;

    ASSERT_TRUE (callOnHostThread ([&]
                                   {
                                       prepare (p, rate, block);
                                       out = render (p, 4 * block, block, notesOn ({ 69 }, 100, 1, notePosition)); }));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel == 0 ? "the layer's own synth" : "the ComboBox's synth");
        // A sine from phase 0: its first sample is 0, the next is not.
        EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (channel), out.getNumSamples(), 1.0e-6f), notePosition + 1);
        EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (channel, block), 3 * block, rate), 440.0, 1.0);
    }
}

// Offline, a block waits for a load in progress: the host's audio thread
// (which renders under the callback lock, as the plug-in wrappers do) sees
// the old patch or the whole new one, never one in between.
TEST (HostThreadCalls, RenderingOfflineNoBlockMeetsAPatchStillBeingBuilt)
{
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    p.setNonRealtime (true);
    prepare (p, rate, block);

    const auto small = makePatchState ("Small", 1);
    const auto large = makePatchState ("Large", 5);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::set<int> layerCountsSeen;
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;

                           while (! stop.load())
                           {
                               const juce::ScopedLock sl (p.getCallbackLock());
                               layerCountsSeen.insert (p.getLayers().getInstrumentLayers().size());
                               buffer.clear();
                               p.processBlock (buffer, midi);
                               ++blocks;
                           } });

    for (int i = 0; i < 6; ++i)
    {
        const auto& patch = i % 2 == 0 ? large : small;
        p.setStateInformation (patch.getData(), (int) patch.getSize());

        // Each patch plays a few blocks before the next comes.
        const auto before = blocks.load();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return blocks.load() > before + 2; },
                                          10000));
    }

    stop.store (true);
    audio.join();

    EXPECT_EQ (layerCountsSeen, (std::set<int>{1, 5}));
}
