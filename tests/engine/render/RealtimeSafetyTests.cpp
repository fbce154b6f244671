#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "RealtimeWatch.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/ComboBoxTestSupport.h"
#include "builtins/MidiFileFixtures.h"
#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"
#include "builtins/effects/rezuvada/RezuvadaProcessor.h"
#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/CCMapper.h"
#include "builtins/midi/CCSender.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/MidiMonitor.h"
#include "builtins/midi/ReDidav.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "core/MidiRoom.h"
#include "core/ParameterAddressing.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/panels/MacroKnobsComponent.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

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
        : juce::Thread ("audio")
        , processor (p)
        , blockMidi (m)
        , warmUpBlocks (warmUp)
        , countedBlocks (counted)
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
            // spread over the whole run however fast the blocks render and
            // however seldom a busy machine lets that thread run.
            while ((editSteps.load() < b * minEditSteps / numBlocks
                    || (maxBlocksAheadOfEdits > 0 && b - blocksBeforeLastEdit.load() > maxBlocksAheadOfEdits))
                   && ! threadShouldExit())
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
    std::atomic<int> rendered{0};
    // Edits made by the message thread while this one plays, and the blocks
    // rendered before the last one began.
    std::atomic<int> editSteps{0};
    std::atomic<int> blocksBeforeLastEdit{0};
    // When set, the blocks never run further ahead of the last edit: a test
    // whose edits deliver the audio thread's events keeps the event queue
    // from filling up while the message thread waits for a core.
    int maxBlocksAheadOfEdits = 0;
    static constexpr int minEditSteps = 12;
    float peak = 0.0f;
    // What the host does on its audio thread before each block (automation).
    std::function<void (int block)> beforeBlock;
};

// Nothing the watch counts happened on a watched thread in the window.
void expectNothingCounted()
{
    const auto counts = RealtimeWatch::getCounts();
    EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.locks, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();
}

// Starts the audio thread and calls edit (with a step number) on the message
// thread every 2 ms while it plays (the audio thread waits for the edits
// when it runs ahead); then checks the counted window: every block rendered
// and heard, no stage wait missed, and no allocation, lock or message post
// on the watched threads.
void editWhilePlaying (AudioThread& audio, PlexaProcessor& processor, const std::function<void (int step)>& edit)
{
    RealtimeWatch::learnMessageQueue();
    audio.startThread();
    int step = 0;

    while (audio.isThreadRunning())
    {
        const auto renderedBefore = audio.rendered.load();
        edit (step++);
        audio.blocksBeforeLastEdit.store (renderedBefore);
        audio.editSteps.store (step);
        juce::Thread::sleep (2);
    }

    EXPECT_EQ (audio.rendered.load(), audio.warmUpBlocks + audio.countedBlocks);
    EXPECT_GT (audio.peak, 0.01f);
    EXPECT_GT (step, 10);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
    expectNothingCounted();
}

// A probe in every layer's graph marks the threads that render the layers as
// watched, whichever threads those are (the first block each renders is
// warm-up).
std::vector<ProbePlugin*> watchEveryLayer (PlexaProcessor& processor)
{
    std::vector<ProbePlugin*> probes;

    processor.getLayers().forEachLayer ([&probes] (LayerProcessor& layer)
                                        {
                                auto& probe = addProbeToLayer (layer);
                                probe.onProcess = [] { RealtimeWatch::watchThisThread(); };
                                probes.push_back (&probe); });

    return probes;
}
// Puts the built-in effects named into the layer's audio inserts, in this
// order; empty (with a failure) when one cannot be made or inserted.
template <typename Layer>
std::vector<juce::AudioProcessor*> insertEffects (Layer& layer, std::initializer_list<const char*> names)
{
    const auto& format = layer.getServices().root.getBuiltinFormat();
    std::vector<juce::AudioProcessor*> effects;

    for (auto* name : names)
    {
        auto effect = format.createInstanceByName (name);
        auto* raw = effect.get();

        if (raw == nullptr || ! layer.addAudioInsert (std::move (effect), nullptr, false))
        {
            ADD_FAILURE() << "cannot insert " << name;
            return {};
        }

        effects.push_back (raw);
    }

    return effects;
}

// A note on in each of eight blocks (the audio thread keeps a reference:
// hold it for as long as that plays).
std::vector<juce::MidiBuffer> notesInEightBlocks()
{
    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 100), b * 11);

    return blockMidi;
}

// The host moves every parameter of the effects on the audio thread before
// each block, through the whole range (the framework's parameters take
// their listener lists' locks).
void automateEveryParameter (AudioThread& audio, const std::vector<juce::AudioProcessor*>& effects)
{
    audio.beforeBlock = [effects] (int b)
    {
        const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

        for (auto* effect : effects)
            for (auto* parameter : effect->getParameters())
                parameter->setValueNotifyingHost ((float) ((b + parameter->getParameterIndex()) % 10) / 9.0f);
    };
}

// Plays while the message thread restores the effects' states in turn, as
// a patch load does.
void restoreStatesWhilePlaying (AudioThread& audio, PlexaProcessor& processor, const std::vector<juce::AudioProcessor*>& effects)
{
    std::vector<juce::MemoryBlock> states (effects.size());

    for (size_t i = 0; i < effects.size(); ++i)
        effects[i]->getStateInformation (states[i]);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          const auto i = (size_t) step % effects.size();
                          effects[i]->setStateInformation (states[i].getData(), (int) states[i].getSize());
                          pumpMessages(); });
}
} // namespace

TEST (RealtimeSafety, NothingCountedOnTheRenderingThreadsWhileAPatchPlays)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // A patch with every stage busy: a MIDI layer feeding one instrument
    // layer, four instrument layers in all, an AUX layer fed by sends, the
    // master layer; two layers latch, one converts channels.
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    processor.getLayers().activate (*midiLayer);

    for (int i = 0; i < 3; ++i)
        processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f));

    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    processor.getLayers().activate (*aux);

    processor.getLayers().getInstrumentLayers()[1]->changeMidiSettings ([] (LayerProcessor::MidiSettings& s)
                                                                        { s.midiSourceIndex = 0; });
    processor.getLayers().getInstrumentLayers()[2]->setLatchMode (true, true);
    processor.getLayers().getInstrumentLayers()[2]->setLatchEnabled (true);
    processor.getLayers().getInstrumentLayers()[3]->changeMidiSettings ([] (LayerProcessor::MidiSettings& s)
                                                                        { s.midiConvChannel = 3; });

    for (auto* layer : processor.getLayers().getInstrumentLayers())
        layer->sendParameters[1]->setValue (0.8f, true);

    watchEveryLayer (processor);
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
    // ramps run while the window is open, and changes where layers listen
    // and their velocity curves and the input channels', so the rendering
    // threads take new MIDI settings and curves.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          auto& layer = *processor.getLayers().getInstrumentLayers()[step % processor.getLayers().getInstrumentLayers().size()];
                          layer.mixLevel.setValue ((step % 5) * 0.2f, true);
                          layer.panPos.setValue ((step % 3) * 0.5f, true);
                          layer.sendParameters[1]->setValue ((step % 4) * 0.25f, true);
                          layer.changeMidiSettings ([step] (LayerProcessor::MidiSettings& s)
                                                    {
                                                        s.keyOffset = step % 3;
                                                        s.lovel = step % 7;
                                                        s.loFadeKey = s.lokey + step % 5;
                                                    });
                          layer.velocityCurve.curve.setEndValue (0.25f + (step % 4) * 0.25f);
                          processor.getVelocityCurves().getCurve (step % 16).setEndValue (0.25f + (step % 4) * 0.25f); });

    // The input channels' curves are stored in the settings, which later
    // tests share.
    for (int c = 0; c < VelocityCurves::numChannels; ++c)
        processor.getVelocityCurves().getCurve (c).setDefaultShape();
}

namespace
{
// Whether the thread sleeps in the kernel (a lock's wait), as the system
// reports its state.
bool isThreadSleeping (pid_t threadId)
{
    auto stat = juce::File ("/proc/self/task/" + juce::String (threadId) + "/stat").loadFileAsString();
    // The state follows the name, which is in parentheses and may hold spaces.
    return stat.fromLastOccurrenceOf (") ", false, false).startsWithChar ('S');
}

// Waits until a thread that is about to take a lock sleeps in it.
bool waitUntilBlocked (const std::atomic<bool>& aboutToLock, const std::atomic<pid_t>& threadId)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (aboutToLock.load() && isThreadSleeping (threadId.load()))
            return true;

        juce::Thread::yield();
    }

    return false;
}
} // namespace

TEST (RealtimeSafety, TheWatchSeesAllocationsLocksAndPostsOnWatchedThreadsOnly)
{
    // The counters themselves must work, or the tests here prove nothing:
    // an allocation, every kind of lock (held by nobody, held by another
    // thread, tried), and a post to the message queue.
    RealtimeWatch::learnMessageQueue();

    struct Worker : juce::Thread
    {
        juce::CriticalSection& held;
        RealtimeWatch::Counts first, second;
        bool watched;
        std::atomic<pid_t> threadId{0};
        std::atomic<bool> nextLockIsHeld{false};

        Worker (juce::CriticalSection& h, bool w)
            : juce::Thread ("worker")
            , held (h)
            , watched (w)
        {
        }

        void run() override
        {
            threadId.store ((pid_t) syscall (SYS_gettid));

            if (watched)
                RealtimeWatch::watchThisThread();

            juce::CriticalSection free;
            std::mutex standard;

            RealtimeWatch::startCounting();
            {
                juce::MemoryBlock memory (100); // one allocation, in a library the compiler cannot see through
                const juce::ScopedLock a (free);
                const juce::ScopedTryLock b (free);
                const std::lock_guard<std::mutex> c (standard);
                nextLockIsHeld.store (true);
                const juce::ScopedLock d (held); // waits for the test's thread
            }
            RealtimeWatch::stopCounting();
            first = RealtimeWatch::getCounts();

            RealtimeWatch::startCounting();
            juce::MessageManager::callAsync ([] {});
            RealtimeWatch::stopCounting();
            second = RealtimeWatch::getCounts();
        }
    };

    for (auto watched : {true, false})
    {
        juce::CriticalSection lock;
        Worker worker (lock, watched);
        {
            const juce::ScopedLock hold (lock);
            worker.startThread();
            ASSERT_TRUE (waitUntilBlocked (worker.nextLockIsHeld, worker.threadId)) << "the worker waits for the held lock";
        }
        worker.stopThread (2000);

        EXPECT_EQ (worker.first.allocations, watched ? 1 : 0);
        EXPECT_EQ (worker.first.locks, watched ? 4 : 0);
        EXPECT_EQ (worker.first.posts, 0);
        EXPECT_EQ (worker.second.posts > 0, watched) << "a post takes the queue's lock once or twice";
        EXPECT_GE (worker.second.locks, worker.second.posts);
    }

    pumpMessages();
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
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature{3, 4});
        position.setIsPlaying (false);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

struct CountingListener final : EventListener
{
    std::atomic<int> received{0};
    void eventReceived (EventBroadcaster*, int) override { received.fetch_add (1); }
};
} // namespace

TEST (RealtimeSafety, NothingCountedWhileMidiFromEveryThreadReachesTheStageTheTriggerAndTheBus)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Listeners on both broadcasters, so every note and controller becomes
    // an event for the message thread.
    CountingListener listener;
    processor.getBroadcasters().events.addListener (&listener);
    processor.getBroadcasters().controllers.addListener (&listener);

    StoppedHostPlayHead host;
    processor.setPlayHead (&host);
    processor.getTransport().setTriggerMode (Transport::triggerTwoBars);
    processor.getTransport().setLoopBarCount (1);
    processor.getMidiInput().setGlobalTranspose (3);

    for (auto* layer : processor.getLayers().getInstrumentLayers())
        addProbeToLayer (*layer).onProcess = []
        { RealtimeWatch::watchThisThread(); };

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

    RealtimeWatch::learnMessageQueue();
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
        processor.getBroadcasters().audioThreadEvents.deliverPending();
        audio.editSteps.store (++step);
        juce::Thread::sleep (1);
    }

    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();

    EXPECT_EQ (audio.rendered.load(), 2400);
    EXPECT_GT (step, 10);
    EXPECT_GT (listener.received.load(), 1000);
    EXPECT_EQ (processor.getTransport().getTempo(), 133.0);

    expectNothingCounted();

    processor.setPlayHead (nullptr);
    processor.getBroadcasters().events.removeListener (&listener);
    processor.getBroadcasters().controllers.removeListener (&listener);
}

namespace
{
// An instrument that counts the note-ons its layer hands it, by velocity
// (the test's two senders each use their own); counting walks the block's
// MIDI without allocating.
struct NoteOnCounter final : ProbePlugin
{
    NoteOnCounter()
        : ProbePlugin (true)
    {
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ProbePlugin::processBlock (buffer, midi);

        for (const auto event : midi)
        {
            const auto message = event.getMessage();

            if (message.isNoteOn())
                (message.getVelocity() == deviceVelocity ? fromDevice : fromOsc).fetch_add (1);
        }
    }

    static constexpr juce::uint8 deviceVelocity = 90, oscVelocity = 91;
    std::atomic<int> fromDevice{0}, fromOsc{0};
};
} // namespace

// The standalone program's device block while a device thread and the OSC
// thread hand it MIDI: it takes their messages without allocating or posting,
// and takes no lock but its own two (the transport's and the processor's
// callback lock) that no sender ever holds. The framework's collector took a
// third, held by every sender while it added a message. Every note either
// sender hands over before the last blocks reaches the layers.
TEST (RealtimeSafety, TheDeviceBlockTakesMidiFromOtherThreadsUnderNoLockButItsOwnTwo)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    auto counter = std::make_unique<NoteOnCounter>();
    auto& notes = *counter;
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (counter), 1.0f, 0.5f));
    FakeAudioDevice device (0, 2, rate, block);
    transport.audioDeviceAboutToStart (&device);
    RealtimeWatch::learnMessageQueue();

    constexpr int warmUpBlocks = 200, countedBlocks = 1000;
    std::atomic<int> sent{0}, rendered{0};
    std::atomic<bool> sending{true};

    std::thread sender ([&]
                        {
                            for (int i = 0; sending.load(); ++i)
                            {
                                auto on = juce::MidiMessage::noteOn (1, 40 + i % 20, NoteOnCounter::deviceVelocity);
                                on.setTimeStamp (juce::Time::getMillisecondCounter() * 0.001);
                                transport.handleIncomingMidiMessage (nullptr, on);
                                transport.injectMidiMessage (Transport::oscMidiSourceName, juce::MidiMessage (juce::MidiMessage::noteOn (1, 40 + i % 20, NoteOnCounter::oscVelocity), 0.001));
                                transport.injectMidiMessage (Transport::oscMidiSourceName, juce::MidiMessage::noteOff (1, 40 + i % 20));
                                sent.fetch_add (1);

                                // Blocks keep pace with the sender, never the
                                // other way round.
                                while (sending.load() && i > rendered.load() / 2)
                                    std::this_thread::yield();
                            } });

    std::thread audio ([&]
                       {
                           RealtimeWatch::watchThisThread();
                           juce::AudioBuffer<float> output (2, block);

                           for (int b = 0; b < warmUpBlocks + countedBlocks; ++b)
                           {
                               if (b == warmUpBlocks)
                                   RealtimeWatch::startCounting();

                               while (sent.load() < b / 2)
                                   std::this_thread::yield();

                               transport.audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), 2, block, {});
                               rendered.fetch_add (1);
                           }

                           RealtimeWatch::stopCounting(); });

    audio.join();
    sending = false;
    sender.join();

    const auto counts = RealtimeWatch::getCounts();
    EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (counts.locks, 2 * countedBlocks) << RealtimeWatch::describeFirstEvents();
    EXPECT_EQ (transport.getNumDroppedBlockMessages(), 0);

    // Block b starts once b / 2 notes of each sender are out, so the last
    // block takes the 599th at the latest: that many reach the layer however
    // the threads are scheduled, and none is counted twice.
    constexpr auto takenSurely = (warmUpBlocks + countedBlocks - 1) / 2;
    EXPECT_GE (notes.fromDevice.load(), takenSurely);
    EXPECT_GE (notes.fromOsc.load(), takenSurely);
    EXPECT_LE (notes.fromDevice.load(), sent.load());
    EXPECT_LE (notes.fromOsc.load(), sent.load());

    transport.audioDeviceStopped();
    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
}

TEST (RealtimeSafety, InsertChainsStayRealtimeSafe)
{
    using namespace LayerTestPlugins;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Every chain kind busy, every MIDI-taking audio insert with MIDI: a
    // MIDI layer with two MIDI inserts feeding an instrument layer that has
    // a MIDI insert and three audio inserts, an AUX layer and the master
    // layer with inserts of their own. A probe in each chain marks the render
    // threads as watched.
    struct WatchProbe : ProbePlugin
    {
        WatchProbe()
            : ProbePlugin (false)
        {
            producesMidiFlag = true; // passes the MIDI chain on
            onProcess = []
            { RealtimeWatch::watchThisThread(); };
        }
    };

    auto watchProbe = []
    { return std::make_unique<WatchProbe>(); };

    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Up", 12), nullptr, true);
    midiLayer->addMidiInsert (watchProbe(), nullptr, true);
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Down", -12), nullptr, true);
    processor.getLayers().activate (*midiLayer);

    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    instrument.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                   { ms.midiSourceIndex = 0; });
    instrument.addMidiInsert (std::make_unique<NoteShifter> ("Fifth", 7), nullptr, true);
    instrument.addAudioInsert (std::make_unique<ArithmeticEffect> ("Listening 1", 0.9f, 0.0f, 0, true), nullptr, true);
    instrument.addAudioInsert (watchProbe(), nullptr, true);
    instrument.addAudioInsert (std::make_unique<ArithmeticEffect> ("Listening 2", 0.9f, 0.0f, 0, true), nullptr, true);
    instrument.sendParameters[1]->setValue (0.8f, true);

    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    aux->addAudioInsert (std::make_unique<ArithmeticEffect> ("Aux", 1.0f, 0.0f, 0, true), nullptr, true);
    aux->addAudioInsert (watchProbe(), nullptr, true);
    processor.getLayers().activate (*aux);

    processor.getLayers().getMasterLayer()->addAudioInsert (watchProbe(), nullptr, true);

    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 48 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 48 + (b + 4) % 8), 200);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 60);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread relinks the chains (each change a new
    // render sequence, taken over between blocks) and bypasses inserts and
    // lets them go again (in the MIDI layer only the probe, so that note-offs
    // keep matching their note-ons).
    auto midiProbeSlot = [&]
    {
        for (int i = 0; i < midiLayer->getNumInserts (true); ++i)
            if (midiLayer->getInsertPlugin (true, i)->getName() == "Probe")
                return i;

        return -1;
    };

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          switch (step % 8)
                          {
                              case 0: midiLayer->moveInsert (true, 0, 2); break;
                              case 2: instrument.setInsertAllowMidiIn (2, false); break;
                              case 4: instrument.setInsertAllowMidiIn (2, true); break;
                              case 6: instrument.moveInsert (false, 2, 0); break;
                              default: break;
                          }

                          instrument.setInsertBypassed (false, step % 3, step % 2 == 0);
                          midiLayer->setInsertBypassed (true, midiProbeSlot(), step % 2 == 1); });
}

TEST (RealtimeSafety, HostedLv2PluginsRenderAndFollowTheirParametersOnTheLayerThreadsWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    const auto gainType = scanLv2 (processor, testLv2Folder(), testGainLv2Uri);
    ASSERT_EQ (gainType.pluginFormatName, "LV2");

    // Two layers with the LV2 test gain as an audio insert, and mda's Piano
    // (Debian's mda-lv2) as a third layer's instrument where it is installed.
    std::vector<LayerProcessor*> layers{processor.getLayers().getInstrumentLayers()[0]};
    layers.push_back (processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f));
    processor.getLayers().activate (*layers.back());
    std::vector<juce::AudioProcessor*> gains;

    for (auto* layer : layers)
    {
        auto gain = processor.getLayerPlugins().loadPlugin (gainType, 2, 2, nullptr);
        ASSERT_EQ (gain->getPluginDescription().pluginFormatName, "LV2");
        gains.push_back (gain.get());
        ASSERT_TRUE (layer->addAudioInsert (std::move (gain), &gainType, true));
    }

    if (SystemPlugins::isInstalled (SystemPlugins::mdaPianoLv2))
    {
        const auto synthType = scanLv2 (processor, SystemPlugins::fileOf (SystemPlugins::mdaPianoLv2).getParentDirectory(), SystemPlugins::mdaPianoLv2.uri);
        auto synth = processor.getLayerPlugins().loadPlugin (synthType, 0, 2, nullptr);
        auto* synthLayer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (synth), &synthType, true, 1.0f, 0.5f);
        ASSERT_NE (synthLayer, nullptr);
        processor.getLayers().activate (*synthLayer);
    }

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread moves the gains and bypasses the inserts
    // and lets them go again.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          auto* gain = gains[(size_t) step % gains.size()];
                          gain->getParameters()[0]->setValueNotifyingHost ((float) (step % 5) / 8.0f);
                          layers[(size_t) step % layers.size()]->setInsertBypassed (false, 0, step % 3 == 0); });
}

// A hosted MIDI effect (not one of the program's own) as a MIDI layer's
// insert, with keys and the pedal that come up in every block: the graph's
// book of what it sent and the ends it sends once nothing is held at its
// input, and the ends it gets as it is bypassed, while the message thread
// changes its interval and bypasses it.
TEST (RealtimeSafety, AHostedMidiInsertsNotesAreEndedOnTheLayerThreadWithoutAllocating)
{
    using namespace LayerTestPlugins;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* midiLayer = processor.getLayerCommands().addMidiLayer();
    ASSERT_NE (midiLayer, nullptr);
    auto shifter = std::make_unique<HostedShifter>();
    auto& hosted = *shifter;
    ASSERT_TRUE (midiLayer->addMidiInsert (std::move (shifter), nullptr, false));
    processor.getLayers().getInstrumentLayers()[0]->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                                                        { ms.midiSourceIndex = 0; });

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    // A key and the pedal down in one block, up in the next: the interval
    // often changes in between.
    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; b += 2)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100);
        blockMidi[(size_t) b + 1].addEvent (juce::MidiMessage::noteOff (1, 60 + b), 20);
        blockMidi[(size_t) b + 1].addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 100);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          hosted.semitones = step % 7 - 3;
                          midiLayer->setInsertBypassed (true, 0, step % 5 == 0); });
}

// A hosted MIDI insert in a MIDI layer that answers a key with a burst of
// notes in one block (and the key's release with as many note-offs), to an
// instrument layer: the graphs' copies, their books and the layer's filter
// carry bursts of up to 4,096 notes without allocating, the first burst of
// its size and every one after; every note ends.
TEST (RealtimeSafety, BurstsOfNotesFromAHostedInsertPassWithoutAllocating)
{
    using namespace LayerTestPlugins;

    for (const auto size : {500, 1000, 2048, 4096})
        for (const auto first : {true, false})
        {
            SCOPED_TRACE (std::to_string (size) + (first ? " notes, the first burst" : " notes, warmed up"));
            PlexaProcessor processor (PlexaProcessor::Mode::plugin);
            auto* midiLayer = processor.getLayerCommands().addMidiLayer();
            ASSERT_NE (midiLayer, nullptr);
            auto burster = std::make_unique<HostedBurster>();
            auto& hosted = *burster;
            ASSERT_TRUE (midiLayer->addMidiInsert (std::move (burster), nullptr, false));
            processor.getLayers().getInstrumentLayers()[0]->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                                                                { ms.midiSourceIndex = 0; });

            watchEveryLayer (processor);
            prepare (processor, rate, block);

            // A key down in one block and up four blocks later.
            std::vector<juce::MidiBuffer> blockMidi (8);
            blockMidi[0].addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
            blockMidi[4].addEvent (juce::MidiMessage::noteOff (1, 60), 30);

            // Warmed up: bursts from the start; else the first comes as the
            // counting starts.
            constexpr int warmUp = 64;
            AudioThread audio (processor, blockMidi, warmUp, 64);
            audio.beforeBlock = [&hosted, size, first] (int b)
            { hosted.burstSize.store (! first || b >= warmUp ? size : 0); };

            editWhilePlaying (audio, processor, [] (int) {});
            EXPECT_EQ (hosted.burstSize.load(), size);
        }
}

namespace
{
// The host's audio thread hands the processor a burst of note-ons in one
// block of four, their note-offs in the next, on a buffer it reserved for
// them; from the start (warmed up) or first in the counted blocks.
void playBurstsFromTheHost (PlexaProcessor& processor, int size, bool first, int numSamples)
{
    std::thread audio ([&]
                       {
                           RealtimeWatch::watchThisThread();
                           juce::MidiBuffer midi;
                           MidiRoom::reserve (midi);
                           juce::AudioBuffer<float> buffer (2, numSamples);
                           constexpr int warmUp = 24, counted = 24;

                           for (int b = 0; b < warmUp + counted; ++b)
                           {
                               if (b == warmUp)
                                   RealtimeWatch::startCounting();

                               midi.clear();

                               if ((! first || b >= warmUp) && b % 4 < 2)
                                   for (int i = 0; i < size; ++i)
                                   {
                                       const juce::uint8 bytes[] = {(juce::uint8) ((b % 4 == 0 ? 0x90 : 0x80) | (i / 128) % 16), (juce::uint8) (i % 128), 100};
                                       midi.addEvent (bytes, 3, (int) ((juce::int64) i * numSamples / size));
                                   }

                               processor.processBlock (buffer, midi);
                           }

                           RealtimeWatch::stopCounting(); });
    audio.join();
}
} // namespace

// The input stage, and the pieces a block longer than prepared is rendered
// in, take the host's bursts without allocating or dropping one.
TEST (RealtimeSafety, BurstsOfNotesFromTheHostPassWithoutAllocating)
{
    for (const auto size : {1000, 2048, 4096})
        for (const auto first : {true, false})
            for (const auto inPieces : {false, true})
            {
                SCOPED_TRACE (std::to_string (size) + (first ? " notes, the first burst" : " notes, warmed up") + (inPieces ? ", in pieces" : ""));
                PlexaProcessor processor (PlexaProcessor::Mode::plugin);
                addProbeToLayer (*processor.getLayers().getInstrumentLayers()[0]).onProcess = []
                { RealtimeWatch::watchThisThread(); };
                prepare (processor, rate, block);
                const auto droppedBefore = MidiRoom::getNumDropped();

                playBurstsFromTheHost (processor, size, first, inPieces ? 4 * block : block);

                expectNothingCounted();
                EXPECT_EQ (MidiRoom::getNumDropped(), droppedBefore);
            }
}

// The built-in MIDI effects take the host's bursts in a layer without
// allocating.
TEST (RealtimeSafety, BurstsOfNotesFromTheHostPassTheBuiltInMidiEffectsWithoutAllocating)
{
    for (const auto* name : {"MIDI Filter", "CC Mapper", "Doraruro Player"})
        for (const auto size : {1000, 2048, 4096})
            for (const auto first : {true, false})
            {
                SCOPED_TRACE (std::string (name) + ", " + std::to_string (size) + (first ? " notes, the first burst" : " notes, warmed up"));
                PlexaProcessor processor (PlexaProcessor::Mode::plugin);
                auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
                auto effect = instrument.getServices().root.getBuiltinFormat().createInstanceByName (name);
                ASSERT_NE (effect, nullptr);
                ASSERT_TRUE (instrument.addMidiInsert (std::move (effect), nullptr, false));
                addProbeToLayer (instrument).onProcess = []
                { RealtimeWatch::watchThisThread(); };
                prepare (processor, rate, block);

                playBurstsFromTheHost (processor, size, first, block);

                expectNothingCounted();
            }
}

TEST (RealtimeSafety, NonFiniteOutputIsSilencedAndReportedWithoutAllocating)
{
    using namespace LayerTestPlugins;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // A poison effect in an instrument layer (before a built-in reverb, which
    // must never see it), in an AUX layer and in the master layer, each
    // writing NaN or infinities in some blocks and nothing in others.
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    std::vector<PoisonEffect*> poisons;

    auto addPoison = [&poisons] (LayerProcessor& layer)
    {
        auto poison = std::make_unique<PoisonEffect>();
        poisons.push_back (poison.get());
        layer.addAudioInsert (std::move (poison), nullptr, true);
    };

    addPoison (instrument);
    insertEffects (instrument, {"ZeVove"});
    instrument.sendParameters[1]->setValue (0.8f, true);

    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    addPoison (*aux);
    processor.getLayers().activate (*aux);
    addPoison (*processor.getLayers().getMasterLayer());

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 300, 1500);
    audio.beforeBlock = [poisons] (int b)
    {
        const float values[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -std::numeric_limits<float>::infinity()};

        for (size_t i = 0; i < poisons.size(); ++i)
            poisons[i]->poison.store (values[(size_t) (b + (int) i) % 5]);
    };

    // The reports are made on the message thread as it polls.
    editWhilePlaying (audio, processor, [&processor] (int)
                      { processor.getBroadcasters().audioThreadEvents.deliverPending(); });

    EXPECT_FALSE (instrument.getUnsoundOutputReport().isEmpty());
    EXPECT_FALSE (aux->getUnsoundOutputReport().isEmpty());
    EXPECT_FALSE (processor.getLayers().getMasterLayer()->getUnsoundOutputReport().isEmpty());
}

TEST (RealtimeSafety, BuiltInEffectsPlayAndFollowTheirParametersWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];

    // The sine through every built-in effect of the frame, one after the
    // other; a probe behind them marks the thread that renders the layer.
    const auto& format = processor.getRoot().getBuiltinFormat();
    std::vector<juce::AudioProcessor*> effects;
    VoduReverProcessor* vodu = nullptr;
    DizoVazProcessor* distortion = nullptr;
    RezuvadaProcessor* compressor = nullptr;

    for (auto* name : {"Stereo Gain", "Vidir Avuvuv", "ZeradaZid", "Vodu Rever", "DizoVaz", "Zozedarada", "VoraVA", "ZavoroDuz", "Rezuvada"})
    {
        auto effect = format.createInstanceByName (name);
        ASSERT_NE (effect, nullptr) << name;
        effects.push_back (effect.get());

        if (auto* v = dynamic_cast<VoduReverProcessor*> (effect.get()))
            vodu = v;

        if (auto* d = dynamic_cast<DizoVazProcessor*> (effect.get()))
            distortion = d;

        if (auto* c = dynamic_cast<RezuvadaProcessor*> (effect.get()))
            compressor = c;

        ASSERT_TRUE (instrument.addAudioInsert (std::move (effect), nullptr, false)) << name;
    }

    ASSERT_NE (vodu, nullptr);
    ASSERT_NE (distortion, nullptr);
    ASSERT_NE (compressor, nullptr);

    // Open editors listen to Vodu Rever's and Rezuvada's changes.
    ChangeMessageCounter editor (*vodu);
    ChangeMessageCounter compressorEditor (*compressor);
    watchEveryLayer (processor);
    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 60 + (b + 4) % 8), 200);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // The host automates every parameter on the audio thread (the gains
    // and depths kept away from silence, so the output is heard). The
    // framework's parameters take their listener lists' locks.
    audio.beforeBlock = [&] (int b)
    {
        const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

        for (auto* effect : effects)
            for (auto* parameter : effect->getParameters())
                parameter->setValueNotifyingHost (0.5f + 0.5f * (float) ((b + parameter->getParameterIndex()) % 10) / 9.0f);
    };

    // Meanwhile the message thread redraws the gain curve and restores
    // states, as an editor and a patch load do (the equaliser's and the
    // filter's ramps then jump to them 20 ms later).
    juce::MemoryBlock chorusState, eqState, filterState;
    effects[1]->getStateInformation (chorusState);
    effects[6]->getStateInformation (eqState);
    effects[7]->getStateInformation (filterState);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          if (step % 2 == 0)
                          {
                              vodu->getGainCurve().setSegments ({ { 0.0f, 0.5f, 0.5f, 1.0f, (float) (step % 5) }, { 0.5f, 1.0f, 1.0f, 0.5f, 0.0f } });
                              distortion->getCurve (step % 4 / 2).setType (step % 6);
                              distortion->getCurve (step % 4 / 2).setParameters (0.5f, 0.0f);
                              distortion->renderCurve (step % 4 / 2);
                          }
                          else
                          {
                              effects[1]->setStateInformation (chorusState.getData(), (int) chorusState.getSize());
                              effects[6]->setStateInformation (eqState.getData(), (int) eqState.getSize());
                              effects[7]->setStateInformation (filterState.getData(), (int) filterState.getSize());
                          }

                          pumpMessages(); });

    EXPECT_GT (editor.count, 0);
    EXPECT_GT (compressorEditor.count, 0);
}

// Every audio effect of the built-in list (the list the catalogue is made
// from, so a new effect joins this watch by being listed) plays in one
// layer's inserts while the host automates all their parameters on the
// audio thread and the message thread restores their states in turn.
TEST (RealtimeSafety, EveryBuiltInEffectOfTheListPlaysAndFollowsItsParametersWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    std::vector<juce::AudioProcessor*> effects;
    juce::StringArray names;

    for (const auto& entry : processor.getRoot().getCatalogue().getEntries())
    {
        if (entry.info.kind != BuiltinInfo::Kind::audioEffect || entry.creator == nullptr)
            continue;

        auto effect = entry.creator (entry.info.describe());
        ASSERT_NE (effect, nullptr) << entry.info.name;
        effects.push_back (effect.get());
        names.add (entry.info.name);
        ASSERT_TRUE (instrument.addAudioInsert (std::move (effect), nullptr, false)) << entry.info.name;
    }

    // The list's effects, the ones the tests above pick among them too.
    for (auto* name : {"Stereo Gain", "Rezuvada", "ViravIze", "ZeVove", "Vodu Rever"})
        EXPECT_TRUE (names.contains (name)) << name;

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 400, 2000);
    automateEveryParameter (audio, effects);

    restoreStatesWhilePlaying (audio, processor, effects);
}

TEST (RealtimeSafety, TheDelayAndThePhasersPlayAndFollowTheirParametersWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];

    const auto effects = insertEffects (instrument, {"Dudir Adiru", "ViravIze", "VazarEDOR"});
    ASSERT_EQ (effects.size(), 3u);

    auto* delay = dynamic_cast<DudirAdiruProcessor*> (effects[0]);
    auto* phaser = dynamic_cast<VazarEdorProcessor*> (effects[2]);
    ASSERT_NE (delay, nullptr);
    ASSERT_NE (phaser, nullptr);

    // Open editors listen to the delay's and the preset phaser's changes.
    ChangeMessageCounter delayEditor (*delay);
    ChangeMessageCounter phaserEditor (*phaser);
    watchEveryLayer (processor);
    prepare (processor, rate, block);

    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 400, 2000);

    // The host automates every parameter on the audio thread: the sync
    // switch and the delay times move the read positions, the shaper's
    // type and strength re-render its table, the phasers' stages, rates and
    // modes change.
    automateEveryParameter (audio, effects);

    // Meanwhile the message thread kills the delay's feedback and restores
    // states, as the editors and a patch load do.
    juce::MemoryBlock delayState, viravizeState, phaserState;
    effects[0]->getStateInformation (delayState);
    effects[1]->getStateInformation (viravizeState);
    effects[2]->getStateInformation (phaserState);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          switch (step % 4)
                          {
                              case 0: delay->reset(); break;
                              case 1: effects[0]->setStateInformation (delayState.getData(), (int) delayState.getSize()); break;
                              case 2: effects[1]->setStateInformation (viravizeState.getData(), (int) viravizeState.getSize()); break;
                              default: effects[2]->setStateInformation (phaserState.getData(), (int) phaserState.getSize()); break;
                          }

                          pumpMessages(); });

    EXPECT_GT (delayEditor.count, 0);
    EXPECT_GT (phaserEditor.count, 0);
}

TEST (RealtimeSafety, TheReverbsPlayAndFollowTheirParametersWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    const auto effects = insertEffects (*processor.getLayers().getInstrumentLayers()[0], {"RurUviv", "RiriRedu", "DudiRevo"});
    ASSERT_EQ (effects.size(), 3u);

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 400, 2000);

    // The host automates every parameter on the audio thread: pre-delays,
    // decay times, the plate's coefficients, freeze on and off.
    automateEveryParameter (audio, effects);

    // Meanwhile the message thread restores states, as a patch load does.
    restoreStatesWhilePlaying (audio, processor, effects);
}

TEST (RealtimeSafety, TheRoomReverbsPlayResetAndChangeSizeWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    const auto effects = insertEffects (instrument, {"RuvozEdod", "ZeVove"});
    ASSERT_EQ (effects.size(), 2u);

    watchEveryLayer (processor);
    prepare (processor, rate, block);
    const auto blockMidi = notesInEightBlocks();
    AudioThread audio (processor, blockMidi, 400, 2000);

    // The host automates every parameter on the audio thread: the room
    // size empties ZeVove's tank there, the predelay and cutoff move.
    automateEveryParameter (audio, effects);

    // Meanwhile the message thread resets them (their tails cleared by the
    // audio thread at its next block) and restores states.
    juce::MemoryBlock roomState, plateState;
    effects[0]->getStateInformation (roomState);
    effects[1]->getStateInformation (plateState);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          switch (step % 3)
                          {
                              case 0: effects[(size_t) step % 2]->reset(); break;
                              case 1: effects[0]->setStateInformation (roomState.getData(), (int) roomState.getSize()); break;
                              default: effects[1]->setStateInformation (plateState.getData(), (int) plateState.getSize()); break;
                          }

                          pumpMessages(); });
}

// A host that sends blocks longer than it prepared the processor for: they
// are rendered in pieces of the prepared size, for which every buffer was
// made, so nothing grows on the audio thread.
TEST (RealtimeSafety, BlocksLongerThanPreparedRenderInPiecesWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    addProbeToLayer (instrument).onProcess = []
    { RealtimeWatch::watchThisThread(); };
    prepare (processor, rate, block);

    float peak = 0.0f;
    std::thread audio ([&]
                       {
                           RealtimeWatch::watchThisThread();
                           juce::MidiBuffer midi;
                           midi.ensureSize (4096);
                           juce::AudioBuffer<float> prepared (2, block), longer (2, 8 * block);

                           for (int b = 0; b < 300; ++b)
                           {
                               // Warmed up with blocks of the prepared size.
                               if (b == 100)
                                   RealtimeWatch::startCounting();

                               auto& buffer = b < 100 ? prepared : longer;
                               midi.clear();
                               midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 90), buffer.getNumSamples() / 2 + 7);
                               midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b + 6) % 12), buffer.getNumSamples() - 3);
                               processor.processBlock (buffer, midi);
                               peak = juce::jmax (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
                           }

                           RealtimeWatch::stopCounting(); });
    audio.join();

    expectNothingCounted();
    EXPECT_GT (peak, 0.01f);
}

TEST (RealtimeSafety, TheSineStealsVoicesWithoutAllocating)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    addProbeToLayer (instrument).onProcess = []
    { RealtimeWatch::watchThisThread(); };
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

namespace
{
// INST 1 with Stereo Gain and RurUviv. Knob 1 drives every parameter of both
// effects, knob 2 the layer's pan (stepped), knob 3 knob 5, which drives the
// gain's first parameter through a falling curve, knob 4 the layer's direct
// send; knob 6, which the message thread moves as on screen and by path
// (moveKnob6), the layer's level and the gain's second parameter. (An
// embedded engine's knobs follow the same way, but the engine takes its own
// callback lock for its block: the macro tests drive them.)
struct KnobLinkedLayer
{
    KnobLinkedLayer()
    {
        EXPECT_EQ (effects.size(), 2u);

        auto addLink = [&] (int knob, const juce::String& path) -> MacroLink&
        { return *knobs.getMacroLinks (knob)->add (std::make_unique<MacroLink> (processor.getParameterPaths().getLayerForPath (path), path)); };

        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < effects[(size_t) e]->getParameters().size(); ++i)
                addLink (0, "inst/1/effect/" + juce::String (e + 1) + "/" + getParameterPathName (effects[(size_t) e], i));

        addLink (1, "inst/1/panPos").stepped.store (true);
        addLink (2, "macro/5");
        addLink (4, "inst/1/effect/1/" + getParameterPathName (effects[0], 0)).curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});
        addLink (3, "inst/1/directSend");
        addLink (5, "inst/1/mixLevel");
        addLink (5, "inst/1/effect/1/" + getParameterPathName (effects[0], 1));

        watchEveryLayer (processor);
        prepare (processor, rate, block);
    }

    void moveKnob6 (int step)
    {
        const auto value = (float) (step % 10) / 10.0f;

        if (step % 2 == 0)
            knobs.setMacroHostValue (5, value);
        else
            setParameterValueFromPath (processor, "macro/6", value);

        processor.getBroadcasters().audioThreadEvents.deliverPending();
        pumpMessages();
    }

    // The links of knobs 1, 2 and 4 hold what the knobs' values give.
    void expectLinksFollow (float knob1, float knob2, float knob4)
    {
        // (The reverb's first parameter takes the nearest of its steps.)
        auto* reverb = dynamic_cast<juce::RangedAudioParameter*> (effects[1]->getParameters()[0]);
        ASSERT_NE (reverb, nullptr);
        const auto reverbValue = (*knobs.getMacroLinks (0))[effects[0]->getParameters().size()]->evaluate (knob1);
        EXPECT_FLOAT_EQ (reverb->getValue(), reverb->convertTo0to1 (reverb->convertFrom0to1 (reverbValue)));
        EXPECT_FLOAT_EQ (inst1.panPos.getValue(), (*knobs.getMacroLinks (1))[0]->evaluate (knob2));
        EXPECT_FLOAT_EQ (inst1.sendParameters[0]->getValue(), knob4);
        EXPECT_EQ (processor.getBroadcasters().audioThreadEvents.getNumDroppedEvents(), 0);
    }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    InstrumentProcessor& inst1 = *processor.getLayers().getInstrumentLayers()[0];
    const std::vector<juce::AudioProcessor*> effects = insertEffects (inst1, {"Stereo Gain", "RurUviv"});
    MacroKnobs& knobs = processor.getMacroKnobs();
};
} // namespace

TEST (RealtimeSafety, KnobsTheHostAutomatesDriveTheirLinksOnTheThreadsThatRenderWithoutAllocatingOrLocking)
{
    KnobLinkedLayer patch;
    auto& knobs = patch.knobs;
    const std::vector<juce::MidiBuffer> blockMidi{notesOn ({60})};
    AudioThread audio (patch.processor, blockMidi, 400, 2000);
    audio.maxBlocksAheadOfEdits = 16;
    auto lastValue = [] (int b, int k)
    { return (float) ((b + 17 * k) % 100) / 99.0f; };

    // The host's automation of four knobs, two points a block, as the
    // module hands it on when the block comes in pieces (the later one
    // applies here).
    audio.beforeBlock = [&] (int b)
    {
        for (int k = 0; k < 4; ++k)
        {
            knobs.setFromHost (k, 1.0f - lastValue (b, k));
            knobs.setFromHost (k, lastValue (b, k));
        }
    };

    editWhilePlaying (audio, patch.processor, [&] (int step)
                      { patch.moveKnob6 (step); });

    // The links followed the last block's values, set by the threads that
    // render (the message thread drives no links of moved knobs, its own
    // moves among them).
    const auto last = audio.warmUpBlocks + audio.countedBlocks - 1;

    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ (knobs.getMacro (k)->value.load(), lastValue (last, k));

    EXPECT_FLOAT_EQ (patch.effects[0]->getParameters()[0]->getValue(), (*knobs.getMacroLinks (4))[0]->evaluate (lastValue (last, 2)));
    patch.expectLinksFollow (lastValue (last, 0), lastValue (last, 1), lastValue (last, 3));
}

// The host's points within a block, as the plug-in builds hand them over:
// where every link of the knobs moved lands in the layer (both effects'
// parameters, its pan and direct send) the block renders whole with the
// layer cut at the points, its settings made by the thread that renders it;
// every fourth block also moves knob 3, which moves another knob, and
// renders in pieces. Neither allocates or locks, while the message thread
// moves knob 6 on screen and by path.
TEST (RealtimeSafety, KnobPointsWithinABlockLandInTheLayersWithoutAllocatingOrLocking)
{
    KnobLinkedLayer patch;
    auto& knobs = patch.knobs;
    const std::vector<juce::MidiBuffer> blockMidi{notesOn ({60})};
    AudioThread audio (patch.processor, blockMidi, 400, 2000);
    audio.maxBlocksAheadOfEdits = 16;
    auto pointValue = [] (int b, int k, int point)
    { return (float) ((b + 17 * k + 40 * point) % 100) / 99.0f; };

    audio.beforeBlock = [&] (int b)
    {
        for (int point = 0; point < 3; ++point)
            for (int k = 0; k < 4; ++k)
                if (k != 2 || b % 4 == 0)
                    knobs.queueHostPoint (k, pointValue (b, k, point), point * (block / 3));
    };

    editWhilePlaying (audio, patch.processor, [&] (int step)
                      { patch.moveKnob6 (step); });

    const auto numBlocks = audio.warmUpBlocks + audio.countedBlocks;
    EXPECT_EQ (patch.processor.getNumBlocksCutInLayers(), numBlocks - (numBlocks + 3) / 4);

    // The links hold the last block's last values.
    const auto last = numBlocks - 1;

    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ (knobs.getMacro (k)->value.load(), pointValue (k == 2 ? last - last % 4 : last, k, 2)) << "knob " << k;

    patch.expectLinksFollow (pointValue (last, 0, 2), pointValue (last, 1, 2), pointValue (last, 3, 2));
}

TEST (RealtimeSafety, ComboBoxGraphsRenderAndChangeOnTheLayerThreadWithoutAllocating)
{
    using namespace ComboBoxTestSupport;
    using LayerTestPlugins::ParameterPlugin;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // The sine through a ComboBox insert: its input through Sample Delay,
    // PassThru and a second ComboBox (holding a delay of its own) to its
    // output; two synths layered from its MIDI input (which also feeds
    // PassThru: one MIDI output linked to three inputs) into its output; and
    // a probe that marks the thread it renders on.
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    auto passThru = addBuiltin (graph, "PassThru");

    auto inner = createComboBox();
    chainAudio (inner->getPluginGraph(), {addBuiltin (inner->getPluginGraph(), "Sample Delay")});
    auto innerId = addInstance (graph, std::move (inner));

    ASSERT_TRUE (chainAudio (graph, {addBuiltin (graph, "Sample Delay"), passThru, innerId}));
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), passThru));
    ASSERT_TRUE (connectMidi (graph, passThru, ioNode (graph, "MIDI Output")));

    const auto synthA = addBuiltin (graph, "Sine Wave Synth");
    const auto synthB = addBuiltin (graph, "Sine Wave Synth");

    for (auto synth : {synthA, synthB})
    {
        ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), synth));
        ASSERT_TRUE (connectStereo (graph, synth, ioNode (graph, "Audio Output")));
    }

    auto probe = std::make_unique<ProbePlugin> (false);
    probe->onProcess = []
    { RealtimeWatch::watchThisThread(); };
    auto probeId = addInstance (graph, std::move (probe));
    ASSERT_TRUE (connectStereo (graph, ioNode (graph, "Audio Input"), probeId));
    addInstance (graph, std::make_unique<ParameterPlugin> ("Knobs", juce::StringArray{"Cutoff"}));

    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (instrument.addAudioInsert (std::move (comboBox), nullptr, false));
    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (8);

    for (int b = 0; b < 8; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 48 + b, (juce::uint8) 100), b * 11);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 48 + (b + 4) % 8), 200);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);
    const auto buildsBefore = graph.graph.getNumSequencesBuilt();
    const juce::AudioProcessorGraph::Connection synthBLeft{{synthB, 0}, {ioNode (graph, "Audio Output"), 0}};
    auto extraNode = juce::AudioProcessorGraph::NodeID();

    // Meanwhile the message thread edits the graph (a link goes and comes
    // back, a node comes and goes) and a path into the graph moves a
    // parameter.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          switch (step % 6)
                          {
                              case 0: graph.removeConnection (synthBLeft); break;
                              case 1: graph.addConnection (synthBLeft); break;
                              case 2: extraNode = addBuiltin (graph, "PassThru"); break;
                              case 3: connectMidi (graph, ioNode (graph, "MIDI Input"), extraNode); break;
                              case 4: graph.removeNode (extraNode); break;
                              default: break;
                          }

                          setParameterValueFromPath (processor, "inst/1/effect/1/Knobs 1/Cutoff", (float) (step % 10) / 10.0f); });

    EXPECT_GT (graph.graph.getNumSequencesBuilt() - buildsBefore, 10);
}

namespace
{
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { count.fetch_add (1); }
    std::atomic<int> count{0};
};

struct KeyCounter final : juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override { count.fetch_add (1); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override { count.fetch_add (1); }
    std::atomic<int> count{0};
};

// The MIDI volume controller on controller 7, for one test.
struct ScopedVolumeController
{
    explicit ScopedVolumeController (int controller) { settings->setMidiVolumeCC (controller); }
    ~ScopedVolumeController() { settings->setMidiVolumeCC (-1); }
    juce::SharedResourcePointer<UserSettings> settings;
};

// A probe that also counts the resets of its graph.
struct ResetCountingProbe : ProbePlugin
{
    ResetCountingProbe()
        : ProbePlugin (false)
    {
        onProcess = []
        { RealtimeWatch::watchThisThread(); };
    }
    void reset() override { resets.fetch_add (1); }
    std::atomic<int> resets{0};
};
} // namespace

TEST (RealtimeSafety, EveryRenderingThreadStaysCleanWithEverySourceOfNoticesActive)
{
    using namespace LayerTestPlugins;
    using namespace ComboBoxTestSupport;
    const ScopedVolumeController volumeController (7);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Every stage busy. A MIDI layer feeds INST 2, whose insert has 64
    // samples of latency, so INST 1 and INST 3 are delayed to line up. INST 3
    // plays a ComboBox that layers two synths from one MIDI input. The AUX
    // layer's insert has 32 samples of latency, so every instrument layer's
    // dry output is delayed too; the master layer has an insert of its own.
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Up", 12), nullptr, true);
    processor.getLayers().activate (*midiLayer);

    auto& inst1 = *processor.getLayers().getInstrumentLayers()[0];
    auto resetProbe = std::make_unique<ResetCountingProbe>();
    auto& resetCounter = *resetProbe;
    inst1.addAudioInsert (std::move (resetProbe), nullptr, true);

    auto& inst2 = *processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    inst2.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              { ms.midiSourceIndex = 0; });
    inst2.addAudioInsert (std::make_unique<ArithmeticEffect> ("Latent", 1.0f, 0.0f, 64), nullptr, true);
    processor.getLayers().activate (inst2);

    auto comboBox = createComboBox();
    auto& comboGraph = comboBox->getPluginGraph();
    const auto midiIn = ioNode (comboGraph, "MIDI Input");
    const auto audioOut = ioNode (comboGraph, "Audio Output");

    auto secondSynth = NodeID();

    for (int i = 0; i < 2; ++i)
    {
        secondSynth = addBuiltin (comboGraph, "Sine Wave Synth");
        ASSERT_TRUE (connectMidi (comboGraph, midiIn, secondSynth));
        ASSERT_TRUE (connectStereo (comboGraph, secondSynth, audioOut));
    }

    auto& inst3 = *processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (comboBox), 1.0f, 0.5f);
    processor.getLayers().activate (inst3);

    auto& aux = *processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    aux.addAudioInsert (std::make_unique<ArithmeticEffect> ("Aux latent", 1.0f, 0.0f, 32), nullptr, true);
    processor.getLayers().activate (aux);
    processor.getLayers().getMasterLayer()->addAudioInsert (std::make_unique<ArithmeticEffect> ("Master", 1.0f, 0.0f), nullptr, true);

    for (auto* layer : processor.getLayers().getInstrumentLayers())
        layer->sendParameters[1]->setValue (0.7f, true);

    const auto probes = watchEveryLayer (processor);
    prepare (processor, rate, block);

    // A listener on everything the editor will listen to: the processor's
    // buses and broadcasters, the transport, the on-screen keyboard, the
    // master volume, every layer's level, pan and sends, every alignment
    // delay and the ComboBox's graph.
    CountingListener events;
    processor.getBroadcasters().events.addListener (&events);
    processor.getBroadcasters().controllers.addListener (&events);

    ChangeCounter loads, meters, others, masterLevel;
    KeyCounter keys;
    processor.getBroadcasters().loads.addChangeListener (&loads);
    processor.getBroadcasters().meters.addChangeListener (&meters);
    processor.getLayers().getMasterLayer()->mixLevel.addChangeListener (&masterLevel);
    processor.getMidiInput().getState().keyboardState.addListener (&keys);

    std::vector<juce::ChangeBroadcaster*> watched{&processor.getTransport(), &processor.getMasterVolume(), &comboGraph};

    processor.getLayers().forEachLayer ([&] (LayerProcessor& layer)
                                        {
                                watched.push_back (&layer.panPos);

                                if (&layer != processor.getLayers().getMasterLayer())
                                    watched.push_back (&layer.mixLevel);

                                for (auto* send : layer.sendParameters)
                                    watched.push_back (send);

                                if (auto* delay = layer.getAlignmentDelay())
                                    watched.push_back (delay); });

    for (auto* layer : processor.getLayers().getInstrumentLayers())
        watched.push_back (&layer->outputDelay);

    for (auto* broadcaster : watched)
        broadcaster->addChangeListener (&others);

    // Notes, pedal, pitch bend, controllers, channel pressure, the volume
    // controller sweeping, and all-notes-off once per cycle.
    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        auto& midi = blockMidi[(size_t) b];
        const auto note = 48 + (b % 8) * 3;

        if (b % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + b * 4)), b * 7);
        else
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 3), 3);

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 8 < 4 ? 127 : 0), 70);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 100), 50);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 60);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 40 + b * 5), 80);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, b * 6), 90);

        if (b == 12)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 100);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);
    audio.maxBlocksAheadOfEdits = 16; // some 20 events a block, 1024 in the queue
    auto latentEdit = false;
    const juce::AudioProcessorGraph::Connection secondSynthLeft{{secondSynth, 0}, {audioOut, 0}};

    // Meanwhile the message thread does what a user and the editor do:
    // levels, pans and sends; keys on the on-screen keyboard; controllers
    // from the GUI; panic; a link in the ComboBox and a latent insert that
    // come and go. And it delivers what the audio thread announced.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          auto& layer = *processor.getLayers().getInstrumentLayers()[step % processor.getLayers().getInstrumentLayers().size()];
                          layer.mixLevel.setValue ((step % 5) * 0.2f, true);
                          layer.panPos.setValue ((step % 3) * 0.5f, true);
                          layer.sendParameters[1]->setValue ((step % 4) * 0.25f, true);

                          auto& keyboard = processor.getMidiInput().getState().keyboardState;

                          if (step % 4 == 0)
                              keyboard.noteOn (1, 60 + step % 12, 0.8f);
                          else if (step % 4 == 2)
                              keyboard.noteOff (1, 60 + (step - 2) % 12, 0.0f);

                          processor.getMidiInput().getState().guiMidi.push (juce::MidiMessage::controllerEvent (1, 2, step % 128));

                          if (step % 16 == 5)
                              processor.getMidiInput().panic();

                          if (step % 24 == 11)
                          {
                              if (comboGraph.graph.isConnected (secondSynthLeft))
                                  comboGraph.removeConnection (secondSynthLeft);
                              else
                                  comboGraph.addConnection (secondSynthLeft);
                          }

                          if (step % 30 == 17)
                          {
                              latentEdit = ! latentEdit;

                              if (latentEdit)
                                  inst1.addAudioInsert (std::make_unique<ArithmeticEffect> ("Latent edit", 1.0f, 0.0f, 128), nullptr, true);
                              else
                                  inst1.removeInsert (false, inst1.getNumInserts (false) - 1);
                          }

                          processor.getBroadcasters().audioThreadEvents.deliverPending();
                          pumpMessages(); });

    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();

    // Every layer rendered every block, so every thread that rendered one
    // was watched.
    for (auto* probe : probes)
        EXPECT_GE (probe->calls.load(), audio.warmUpBlocks + audio.countedBlocks);

    // Everything was heard on the message thread.
    EXPECT_GT (events.received.load(), 100);
    EXPECT_GT (loads.count.load(), 10);
    EXPECT_GT (meters.count.load(), 10);
    EXPECT_GT (masterLevel.count.load(), 10) << "the volume controller moved the master level";
    EXPECT_GT (others.count.load(), 10);
    EXPECT_GT (keys.count.load(), 100) << "the input's keys lit the on-screen keyboard";
    EXPECT_GT (resetCounter.resets.load(), 10) << "all-notes-off and panic reset the graphs";

    // The alignment delays were in use: INST 3 lines up with the slowest
    // instrument layer, every dry output with the AUX layer, and the host
    // hears the total (after the last edit's check). The blocks come on a
    // thread of their own: a probe marks whichever thread renders, and the
    // message thread must stay unwatched for the tests that follow.
    // What the blocks found is settled and told to the host on the message
    // thread, as a host's would do on its next turn.
    std::thread ([&processor]
                 { render (processor, (int) rate / 2, block); })
        .join();
    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
    const auto slowest = latentEdit ? 128 : 64;
    EXPECT_EQ (inst3.getAlignmentDelay()->getLeftDelaySamples(), slowest);
    EXPECT_EQ (inst2.getAlignmentDelay()->getLeftDelaySamples(), slowest - 64);
    EXPECT_EQ (inst3.outputDelay.getLeftDelaySamples(), 32);
    EXPECT_EQ (processor.getLatencySamples(), slowest + 32);
    EXPECT_EQ (processor.getBroadcasters().audioThreadEvents.getNumDroppedEvents(), 0);

    for (auto* broadcaster : watched)
        broadcaster->removeChangeListener (&others);

    processor.getMidiInput().getState().keyboardState.removeListener (&keys);
    processor.getLayers().getMasterLayer()->mixLevel.removeChangeListener (&masterLevel);
    processor.getBroadcasters().meters.removeChangeListener (&meters);
    processor.getBroadcasters().loads.removeChangeListener (&loads);
    processor.getBroadcasters().controllers.removeListener (&events);
    processor.getBroadcasters().events.removeListener (&events);
}

TEST (RealtimeSafety, TheSamplerTakesNewSetsAndParametersWithoutAllocating)
{
    // Two sets of a looped stereo sample each, in the sampler's own bank.
    TemporaryFolder folder ("sampler-sets");
    const auto bank = folder / "Bank";

    for (auto name : {"A", "B"})
    {
        juce::AudioBuffer<float> tone (2, 24000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i * (ch + 1)));

        auto file = bank.getChildFile (juce::String (name) + ".wav");
        bank.createDirectory();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        folder.write ("Bank/" + juce::String (name) + ".sfz", "<region> lokey=0 hikey=127 pitch_keycenter=60 loop_start=0 sample=" + juce::String (name) + ".wav\n");
    }

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // Made by name from the catalogue, as the plug-in chooser does.
    auto created = BuiltinTestSupport::create ("Vesk Sampler");
    ASSERT_NE (dynamic_cast<VeskSamplerProcessor*> (created.get()), nullptr);
    auto& sampler = static_cast<VeskSamplerProcessor&> (*created);
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (created), 1.0f, 0.5f);
    ASSERT_NE (layer, nullptr);
    processor.getLayers().activate (*layer);
    addProbeToLayer (*layer).onProcess = []
    { RealtimeWatch::watchThisThread(); };
    prepare (processor, rate, block);

    ASSERT_TRUE (sampler.loadSampleSet (bank.getFullPathName(), {}, "A"));
    ASSERT_TRUE (sampler.waitForSampleSetLoad());

    auto setParameter = [&sampler] (const char* id, float value)
    {
        auto* parameter = sampler.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    // A filter, envelopes and an LFO busy; notes, pedal, bend and wheel.
    setParameter ("filterType", 1.0f);
    setParameter ("filterCutoff", 2000.0f);
    setParameter ("ampRelease", 0.2f);
    setParameter ("lfoPitchDepth", 0.5f);
    setParameter ("polyphony", 6.0f);

    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 48 + (b * 5) % 24, (juce::uint8) (60 + b * 4)), b * 9);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 48 + ((b + 13) * 5) % 24), 120);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 300), 40);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 60);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 8 < 3 ? 127 : 0), 200);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread loads the other set now and then (the
    // audio thread takes it whole and hands the old one back), moves
    // parameters, switches the LFO's waveform (its custom curve too) and
    // selects single samples.
    int setsTaken = 0;

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          if (step % 2 == 0)
                          {
                              // Nothing waits any more: the audio thread took
                              // the set loaded last and the old one was freed.
                              sampler.handlePendingMessageThreadWork();

                              if (step > 0 && ! sampler.getEngine().hasPendingHandOver())
                                  ++setsTaken;

                              sampler.loadSampleSet (bank.getFullPathName(), {}, step % 4 == 0 ? "B" : "A");
                              sampler.waitForSampleSetLoad();
                          }

                          setParameter ("filterCutoff", 500.0f + (float) (step % 10) * 300.0f);
                          setParameter ("lfoWaveform", (float) (step % 8));
                          setParameter ("filterType", (float) (1 + step % 5));
                          setParameter ("osc1SampleSelect", (step % 3) * 0.5f);
                          sampler.getEngine().customLfoCurve.setStartValue ((float) (step % 4) * 0.25f);
                          sampler.handlePendingMessageThreadWork(); });

    EXPECT_GE (setsTaken, 3);
}

TEST (RealtimeSafety, ThePlayersTakeNewFilesWithoutAllocatingOrLocking)
{
    // Two SFZ sets of a looped tone each (with a release-trigger region and
    // a group cut), and two audio files.
    TemporaryFolder folder ("player-files");

    for (auto name : {"A", "B"})
    {
        juce::AudioBuffer<float> tone (2, 24000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i * (ch + 1)));

        auto file = folder / (juce::String (name) + ".wav");
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        writer.reset();
        folder.write (juce::String (name) + ".sfz",
                      "<region> sample=" + juce::String (name) + ".wav loop_mode=loop_continuous loop_start=0 loop_end=23999 ampeg_release=0.1 group=1 off_by=1\n"
                                                                 "<region> sample="
                          + juce::String (name) + ".wav trigger=release ampeg_decay=0.1 ampeg_sustain=0\n");
    }

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto soundFont = std::make_unique<SoundFontPlayer> (SoundFontPlayer::getDescription());
    auto audioFile = std::make_unique<AudioFilePlayer> (AudioFilePlayer::getDescription());
    auto& soundFontPlayer = *soundFont;
    auto& audioFilePlayer = *audioFile;
    auto* soundFontLayer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (soundFont), 1.0f, 0.5f);
    auto* audioFileLayer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (audioFile), 1.0f, 0.5f);
    ASSERT_NE (soundFontLayer, nullptr);
    ASSERT_NE (audioFileLayer, nullptr);
    processor.getLayers().activate (*soundFontLayer);
    processor.getLayers().activate (*audioFileLayer);
    addProbeToLayer (*soundFontLayer).onProcess = []
    { RealtimeWatch::watchThisThread(); };
    addProbeToLayer (*audioFileLayer).onProcess = []
    { RealtimeWatch::watchThisThread(); };
    prepare (processor, rate, block);

    soundFontPlayer.openFile ((folder / "A.sfz").getFullPathName());
    ASSERT_TRUE (soundFontPlayer.waitForLoad (10000));
    ASSERT_TRUE (audioFilePlayer.openFile ((folder / "A.wav").getFullPathName()));
    audioFilePlayer.setLooping (true);

    // Chords past the voice count (stealing), releases, pedal and bend.
    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        for (int k = 0; k < 12; ++k)
            blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 30 + (b * 12 + k) % 70, (juce::uint8) (40 + k * 7)), k * 10);

        blockMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 30 + (b * 12 + 40) % 70), 150);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 400), 160);
        blockMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 8 < 3 ? 127 : 0), 200);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);

    // Meanwhile the message thread loads the other set (the audio thread
    // takes it whole and gives the old one back), opens the other audio
    // file, and starts and stops it.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          if (step % 3 == 0)
                          {
                              soundFontPlayer.openFile ((folder / (step % 2 == 0 ? "B.sfz" : "A.sfz")).getFullPathName());
                              soundFontPlayer.waitForLoad (10000);
                          }

                          if (step % 4 == 1)
                              audioFilePlayer.openFile ((folder / (step % 8 == 1 ? "B.wav" : "A.wav")).getFullPathName());

                          audioFilePlayer.setLooping (step % 2 == 0);
                          audioFilePlayer.setCurrentProgram (step % 5 == 0 ? 0 : 1);
                          audioFilePlayer.deliverAudioThreadNotices(); });
}

TEST (RealtimeSafety, VeroRidPlaysAndChangesItsPhraseWithoutAllocatingLockingOrPosting)
{
    // Two phrase files: notes on two channels, a controller and pitch bend.
    TemporaryFolder folder;
    juce::File files[2];

    for (int f = 0; f < 2; ++f)
    {
        auto track = MidiFileFixtures::notes ({{0, 60, 200}, {120, 64, 300, 90, 2}, {240, 67, 100}, {480, 72, 400}, {960 + f * 120, 55, 700}});
        track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 40 + f), 360);
        track.addEvent (juce::MidiMessage::pitchWheel (2, 9000), 600);
        files[f] = MidiFileFixtures::writeFile (folder / ("Phrase" + juce::String (f) + ".mid"), {MidiFileFixtures::conductor (4, 4), track, MidiFileFixtures::notes ({{0, 48, 1800}})}, 480);
    }

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // A MIDI layer with the player feeding the instrument layer's sine.
    auto instance = BuiltinTestSupport::create ("VERORid");
    auto* player = dynamic_cast<VeroRid*> (instance.get());
    ASSERT_NE (player, nullptr);
    player->openFile (files[0].getFullPathName());
    ASSERT_EQ (player->numTracks.load(), 2);

    // Listeners on its notices: note numbers and change messages.
    CountingListener listener;
    player->addListener (&listener);
    ChangeMessageCounter changes (*player);

    // A probe after it in the chain marks the thread that renders the MIDI
    // layer, and passes the player's MIDI on.
    struct WatchProbe : ProbePlugin
    {
        WatchProbe()
            : ProbePlugin (false)
        {
            producesMidiFlag = true;
            onProcess = []
            { RealtimeWatch::watchThisThread(); };
        }
    };

    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    ASSERT_TRUE (midiLayer->addMidiInsert (std::move (instance), nullptr, true));
    ASSERT_TRUE (midiLayer->addMidiInsert (std::make_unique<WatchProbe>(), nullptr, true));
    processor.getLayers().activate (*midiLayer);

    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    instrument.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                   { ms.midiSourceIndex = 0; });
    addProbeToLayer (instrument).onProcess = []
    { RealtimeWatch::watchThisThread(); };

    processor.getTransport().setTempo (131.0);
    processor.getTransport().setLoopBarCount (1);
    processor.getTransport().setPlaying (true);
    prepare (processor, rate, block);

    // Keys held and released in every loop mode's way, with pedal and bend.
    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        auto& midi = blockMidi[(size_t) b];

        if (b % 8 == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 90);
        }

        if (b % 8 == 5)
            midi.addEvent (juce::MidiMessage::noteOff (1, 67), 40);

        if (b % 8 == 7)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 4 < 2 ? 127 : 0), 30);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 50), 60);
    }

    AudioThread audio (processor, blockMidi, 400, 2000);
    auto setParameter = [player] (const char* id, float value)
    {
        auto* parameter = player->valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    // Meanwhile the message thread does what its editor does: switches
    // tracks, files, loop modes, bars, speed, transposition and the
    // audition, and bypasses it for a moment; and delivers its notices.
    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          switch (step % 12)
                          {
                              case 0: setParameter ("trackNumber", (float) ((step / 12) % 2)); break;
                              case 1: setParameter ("loopMode", (float) ((step / 12) % 4)); break;
                              case 2: setParameter ("barCount", step % 24 == 2 ? 1.0f : 0.0f); break;
                              case 3: setParameter ("speedMultiplier", 50.0f + (float) (step % 7) * 30.0f); break;
                              case 4: setParameter ("transposeOffset", (float) (step % 5) - 2.0f); break;
                              case 5: player->setAuditionRequest (step % 24 == 5); break;
                              case 6: midiLayer->setInsertBypassed (true, 0, true); break;
                              case 7: midiLayer->setInsertBypassed (true, 0, false); break;
                              case 8: setParameter ("msecOffset", (float) (step % 3) * 40.0f - 40.0f); break;
                              case 9: player->openFile (files[(step / 12) % 2].getFullPathName()); break;
                              case 10: setParameter ("keyTranspose", (float) ((step / 12) % 3)); break;
                              default: break;
                          }

                          player->getAudioThreadEvents().deliverPending();
                          pumpMessages(); });

    player->getAudioThreadEvents().deliverPending();
    pumpMessages();

    EXPECT_GT (listener.received.load(), 10) << "its note numbers reached the message thread";
    EXPECT_GT (changes.count, 0);
    player->removeListener (&listener);
}

namespace
{
// A MIDI layer with the effect feeding the instrument layer's sine, with a
// probe after it that marks the thread rendering the MIDI layer. The blocks
// bring notes, repeated notes, the pedal, controllers and bend; meanwhile the
// message thread runs edit (step) and bypasses the effect now and then;
// after (while the effect still lives) checks what reached the message thread.
void playMidiEffectUnderWatch (std::unique_ptr<juce::AudioPluginInstance> instance,
                               const std::function<void (int step)>& edit,
                               const std::function<void()>& after,
                               const std::function<void (std::vector<juce::MidiBuffer>&)>& reshapeBlocks = {})
{
    ASSERT_NE (instance, nullptr);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    struct WatchProbe : ProbePlugin
    {
        WatchProbe()
            : ProbePlugin (false)
        {
            producesMidiFlag = true;
            onProcess = []
            { RealtimeWatch::watchThisThread(); };
        }
    };

    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    ASSERT_TRUE (midiLayer->addMidiInsert (std::move (instance), nullptr, true));
    ASSERT_TRUE (midiLayer->addMidiInsert (std::make_unique<WatchProbe>(), nullptr, true));
    processor.getLayers().activate (*midiLayer);

    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    instrument.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                   { ms.midiSourceIndex = 0; });
    addProbeToLayer (instrument).onProcess = []
    { RealtimeWatch::watchThisThread(); };

    processor.getTransport().setTempo (128.0);
    processor.getTransport().setPlaying (true);
    prepare (processor, rate, block);

    std::vector<juce::MidiBuffer> blockMidi (16);

    for (int b = 0; b < 16; ++b)
    {
        auto& midi = blockMidi[(size_t) b];

        for (int k = 0; k < 6; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1 + k % 3, 48 + (b * 5 + k * 7) % 40, (juce::uint8) (50 + k * 10)), k * 20);

        for (int k = 0; k < 6; ++k)
            midi.addEvent (juce::MidiMessage::noteOff (1 + k % 3, 48 + (b * 5 + k * 7) % 40), 130 + k * 15);

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 4 < 2 ? 127 : 0), 30);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, b % 2 == 0 ? 1 : 126, b * 8), 70);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + b * 50), 60);
    }

    if (reshapeBlocks)
        reshapeBlocks (blockMidi);

    AudioThread audio (processor, blockMidi, 400, 2000);

    editWhilePlaying (audio, processor, [&] (int step)
                      {
                          if (step % 10 == 6)
                              midiLayer->setInsertBypassed (true, 0, true);
                          else if (step % 10 == 7)
                              midiLayer->setInsertBypassed (true, 0, false);
                          else
                              edit (step);

                          pumpMessages(); });

    after();
}
} // namespace

TEST (RealtimeSafety, MidiFilterFiltersWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("MIDI Filter");
    auto* filter = dynamic_cast<MidiFilter*> (instance.get());
    ASSERT_NE (filter, nullptr);

    struct Listener : EventListener
    {
        void eventReceived (EventBroadcaster*, int) override { ++received; }
        int received = 0;
    } listener;

    filter->noteEvents.addListener (&listener);

    // The editor's writes: pedal modes, transposition, conversion, the
    // controller list and its pedal button.
    playMidiEffectUnderWatch (
        std::move (instance), [filter] (int step)
        {
                                  filter->sustainMode = step % 4;
                                  filter->transposeOffset = step % 13 - 6;
                                  filter->convChannel = step % 3;
                                  filter->suppressMultipleNoteOns = step % 2 == 0;
                                  filter->filteredCC[(size_t) (step % 6)] = step % 128;
                                  filter->setSustainPedalDown (step % 5 == 0);
                                  filter->getAudioThreadEvents().deliverPending(); },
        [&]
        {
            filter->getAudioThreadEvents().deliverPending();
            pumpMessages();
            EXPECT_GT (listener.received, 10) << "its note numbers reached the message thread";
            filter->noteEvents.removeListener (&listener);
        });
}

TEST (RealtimeSafety, VodeZazSpreadsWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("VodeZaz");
    auto* spreader = dynamic_cast<VodeZaz*> (instance.get());
    ASSERT_NE (spreader, nullptr);
    spreader->setVoicesPerChannel (2);

    // Unwired in the last step, before the effect goes with its layer.
    auto changes = std::make_unique<ChangeMessageCounter> (*spreader);

    // The editor's changes: every mode (each a reset), pool, knob, random
    // choice and its pedal button.
    playMidiEffectUnderWatch (
        std::move (instance), [spreader] (int step)
        {
                                  if (step % 8 == 0)
                                      spreader->setMode ((step / 8) % 9);

                                  spreader->setPoolSize (2 + step % 6);
                                  spreader->randomMode = step % 3 == 0;
                                  spreader->valueTreeState.getParameter (VodeZaz::channelParameterId)->setValueNotifyingHost ((float) (step % 11) / 10.0f);
                                  spreader->setSustainPedalDown (step % 5 == 0);
                                  spreader->getAudioThreadEvents().deliverPending(); },
        [&]
        {
            spreader->getAudioThreadEvents().deliverPending();
            pumpMessages();
            EXPECT_GT (changes->count, 0);
            changes.reset();
        });
}

TEST (RealtimeSafety, VuravuDedDelaysNotesWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("VuravuDed");
    auto* humaniser = dynamic_cast<VuravuDed*> (instance.get());
    ASSERT_NE (humaniser, nullptr);

    struct Listener : EventListener
    {
        void eventReceived (EventBroadcaster*, int) override { ++received; }
        int received = 0;
    } listener;

    humaniser->addListener (&listener);

    // The editor's changes, each a rebuild of the delay sources: time modes,
    // note kinds and bounds, and the pitch stage.
    playMidiEffectUnderWatch (
        std::move (instance), [humaniser] (int step)
        {
                                  auto set = [humaniser] (const char* id, float value)
                                  {
                                      auto* parameter = humaniser->valueTreeState.getParameter (id);
                                      parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                                  };

                                  set ("rangeIndex", (float) (step % 8));
                                  set ("bpmBits", (float) (step % 3 == 0 ? 0 : step % 8));
                                  set ("bpmMin", (float) (step % 5) * -20.0f);
                                  set ("bpmMax", (float) (step % 4) * 25.0f);
                                  set ("msMax", (float) (step % 6) * 10.0f);
                                  set ("pitchJitterEnable", step % 4 < 2 ? 1.0f : 0.0f);
                                  set ("pitchJitterPercent", (float) (step * 7 % 101));
                                  humaniser->getAudioThreadEvents().deliverPending(); },
        [&]
        {
            humaniser->getAudioThreadEvents().deliverPending();
            pumpMessages();
            EXPECT_GT (listener.received, 10) << "its key numbers reached the message thread";
            humaniser->removeListener (&listener);
        });
}

TEST (RealtimeSafety, RudidurIvaTriggersNotesWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("RudidurIva");
    auto* effect = dynamic_cast<RudidurIva*> (instance.get());
    ASSERT_NE (effect, nullptr);
    auto changes = std::make_unique<ChangeMessageCounter> (*effect);

    // The editor's changes: trigger and gating modes, times in both units,
    // probability, the curve and note learning.
    playMidiEffectUnderWatch (
        std::move (instance), [effect] (int step)
        {
                                  auto set = [effect] (const char* id, float value)
                                  {
                                      auto* parameter = effect->valueTreeState.getParameter (id);
                                      parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                                  };

                                  effect->triggerMode = step % 4;
                                  effect->ccGatingMode = step % 3;
                                  effect->startDelayBpmMode = step % 2 == 0;
                                  set ("startDelay", (float) (step % 5) * 0.2f);
                                  set ("gateTime", (float) (step % 4) * 0.25f);
                                  set ("triggerPercent", (float) (step * 13 % 101));
                                  effect->setNoteLearning (step % 9 == 0);
                                  effect->getAudioThreadEvents().deliverPending(); },
        [&]
        {
            effect->getAudioThreadEvents().deliverPending();
            pumpMessages();
            EXPECT_GT (changes->count, 0);
            changes.reset();
        });
}

TEST (RealtimeSafety, CCMapperMapsWhileItsListChangesWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("CC Mapper");
    auto* mapper = dynamic_cast<CCMapper*> (instance.get());
    ASSERT_NE (mapper, nullptr);

    juce::MemoryBlock savedState;

    // The editor's changes: rows added and removed, their controls and
    // curves, and a restored state now and then.
    playMidiEffectUnderWatch (
        std::move (instance), [mapper, &savedState] (int step)
        {
                                  if (step % 9 == 8 && ! savedState.isEmpty())
                                  {
                                      mapper->setStateInformation (savedState.getData(), (int) savedState.getSize());
                                      return;
                                  }

                                  if (mapper->getNumItems() > 6)
                                      mapper->removeItem (mapper->getItem (step % mapper->getNumItems()));

                                  auto* item = mapper->addItem();
                                  item->inputCc = step % 3 == 0 ? 64 : (step % 2 == 0 ? 1 : 126);
                                  item->outputCc = 1 + step % 130;
                                  item->enabled = step % 4 != 0;
                                  item->curve.setSegments ({ { 0.0f, 1.0f, (float) (step % 5) / 4.0f, 1.0f, (float) (step % 3) - 1.0f } });
                                  item->renderTable();

                                  if (step == 5)
                                      mapper->getStateInformation (savedState); },
        [] {});
}

TEST (RealtimeSafety, ReDidavSendsItsCycleWhileItsSettingsChangeWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("RE Didav");
    auto* lfo = dynamic_cast<ReDidav*> (instance.get());
    ASSERT_NE (lfo, nullptr);
    auto changes = std::make_unique<ChangeMessageCounter> (*lfo);

    // The editor's changes: division, depth (each a ramp), targets, sync
    // and the curve redrawn in place.
    playMidiEffectUnderWatch (
        std::move (instance), [lfo] (int step)
        {
                                  auto set = [lfo] (const char* id, float value)
                                  {
                                      auto* parameter = lfo->valueTreeState.getParameter (id);
                                      parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                                  };

                                  set ("beatDiv", (float) (5 + step % 3));
                                  set ("depth", (float) (step * 17 % 101));
                                  lfo->midiChannel = 1 + step % 16;
                                  lfo->ccNumber = step % 2 == 0 ? ReDidav::channelPressure : step % 128;
                                  lfo->syncToSongPos = step % 3 != 0;
                                  lfo->lfoCurve.setSegments ({ { 0.0f, 0.5f, 0.0f, 1.0f, (float) (step % 4) }, { 0.5f, 1.0f, 1.0f, 0.0f, 0.0f } });
                                  lfo->lfoCurve.fillTable (lfo->curveTable);
                                  lfo->getAudioThreadEvents().deliverPending(); },
        [&]
        {
            lfo->getAudioThreadEvents().deliverPending();
            pumpMessages();
            EXPECT_GT (changes->count, 0) << "its blocks reached the editor";
            changes.reset();
        });
}

TEST (RealtimeSafety, DoraruroPlayerTakesNewMapsWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("Doraruro Player");
    auto* player = dynamic_cast<DoraruroPlayer*> (instance.get());
    ASSERT_NE (player, nullptr);

    // Chord presets loaded and the strum moved, as its editor does.
    playMidiEffectUnderWatch (
        std::move (instance), [player] (int step)
        {
                                  juce::XmlElement root ("doraruro");
                                  auto* mapping = root.createNewChildElement ("KeyboardMapping");
                                  mapping->setAttribute ("name", "Step " + juce::String (step));

                                  for (int key = 48 + step % 3; key < 88; key += 3)
                                  {
                                      auto* entry = mapping->createNewChildElement ("mapping");
                                      entry->setAttribute ("note", key);
                                      entry->createNewChildElement ("chord")->setAttribute ("notes", juce::String (key) + ";" + juce::String (key + 3 + step % 2) + ";" + juce::String (key + 7));
                                  }

                                  if (step % 2 == 0)
                                      player->readPresetXml (root);

                                  player->setStrumOffsetMs ((double) (step % 4) * 5.0); },
        [] {},
        [] (std::vector<juce::MidiBuffer>& blocks)
        {
            // Keys held over several blocks (a key pressed and
            // released within one block plays no chord).
            for (int b = 0; b < (int) blocks.size(); ++b)
            {
                auto& midi = blocks[(size_t) b];
                midi.clear();
                const auto key = 48 + (b / 4) * 3;

                if (b % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 10);

                if (b % 4 == 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, key), 200);

                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 8), 70);
            }
        });
}

TEST (RealtimeSafety, CCSenderSendsWhatItsParametersQueueWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("CC Sender");
    auto* sender = dynamic_cast<CCSender*> (instance.get());
    ASSERT_NE (sender, nullptr);

    // Its sliders and macro links moving parameters, and the channel.
    playMidiEffectUnderWatch (
        std::move (instance), [sender] (int step)
        {
                                  for (int k = 0; k < 12; ++k)
                                      sender->getParameters()[(step * 12 + k) % CCSender::numParameters]->setValueNotifyingHost ((float) ((step + k) % 128) / 127.0f);

                                  sender->midiChannel = 1 + step % 16; },
        [] {});
}

TEST (RealtimeSafety, MidiMonitorLogsWithoutAllocatingLockingOrPosting)
{
    auto instance = BuiltinTestSupport::create ("MIDI Monitor");
    auto* monitor = dynamic_cast<MidiMonitor*> (instance.get());
    ASSERT_NE (monitor, nullptr);

    // Its switches, channel and Clear; its timer writes the log meanwhile.
    playMidiEffectUnderWatch (
        std::move (instance), [monitor] (int step)
        {
                                  monitor->allowController = step % 2 == 0;
                                  monitor->allowPitchBend = step % 3 == 0;
                                  monitor->allowSystemCommonRealTime = step % 4 == 0;
                                  monitor->midiChannel = step % 5 == 0 ? 1 + step % 3 : 0;

                                  if (step % 25 == 24)
                                      monitor->clearLog(); },
        [monitor]
        {
            monitor->writeQueuedMessages();
            // (Blocks come back to back here, far faster than a
            // device asks for them, so some may not have found room.)
            EXPECT_GT (juce::StringArray::fromLines (monitor->getLogText()).size(), 10) << "its messages reached the log";
        });
}

TEST (RealtimeSafety, AComboBoxEditorTakesItsNodesParameterChangesWithoutAllocatingOrPosting)
{
    // The graph editor's node box repaints when a node's bypass moves, and
    // the debug window logs every change: both listen on whatever thread
    // moves the parameter, the audio thread for host automation.
    ignoreHarmlessXErrors();
    auto catalogue = makeBuiltinCatalogue();
    installBuiltinEditors (catalogue);
    const InternalPluginFormat format (catalogue);
    auto instance = format.createInstanceByName ("ComboBox");
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (instance.get());
    ASSERT_NE (comboBox, nullptr);
    auto node = comboBox->getPluginGraph().addPluginCallback (format.createInstanceByName ("Stereo Gain"), {}, {0.5, 0.5});
    ASSERT_NE (node, nullptr);
    ASSERT_FALSE (node->getProcessor()->getParameters().isEmpty());

    std::unique_ptr<juce::AudioProcessorEditor> editor (comboBox->createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<ComboBoxEditor*> (editor.get()), nullptr);
    editor->setSize (800, 600);
    TestEditorResources resources;
    auto* debugWindow = GraphNodeWindows::of (comboBox->getPluginGraph()).getOrCreateWindowFor (node.get(), GraphNodeWindowType::debug, resources);
    ASSERT_NE (debugWindow, nullptr);
    pumpMessages();
    RealtimeWatch::learnMessageQueue();

    auto* nodeProcessor = node->getProcessor();
    std::thread audio ([nodeProcessor]
                       {
                           RealtimeWatch::watchThisThread();
                           RealtimeWatch::startCounting();

                           for (int i = 0; i < 2000; ++i)
                           {
                               // The framework's parameters take their listener lists' locks.
                               const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

                               for (auto* parameter : nodeProcessor->getParameters())
                                   parameter->setValueNotifyingHost ((float) ((i + parameter->getParameterIndex()) % 10) / 9.0f);
                           }

                           RealtimeWatch::stopCounting(); });
    audio.join();
    expectNothingCounted();

    // The window's timer takes what was logged before the window closes.
    pumpMessages();
    comboBox->getPluginGraph().closeAllNodeWindows();
    editor.reset();
}

TEST (RealtimeSafety, TheOpenEditorFollowsHostAutomationWithoutAllocatingLockingOrPosting)
{
    // Every page of the editor that follows the engine is open: the strips
    // with their meters, the macro knobs, two link windows, a built-in
    // effect's editor, a MIDI effect's editor built on the framework's
    // attachments and a ComboBox's graph editor. The host automates the four
    // knobs (its host parameters) in every block on its audio thread, as
    // the VST 3 wrapper applies the parameter changes a block brings.
    using namespace ComboBoxTestSupport;
    ignoreHarmlessXErrors();
    ScriptedUi scripted;
    TestProgramRoot root (scripted.ui);
    juce::SharedResourcePointer<UserSettings> settings;
    settings->setAutoOpenBrowser (false);

    PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
    auto& first = *processor.getLayers().getInstrumentLayers()[0];
    const auto effects = insertEffects (first, {"Stereo Gain"});
    ASSERT_EQ (effects.size(), 1u);
    auto midiEffect = root.getBuiltinFormat().createInstanceByName ("VuravuDed");
    auto* jitter = midiEffect.get();
    ASSERT_TRUE (first.addMidiInsert (std::move (midiEffect), nullptr, false));

    auto comboBox = createComboBox();
    auto* comboBoxPlugin = comboBox.get();
    auto& graph = comboBox->getPluginGraph();
    const auto synth = addBuiltin (graph, "Sine Wave Synth");
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), synth));
    ASSERT_TRUE (connectStereo (graph, synth, ioNode (graph, "Audio Output")));
    auto& comboLayer = *processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (comboBox), 1.0f, 0.5f);
    processor.getLayers().activate (comboLayer);

    const char* const paths[] = {"inst/1/panPos", "inst/1/effect/1/Left", "inst/1/midiEffect/1/Range", "inst/2/mixLevel"};

    for (int k = 0; k < 4; ++k)
        processor.getMacroKnobs().getMacroLinks (k)->add (std::make_unique<MacroLink> (processor.getParameterPaths().getLayerForPath (paths[k]), paths[k]));

    watchEveryLayer (processor);
    prepare (processor, rate, block);

    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
    openEditorWindow (processor, editor, mouse);
    editor->getFooter().setMode (FooterComponent::macroKnobsMode);
    editor->openMacroLinksWindow (0);
    editor->openMacroLinksWindow (1);
    editor->showPluginWindow (&first, effects[0]);
    editor->showPluginWindow (&first, jitter);
    editor->showPluginWindow (&comboLayer, comboBoxPlugin);
    ASSERT_NE (editor->getMacroLinksWindows().getWindow (1), nullptr);
    ASSERT_NE (editor->getPluginWindow (effects[0]), nullptr);
    ASSERT_NE (editor->getPluginWindow (jitter), nullptr);
    ASSERT_NE (editor->getPluginWindow (comboBoxPlugin), nullptr);
    pumpMessages();

    const std::vector<juce::MidiBuffer> blockMidi{notesOn ({60})};
    AudioThread audio (processor, blockMidi, 400, 2000);
    const auto knobs = processor.getParameters();

    audio.beforeBlock = [&knobs] (int b)
    {
        // The wrapper sets a parameter whose value changed, telling its
        // listeners on this thread. The framework's parameter takes its
        // listener list's lock for that; nothing else may lock, allocate or
        // post.
        const RealtimeWatch::ScopedLocksNotCounted frameworkLocks;

        for (int k = 0; k < 4; ++k)
        {
            const auto value = (float) ((b + 17 * k) % 100) / 99.0f;

            if (knobs[k]->getValue() != value)
                knobs[k]->setValueNotifyingHost (value);
        }
    };

    editWhilePlaying (audio, processor, [&] (int)
                      {
                          processor.getBroadcasters().audioThreadEvents.deliverPending();
                          pumpMessages(); });

    // The controls take the last values on the message thread; the links
    // follow through the bus events the delivery posts.
    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
    auto& panel = editor->getFooter().getMacroKnobs();
    auto& slider = editor->getMacroLinksWindows().getWindow (1)->content.macroSlider;

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          for (int k = 0; k < 4; ++k)
                                              if (std::abs (panel.getKnob (k).getValue() - knobs[k]->getValue()) > 1.0e-6)
                                                  return false;

                                          return std::abs (slider.getValue() - knobs[1]->getValue()) < 1.0e-6; },
                                      5000));
    EXPECT_FLOAT_EQ (first.panPos.getValue(), knobs[0]->getValue()) << "the links followed";

    closeEditorWindow (processor, editor, mouse);
    pumpMessages();
}
