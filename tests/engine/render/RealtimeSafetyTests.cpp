#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "RealtimeWatch.h"

#include "builtins/ComboBoxTestSupport.h"
#include "builtins/framework/SineWaveSynth.h"
#include "core/ParameterPaths.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The host's audio thread: renders blocks back to back, each with the MIDI
// prepared for it, and opens the counting window after the warm-up.
struct AudioThread : juce::Thread
{
    AudioThread (PlexaProcessor& p, const std::vector<juce::MidiBuffer>& m, int warmUp, int counted)
        : juce::Thread ("audio"), processor (p), blockMidi (m), warmUpBlocks (warmUp), countedBlocks (counted)
    {
    }

    void run() override
    {
        RealtimeWatch::watchThisThread();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        const auto numBlocks = warmUpBlocks + countedBlocks;

        for (int b = 0; b < numBlocks; ++b)
        {
            if (b == warmUpBlocks)
                RealtimeWatch::startCounting();

            // Keeps pace with the editing message thread, so its edits are
            // spread over the whole run however fast the blocks render.
            while (editSteps.load() < b * minEditSteps / numBlocks && ! threadShouldExit())
                juce::Thread::sleep (1);

            midi.clear();
            midi.addEvents (blockMidi[(size_t) b % blockMidi.size()], 0, block, 0);

            if (beforeBlock != nullptr)
                beforeBlock (b);

            processor.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, block));
            ++rendered;
        }

        RealtimeWatch::stopCounting();
    }

    PlexaProcessor& processor;
    const std::vector<juce::MidiBuffer>& blockMidi;
    const int warmUpBlocks, countedBlocks;
    std::atomic<int> rendered { 0 };
    // Edits made by the message thread while this one plays.
    std::atomic<int> editSteps { 0 };
    static constexpr int minEditSteps = 12;
    float peak = 0.0f;
    // What the host does on its audio thread before each block (automation).
    std::function<void (int block)> beforeBlock;
};

// Starts the audio thread and calls edit (with a step number) on the message
// thread every 2 ms while it plays (the audio thread waits for the edits
// when it runs ahead); then checks the counted window: every
// block rendered and heard, no stage wait missed, no allocation and no lock
// wait on the watched threads.
void editWhilePlaying (AudioThread& audio, PlexaProcessor& processor, const std::function<void (int step)>& edit)
{
    // The counters run for the whole process; this window counts its own.
    const auto allocationsBefore = RealtimeWatch::getAllocations();
    const auto waitsBefore = RealtimeWatch::getLockWaits();

    audio.startThread();
    int step = 0;

    while (audio.isThreadRunning())
    {
        edit (step++);
        audio.editSteps.store (step);
        juce::Thread::sleep (2);
    }

    EXPECT_EQ (audio.rendered.load(), audio.warmUpBlocks + audio.countedBlocks);
    EXPECT_GT (audio.peak, 0.01f);
    EXPECT_GT (step, 10);
    EXPECT_EQ (processor.getNumMissedStageWaits(), 0);

    EXPECT_EQ (RealtimeWatch::getAllocations() - allocationsBefore, 0) << "first allocation: " << RealtimeWatch::getFirstAllocationSize() << " bytes";
    EXPECT_EQ (RealtimeWatch::getLockWaits() - waitsBefore, 0);
}
} // namespace

TEST (RealtimeSafety, NoAllocationOrLockWaitOnAudioOrLayerThreadsWhileAPatchPlays)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // A patch with every stage busy: a MIDI layer feeding one instrument
    // layer, four instrument layers in all, an AUX layer fed by sends, the
    // master layer; two layers latch, one converts channels.
    auto* midiLayer = processor.createNewMidiLayer();
    processor.activateLayer (*midiLayer);

    for (int i = 0; i < 3; ++i)
        processor.activateLayer (*processor.createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f));

    auto* aux = processor.createNewAudioFxLayer (1.0f, 0.5f);
    processor.activateLayer (*aux);

    processor.getInstrumentLayers()[1]->midiSourceIndex.store (0);
    processor.getInstrumentLayers()[2]->setLatchMode (true, true);
    processor.getInstrumentLayers()[2]->setLatchEnabled (true);
    processor.getInstrumentLayers()[3]->midiConvChannel.store (3);

    for (auto* layer : processor.getInstrumentLayers())
        layer->sendParameters[1]->setValue (0.8f, true);

    // A probe in every layer's graph marks the job's thread as watched the
    // first time it renders.
    auto watchLayer = [] (LayerProcessor& layer) { addProbeToLayer (layer).onProcess = [] { RealtimeWatch::watchThisThread(); }; };

    for (auto* layer : processor.getMidiLayers())
        watchLayer (*layer);
    for (auto* layer : processor.getInstrumentLayers())
        watchLayer (*layer);
    for (auto* layer : processor.getAudioFxLayers())
        watchLayer (*layer);

    prepare (processor, rate, block);

    // Notes on and off, pedal, pitch bend and controllers in a cycle of
    // blocks.
    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        auto& midi = blockMidi[(size_t) b];
        auto note = 48 + (b % 8) * 3;

        if (b % 2 == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + b * 5)), b * 7);
            midi.addEvent (juce::MidiMessage::noteOn (1, note + 4, (juce::uint8) 90), b * 9);
        }
        else
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 3), 3);
            midi.addEvent (juce::MidiMessage::noteOff (1, note + 1), 100);
        }

        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 100), 50);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 60);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 4 == 0 ? 127 : 0), 70);
    }

    // Warm-up long enough for every block of the cycle to have passed a few
    // times (buffers reach their working size), then count.
    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread moves levels, pans and sends, so the
    // ramps run while the window is open.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          auto& layer = *processor.getInstrumentLayers()[step % processor.getInstrumentLayers().size()];
                          layer.mixLevel.setValue ((step % 5) * 0.2f, true);
                          layer.panPos.setValue ((step % 3) * 0.5f, true);
                          layer.sendParameters[1]->setValue ((step % 4) * 0.25f, true);
                      });
}

TEST (RealtimeSafety, TheWatchSeesAllocationsAndLockWaitsOnWatchedThreads)
{
    // The counters themselves must work, or the test above proves nothing.
    auto allocationsBefore = RealtimeWatch::getAllocations();
    auto waitsBefore = RealtimeWatch::getLockWaits();

    struct Worker : juce::Thread
    {
        juce::CriticalSection& lock;
        explicit Worker (juce::CriticalSection& l) : juce::Thread ("worker"), lock (l) {}
        void run() override
        {
            RealtimeWatch::watchThisThread();
            RealtimeWatch::startCounting();
            {
                juce::MemoryBlock memory (100); // one allocation, in a library the compiler cannot see through
            }
            const juce::ScopedLock sl (lock);
            RealtimeWatch::stopCounting();
        }
    };

    juce::CriticalSection lock;
    Worker worker (lock);
    {
        const juce::ScopedLock held (lock);
        worker.startThread();
        juce::Thread::sleep (100);
    }
    worker.stopThread (2000);

    EXPECT_EQ (RealtimeWatch::getAllocations() - allocationsBefore, 1);
    EXPECT_EQ (RealtimeWatch::getLockWaits() - waitsBefore, 1);
}

namespace
{
// A stopped host: the processor follows its tempo, runs its own clock and
// lets the block's MIDI drive the trigger logic.
struct StoppedHostPlayHead : juce::AudioPlayHead
{
    StoppedHostPlayHead()
    {
        position.setBpm (133.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
        position.setIsPlaying (false);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

struct CountingListener final : EventListener
{
    std::atomic<int> received { 0 };
    void eventReceived (EventBroadcaster*, int) override { received.fetch_add (1); }
};
} // namespace

TEST (RealtimeSafety, NoAllocationOrLockWaitWhileMidiFromEveryThreadReachesTheStageTheTriggerAndTheBus)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Listeners on both broadcasters, so every note and controller becomes
    // an event for the message thread.
    CountingListener listener;
    processor.getEventBroadcaster().addListener (&listener);
    processor.getControllerBroadcaster().addListener (&listener);

    StoppedHostPlayHead host;
    processor.setPlayHead (&host);
    processor.getTransport().setTriggerMode (Transport::triggerTwoBars);
    processor.getTransport().setLoopBarCount (1);
    processor.getMidiInput().setGlobalTranspose (3);

    for (auto* layer : processor.getInstrumentLayers())
        addProbeToLayer (*layer).onProcess = [] { RealtimeWatch::watchThisThread(); };

    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        auto& midi = blockMidi[(size_t) b];
        auto note = 50 + (b % 4) * 5;

        if (b % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1 + b % 3, note, (juce::uint8) 100), b * 3);
        else
            midi.addEvent (juce::MidiMessage::noteOff (1 + (b - 1) % 3, note - 5), 20);

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 8 < 4 ? 127 : 0), 30);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, b * 4), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, b * 2), 41);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, b * 5), 50);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 - b * 50), 60);
    }

    // The counters run for the whole process; this test counts its own.
    const auto allocationsBefore = RealtimeWatch::getAllocations();
    const auto waitsBefore = RealtimeWatch::getLockWaits();

    AudioThread audio (processor, blockMidi, 400, 2000);
    audio.startThread();

    // Meanwhile the message thread sends from the GUI queue, a device or OSC
    // source and the on-screen keyboard's trigger path, and turns the queued
    // events into bus events.
    int step = 0;

    while (audio.isThreadRunning())
    {
        processor.getMidiInput().getState().guiMidi.push (juce::MidiMessage::controllerEvent (1, 2, step % 128));
        processor.getTransport().injectMidiMessage (Transport::oscMidiSourceName,
                                               juce::MidiMessage::noteOn (1, 40 + step % 10, (juce::uint8) 90));
        processor.getTransport().injectMidiMessage (Transport::oscMidiSourceName, juce::MidiMessage::noteOff (1, 40 + step % 10));
        processor.getAudioThreadEvents().deliverPending();
        audio.editSteps.store (++step);
        juce::Thread::sleep (1);
    }

    processor.getAudioThreadEvents().deliverPending();
    pumpMessages();

    EXPECT_EQ (audio.rendered.load(), 2400);
    EXPECT_GT (step, 10);
    EXPECT_GT (listener.received.load(), 1000);
    EXPECT_EQ (processor.getTransport().getTempo(), 133.0);

    EXPECT_EQ (RealtimeWatch::getAllocations() - allocationsBefore, 0) << "first allocation: " << RealtimeWatch::getFirstAllocationSize() << " bytes";
    EXPECT_EQ (RealtimeWatch::getLockWaits() - waitsBefore, 0);

    processor.setPlayHead (nullptr);
    processor.getEventBroadcaster().removeListener (&listener);
    processor.getControllerBroadcaster().removeListener (&listener);
}

TEST (RealtimeSafety, InsertChainsStayRealtimeSafe)
{
    using namespace LayerTestPlugins;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Every chain kind busy, every MIDI-taking audio insert with MIDI: a
    // MIDI layer with two MIDI inserts feeding an instrument layer that has
    // a MIDI insert and three audio inserts, an AUX layer and the master
    // layer with inserts of their own. A probe in each chain marks the job
    // threads as watched.
    struct WatchProbe : ProbePlugin
    {
        WatchProbe() : ProbePlugin (false)
        {
            producesMidiFlag = true; // passes the MIDI chain on
            onProcess = [] { RealtimeWatch::watchThisThread(); };
        }
    };

    auto watchProbe = [] { return std::make_unique<WatchProbe>(); };

    auto* midiLayer = processor.createNewMidiLayer();
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Up", 12), nullptr, true);
    midiLayer->addMidiInsert (watchProbe(), nullptr, true);
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Down", -12), nullptr, true);
    processor.activateLayer (*midiLayer);

    auto& instrument = *processor.getInstrumentLayers()[0];
    instrument.midiSourceIndex.store (0);
    instrument.addMidiInsert (std::make_unique<NoteShifter> ("Fifth", 7), nullptr, true);
    instrument.addAudioInsert (std::make_unique<ArithmeticEffect> ("Listening 1", 0.9f, 0.0f, 0, true), nullptr, true);
    instrument.addAudioInsert (watchProbe(), nullptr, true);
    instrument.addAudioInsert (std::make_unique<ArithmeticEffect> ("Listening 2", 0.9f, 0.0f, 0, true), nullptr, true);
    instrument.sendParameters[1]->setValue (0.8f, true);

    auto* aux = processor.createNewAudioFxLayer (1.0f, 0.5f);
    aux->addAudioInsert (std::make_unique<ArithmeticEffect> ("Aux", 1.0f, 0.0f, 0, true), nullptr, true);
    aux->addAudioInsert (watchProbe(), nullptr, true);
    processor.activateLayer (*aux);

    processor.getMasterLayer()->addAudioInsert (watchProbe(), nullptr, true);

    prepare (processor, rate, block);

    // Chains relinked after preparation. The framework's graph sizes some
    // buffers of a new render sequence in its first block (on the job's
    // thread), so edits of the chain's structure come before the window;
    // the warm-up renders those first blocks.
    midiLayer->moveInsert (true, 0, 2);
    instrument.setInsertAllowMidiIn (2, false);
    instrument.setInsertAllowMidiIn (2, true);
    instrument.moveInsert (false, 2, 0);

    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 48 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 48 + (b + 4) % 8), 200);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 60);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread bypasses inserts and lets them go again
    // (in the MIDI layer only the probe, so that note-offs keep matching
    // their note-ons).
    int midiProbeSlot = -1;

    for (int i = 0; i < midiLayer->getNumInserts (true); ++i)
        if (midiLayer->getInsertPlugin (true, i)->getName() == "Probe")
            midiProbeSlot = i;

    ASSERT_GE (midiProbeSlot, 0);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          instrument.setInsertBypassed (false, step % 3, step % 2 == 0);
                          midiLayer->setInsertBypassed (true, midiProbeSlot, step % 2 == 1);
                      });
}

TEST (RealtimeSafety, TheSineStealsVoicesWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getInstrumentLayers()[0];
    addProbeToLayer (instrument).onProcess = [] { RealtimeWatch::watchThisThread(); };
    prepare (processor, rate, block);

    // Three new notes in every block and a release in every fourth: from the
    // third block on all eight voices sound, and every note-on steals one,
    // sometimes a released one, sometimes a held one.
    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        for (int k = 0; k < 3; ++k)
            blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 36 + (b * 3 + k) % 40, (juce::uint8) 90), k * 50);

        if (b % 4 == 0)
            blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 36 + (b * 3 + 20) % 40), 200);

        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 8 < 4 ? 127 : 0), 220);
    }

    AudioThread audio (processor, blockMidi, 100, 1000);
    editWhilePlaying (audio, processor, [] (int) {});

    auto* sine = dynamic_cast<SineWaveSynth*> (instrument.getMainPlugin());
    ASSERT_NE (sine, nullptr);

    int sounding = 0;

    for (int i = 0; i < sine->getSynthesiser().getNumVoices(); ++i)
        sounding += sine->getSynthesiser().getVoice (i)->isVoiceActive() ? 1 : 0;

    EXPECT_EQ (sounding, SineWaveSynth::numVoices);
}

TEST (RealtimeSafety, KnobsTheHostAutomatesOnTheAudioThreadLeaveTheirLinksToTheMessageThread)
{
    using namespace LayerTestPlugins;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto synthPlugin = std::make_unique<ParameterPlugin> ("Synth", juce::StringArray { "Cutoff" }, 0);
    auto& synth = *synthPlugin;
    processor.activateLayer (*processor.createNewInstrumentLayerWithPlugin (std::move (synthPlugin), 1.0f, 0.5f));

    processor.getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (processor.getInstrumentLayers()[1], "inst/2/plugin/Cutoff"));
    processor.getMacroKnobs().getMacroLinks (1)->add (std::make_unique<MacroLink> (processor.getInstrumentLayers()[0], "inst/1/panPos"));

    for (auto* layer : processor.getInstrumentLayers())
        addProbeToLayer (*layer).onProcess = [] { RealtimeWatch::watchThisThread(); };

    prepare (processor, rate, block);

    const std::vector<juce::MidiBuffer> blockMidi { notesOn ({ 60 }) };
    AudioThread audio (processor, blockMidi, 400, 2000);
    auto* knob1 = processor.getParameters()[0];
    auto* knob2 = processor.getParameters()[1];

    // Automation in every block, as hosts deliver it: the knob moves on the
    // audio thread.
    audio.beforeBlock = [&] (int b)
    {
        knob1->setValueNotifyingHost ((float) (b % 100) / 99.0f);
        knob2->setValueNotifyingHost ((float) (b % 50) / 49.0f);
    };

    std::atomic<int> movesSeenByMessageThread { 0 };
    float last = -1.0f;

    editWhilePlaying (audio, processor, [&] (int)
                      {
                          processor.getAudioThreadEvents().deliverPending();
                          pumpMessages();

                          if (synth.parameter (0).getValue() != last)
                          {
                              last = synth.parameter (0).getValue();
                              movesSeenByMessageThread.fetch_add (1);
                          }
                      });

    processor.getAudioThreadEvents().deliverPending();
    pumpMessages();

    EXPECT_GT (movesSeenByMessageThread.load(), 5);
    EXPECT_FLOAT_EQ (synth.parameter (0).getValue(), knob1->getValue()) << "the newest value won";
    EXPECT_FLOAT_EQ (processor.getInstrumentLayers()[0]->panPos.getValue(), knob2->getValue());
    EXPECT_EQ (processor.getAudioThreadEvents().getNumDroppedEvents(), 0);
}

TEST (RealtimeSafety, ComboBoxGraphsRenderOnTheLayerThreadWithoutAllocating)
{
    using namespace ComboBoxTestSupport;
    using LayerTestPlugins::ParameterPlugin;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // The sine through a ComboBox insert: its input through Sample Delay,
    // PassThru and a second ComboBox (holding a delay of its own) to its
    // output, its MIDI through PassThru (one link per MIDI output), and a
    // probe that marks the thread it renders on.
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto passThru = addBuiltin (graph, "PassThru");

    auto inner = createComboBox();
    chainAudio (inner->getPluginGraph(), { addBuiltin (inner->getPluginGraph(), "Sample Delay") });
    auto innerId = addInstance (graph, std::move (inner));

    ASSERT_TRUE (chainAudio (graph, { addBuiltin (graph, "Sample Delay"), passThru, innerId }));
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), passThru));
    ASSERT_TRUE (connectMidi (graph, passThru, ioNode (graph, "MIDI Output")));

    auto probe = std::make_unique<ProbePlugin> (false);
    probe->onProcess = [] { RealtimeWatch::watchThisThread(); };
    auto probeId = addInstance (graph, std::move (probe));
    ASSERT_TRUE (connectStereo (graph, ioNode (graph, "Audio Input"), probeId));
    addInstance (graph, std::make_unique<ParameterPlugin> ("Knobs", juce::StringArray { "Cutoff" }));

    auto& instrument = *processor.getInstrumentLayers()[0];
    ASSERT_TRUE (instrument.addAudioInsert (std::move (comboBox), nullptr, false));
    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 48 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 48 + (b + 4) % 8), 200);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile a path into the graph moves a parameter.
    editWhilePlaying (audio, processor, [&] (int step)
                      { setParameterValueFromPath (processor, "inst/1/effect/1/Knobs 1/Cutoff", (float) (step % 10) / 10.0f); });
}
