#include "ProcessorTestSupport.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "common/Sanitizers.h"
#include "engine/EngineRoot.h"
#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Keeps the calling thread busy for that long, as a layer's work does.
void busyFor (int microseconds)
{
    const auto end = juce::Time::getHighResolutionTicks() + juce::Time::getHighResolutionTicksPerSecond() * microseconds / 1000000;

    while (juce::Time::getHighResolutionTicks() < end)
    {
    }
}

// hosted: the probe stands for a hosted plug-in, which only the render
// threads render.
ProbePlugin& addProbeInstrument (PlexaProcessor& processor, float value = 0.0f, bool hosted = false)
{
    auto probe = std::make_unique<ProbePlugin> (true, value);
    probe->posesAsHosted = hosted;
    auto& result = *probe;
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f);
    processor.getLayers().activate (*layer);
    return result;
}

// Holds a probe's render until released (or 10 s, so a broken test ends).
struct Gate
{
    juce::WaitableEvent released{true};
    std::atomic<bool> closed{true};

    void wait()
    {
        if (closed.load())
            released.wait (10000);
    }

    void open()
    {
        closed.store (false);
        released.signal();
    }
};

bool waitUntil (std::function<bool()> condition, int timeoutMs = 5000)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// The stage wait of the block in which a layer hangs: the stage gives up on
// it after this, and every healthy layer (only render threads render the
// hosted-looking ones) must be done within it, also on a busy machine where
// a render thread may wait a long while for a core; each hang waits it out
// once. Later blocks, which wait for healthy layers only, wait as long as the
// program does.
constexpr int hungBlockWaitMs = 1000;
constexpr int laterBlocksWaitMs = 5000;
} // namespace

// A stage whose last layer ends on a render thread after the audio thread has
// gone to sleep in its wait: the audio thread is woken by that layer, not by
// the stage's time-out. One row per stage.
TEST (LayerThreads, TheLastLayerOfEveryStageWakesTheSleepingAudioThread)
{
    // Long enough that a block held to it cannot pass for one that woke.
    constexpr int stageWaitMs = 10000;
    Timeouts::ScopedValue longWait (Timeouts::stageWaitMs, stageWaitMs);

    struct Row
    {
        const char* stage;
        std::function<LayerProcessor&(PlexaProcessor&)> layerOf;
    };

    const Row rows[] = {
        {"MIDI", [] (PlexaProcessor& p) -> LayerProcessor&
         { return *p.getLayerCommands().createNewMidiLayer(); }},
        {"instrument", [] (PlexaProcessor& p) -> LayerProcessor&
         { return *p.getLayers().getInstrumentLayers()[0]; }},
        {"AUX", [] (PlexaProcessor& p) -> LayerProcessor&
         { return *p.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f); }},
        {"master", [] (PlexaProcessor& p) -> LayerProcessor&
         { return *p.getLayers().getMasterLayer(); }},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stage);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        auto& layer = row.layerOf (processor);
        processor.getLayers().activate (layer);

        // Only a render thread renders it (it poses as hosted), and it ends
        // its block only when the gate opens.
        auto& probe = addProbeToLayer (layer, true);
        Gate gate;
        std::atomic<bool> inside{false};
        probe.onProcess = [&]
        {
            inside.store (true);
            gate.wait();
        };
        prepare (processor, rate, block);

        std::atomic<pid_t> audioTask{0};
        std::atomic<bool> done{false};
        std::thread audio ([&]
                           {
                               audioTask.store ((pid_t) ::syscall (SYS_gettid));
                               render (processor, block, block);
                               done.store (true); });

        // The audio thread polls for a moment, then sleeps until the layer
        // reports back.
        auto audioThreadSleeps = [&]
        {
            const auto stat = juce::File ("/proc/self/task/" + juce::String (audioTask.load()) + "/stat").loadFileAsString();
            return inside.load() && stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("S");
        };

        const auto slept = waitUntil ([&]
                                      { return audioTask.load() != 0 && audioThreadSleeps(); });
        gate.open();

        // Woken, it is done at once; held to its time-out, it would still be
        // asleep for seconds.
        EXPECT_TRUE (slept);
        EXPECT_TRUE (waitUntil ([&]
                                { return done.load(); },
                                stageWaitMs / 2));
        audio.join();

        EXPECT_EQ (probe.calls.load(), 1);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

        if (HasFailure())
            break;
    }
}

TEST (LayerThreads, StagesRunInOrderMidiInstrumentAuxMaster)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    std::vector<ProbePlugin*> midi, instruments, aux;

    for (int i = 0; i < 2; ++i)
    {
        auto* layer = processor.getLayerCommands().createNewMidiLayer();
        processor.getLayers().activate (*layer);
        midi.push_back (&addProbeToLayer (*layer));
    }

    for (int i = 0; i < 3; ++i)
        instruments.push_back (&addProbeInstrument (processor));

    for (int i = 0; i < 2; ++i)
    {
        auto* layer = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*layer);
        aux.push_back (&addProbeToLayer (*layer));
    }

    auto& master = addProbeToLayer (*processor.getLayers().getMasterLayer());
    prepare (processor, rate, block);

    const std::vector<std::vector<ProbePlugin*>> stages = {midi, instruments, aux, {&master}};

    for (int b = 0; b < 20; ++b)
    {
        render (processor, block, block);

        for (size_t s = 0; s + 1 < stages.size(); ++s)
        {
            juce::int64 latest = -1, earliestNext = std::numeric_limits<juce::int64>::max();

            for (auto* probe : stages[s])
            {
                ASSERT_EQ (probe->calls.load(), b + 1) << "stage " << s;
                latest = juce::jmax (latest, probe->lastSequence.load());
            }

            for (auto* probe : stages[s + 1])
                earliestNext = juce::jmin (earliestNext, probe->lastSequence.load());

            ASSERT_LT (latest, earliestNext) << "block " << b << ": stage " << s << " ran after stage " << s + 1;
        }
    }

    // The layers ran on the audio thread and the render threads, never on
    // more threads than the process has cores; the master stage, one layer
    // the audio thread may render, on the audio thread itself.
    std::set<juce::Thread::ThreadID> threads;

    for (auto& stage : stages)
        for (auto* probe : stage)
            threads.insert (probe->lastThread.load());

    EXPECT_LE (threads.size(), (size_t) processor.getLayers().getNumCores());
    EXPECT_EQ (master.lastThread.load(), juce::Thread::getCurrentThreadId());
}

TEST (LayerThreads, LayersOfOneStageRenderAtTheSameTime)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // As many as may run at once: one per core the process may use (the
    // audio thread included), and no other layer in the stage. One more
    // layer than cores would leave one layer to whichever thread finishes
    // first, and with layers of equal cost the plan may rightly give such a
    // stage fewer threads (three layers on two cores finish in two thirds of
    // the time alone, too small a gain to wake a thread for).
    processor.getLayers().getInstrumentLayers()[0]->suspended.store (true);
    const auto numLayers = juce::jmin (4, processor.getLayers().getNumCores());
    std::atomic<int> inside{0};
    std::atomic<int> metAll{0};
    std::vector<ProbePlugin*> probes;

    for (int i = 0; i < numLayers; ++i)
    {
        auto& probe = addProbeInstrument (processor);
        probes.push_back (&probe);

        // Each render waits until every layer of the stage is inside its
        // render: only layers running in parallel can all get there.
        probe.onProcess = [&]
        {
            inside.fetch_add (1);

            if (waitUntil ([&]
                           { return inside.load() >= numLayers; },
                           5000))
                metAll.fetch_add (1);
        };
    }

    prepare (processor, rate, block);
    render (processor, block, block);

    EXPECT_EQ (metAll.load(), numLayers);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

TEST (LayerThreads, ALayerThatMissesTheStageWaitIsSilentAndNotSignalledAgainUntilItsJobEnds)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 300);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addProbeInstrument (processor, 0.25f);
    auto& slow = addProbeInstrument (processor, 0.125f, true);
    auto* slowLayer = processor.getLayers().getInstrumentLayers().getLast();
    Gate gate;
    slow.onProcess = [&]
    { gate.wait(); };

    prepare (processor, rate, block);

    // The block a thread takes it in: the slow layer overruns; the block
    // goes out without it.
    ASSERT_TRUE (renderUntilCalled (processor, slow, block));
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
    EXPECT_TRUE (slowLayer->isRendering());

    // The next blocks: it still runs; it is neither waited for nor started
    // again, and its buffers are left to its job. (They wait for the others
    // as long as the program does.)
    Timeouts::ScopedValue laterBlocksWait (Timeouts::stageWaitMs, laterBlocksWaitMs);
    juce::AudioBuffer<float> out;

    for (int b = 0; b < 2; ++b)
    {
        out = render (processor, block, block);
        EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.25f);
    }

    EXPECT_EQ (slow.calls.load(), 1);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);

    // Once its job ends it plays again.
    gate.open();
    ASSERT_TRUE (waitUntil ([&]
                            { return ! slowLayer->isRendering(); }));

    out = render (processor, block, block);
    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.375f);
    EXPECT_EQ (slow.calls.load(), 2);
}

TEST (LayerThreads, ALayerWhoseJobStillRunsIsNotDeleted)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 50);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& slow = addProbeInstrument (processor, 0.125f, true);
    std::atomic<bool> destroyed{false};
    slow.destroyedFlag = &destroyed;
    Gate gate;
    slow.onProcess = [&]
    { gate.wait(); };

    prepare (processor, rate, block);
    ASSERT_TRUE (renderUntilCalled (processor, slow, block));

    // Take the layer out of the patch while its job is stuck in a render.
    std::unique_ptr<LayerProcessor> layer (processor.getLayers().remove<InstrumentProcessor> (processor.getLayers().getInstrumentLayers().size() - 1));

    auto* raw = layer.get();
    EXPECT_FALSE (processor.getLayers().dispose (std::move (layer), 50));
    EXPECT_FALSE (destroyed.load());
    EXPECT_FALSE (raw->isIdle());

    // The job finishes its block, sees it was stopped and ends; only now
    // may the layer go.
    gate.open();
    ASSERT_TRUE (waitUntil ([&]
                            { return raw->isIdle(); }));
    EXPECT_FALSE (destroyed.load());
    delete raw;
    EXPECT_TRUE (destroyed.load());

    // A layer whose job is idle goes at once.
    auto* idle = processor.getLayerCommands().createNewMidiLayer();
    std::unique_ptr<LayerProcessor> idleLayer (processor.getLayers().remove<MidiFxProcessor> (processor.getLayers().getMidiLayers().indexOf (idle)));
    EXPECT_TRUE (processor.getLayers().dispose (std::move (idleLayer), 500));
}

TEST (LayerThreads, DestroyingTheProcessorKeepsALayerWhoseJobStillRuns)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalLongMs, 50);

    std::atomic<bool> destroyed{false};
    Gate gate;
    LayerProcessor* stuckLayer = nullptr;

    // Opens the gate when the processor frees its idle layers, which it does
    // only after giving up on the stuck one, while the pool it frees last
    // still waits for its thread.
    struct Opener : ProbePlugin
    {
        Gate& g;
        explicit Opener (Gate& gateToOpen)
            : ProbePlugin (false)
            , g (gateToOpen)
        {
        }
        ~Opener() override { g.open(); }
    };

    {
        auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
        auto& slow = addProbeInstrument (*processor, 0.125f, true);
        slow.destroyedFlag = &destroyed;
        slow.onProcess = [&]
        { gate.wait(); };
        stuckLayer = processor->getLayers().getInstrumentLayers().getLast();

        // Never rendered (it stays suspended), so always idle.
        auto& idleGraph = processor->getLayerCommands().createNewMidiLayer()->getGraph();
        idleGraph.addNode (std::make_unique<Opener> (gate));

        prepare (*processor, rate, block);
        ASSERT_TRUE (renderUntilCalled (*processor, slow, block));
        ASSERT_TRUE (stuckLayer->isRendering());

        processor.reset();
    }

    // The other layers went with the processor; the stuck one was left to
    // its job and is freed here, after that job ended.
    EXPECT_FALSE (destroyed.load());
    EXPECT_TRUE (stuckLayer->isIdle());
    delete stuckLayer;
    EXPECT_TRUE (destroyed.load());
}

// A plug-in whose thread the processor left stuck in it returns after the
// processor has gone and reads its play head, then asks it to move: the
// layer's still answers, with no position, and reaches no transport (the
// transport it stood for went with the processor). Its NaN output, which
// silences the layer, raises no notice with the processor either.
TEST (LayerThreads, APlugInThatReturnsAfterItsProcessorWentReachesNothingOfIt)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalLongMs, 50);
    Timeouts::ScopedValue shortShutdown (Timeouts::workerShutdownMs, 50);

    Gate gate;
    std::atomic<bool> positionBefore{false}, positionAfter{true}, returned{false};
    LayerProcessor* stuckLayer = nullptr;

    {
        auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
        auto& slow = addProbeInstrument (*processor, std::numeric_limits<float>::quiet_NaN(), true);
        slow.onProcess = [&]
        {
            auto* playHead = slow.getPlayHead();
            positionBefore.store (playHead != nullptr && playHead->getPosition().hasValue());
            gate.wait();
            positionAfter.store (playHead->getPosition().hasValue());
            playHead->transportPlay (true);
            playHead->transportRewind();
            returned.store (true);
        };
        stuckLayer = processor->getLayers().getInstrumentLayers().getLast();

        prepare (*processor, rate, block);
        ASSERT_TRUE (renderUntilCalled (*processor, slow, block));
        ASSERT_TRUE (stuckLayer->isRendering());
        processor.reset();
    }

    EXPECT_TRUE (stuckLayer->isRendering());
    gate.open();
    ASSERT_TRUE (waitUntil ([&]
                            { return returned.load() && stuckLayer->isIdle(); }));
    EXPECT_TRUE (positionBefore.load());
    EXPECT_FALSE (positionAfter.load());
    delete stuckLayer;
}

TEST (LayerThreads, NewLayersArePreparedAtTheConstructionValuesAndStaySuspended)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* midi = processor.getLayerCommands().createNewMidiLayer();
    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);

    EXPECT_TRUE (midi->isPrepared());
    EXPECT_EQ (midi->name, "MIDI 1");
    EXPECT_EQ (midi->title, "MIDI Effect layer 1");
    EXPECT_EQ (aux->name, "AUX 1");
    EXPECT_TRUE (midi->suspended.load());
    EXPECT_TRUE (aux->suspended.load());
    EXPECT_EQ (processor.getLayers().getSampleRate(), 44100.0);
    EXPECT_EQ (processor.getLayers().getBlockSize(), 256);

    processor.getLayers().activate (*aux);
    EXPECT_FALSE (aux->suspended.load());
}

TEST (LayerThreads, LayerThreadsFollowTheAudioThreadsSchedulingWhilePreparedAndAreNormalAfterRelease)
{
    // Whether this process may use real-time scheduling at all.
    struct Probe : juce::Thread
    {
        Probe()
            : juce::Thread ("probe")
        {
        }
        void run() override
        {
            granted = RealtimeThreads::makeCurrentThreadRealtime();
            RealtimeThreads::makeCurrentThreadNormal();
        }
        bool granted = false;
    } probe;
    probe.startThread();
    probe.stopThread (1000);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layerProbe = addProbeInstrument (processor, 0.0f, true);
    std::atomic<bool> realtimeWhilePrepared{false};
    std::atomic<pthread_t> jobThread{};
    layerProbe.onProcess = [&]
    {
        realtimeWhilePrepared = RealtimeThreads::isCurrentThreadRealtime();
        jobThread = pthread_self();
    };

    prepare (processor, rate, block);

    // A host's audio thread, at real-time priority when it may be, or at
    // normal priority as hosts render offline. The engine looks at the audio
    // thread's scheduling every few dozen blocks.
    auto renderOn = [&] (bool realtime)
    {
        std::thread audio ([&]
                           {
                               if (realtime)
                                   RealtimeThreads::makeCurrentThreadRealtime();

                               render (processor, 100 * block, block); });
        audio.join();
    };

    renderOn (true);
    EXPECT_EQ (realtimeWhilePrepared.load(), probe.granted);

    renderOn (false);
    EXPECT_FALSE (realtimeWhilePrepared.load());

    renderOn (true);
    EXPECT_EQ (realtimeWhilePrepared.load(), probe.granted);

    // Released, idle threads drop their priority at once.
    processor.releaseResources();

    EXPECT_TRUE (waitUntil ([&]
                            {
                                int policy = -1;
                                sched_param param {};
                                pthread_getschedparam (jobThread.load(), &policy, &param);
                                return policy == SCHED_OTHER; }));
}

namespace
{
// Makes a probe's render hang until ended (or 10 s, so a broken test ends).
struct Hang
{
    juce::WaitableEvent released{true};
    std::atomic<bool> hanging{false};

    void attachTo (ProbePlugin& probe)
    {
        probe.onProcess = [this]
        {
            if (hanging.load())
                released.wait (10000);
        };
    }

    void begin()
    {
        released.reset();
        hanging.store (true);
    }

    void end()
    {
        hanging.store (false);
        released.signal();
    }
};

// A hosted-looking probe as an insert of a layer, as the engine adds one.
ProbePlugin& addHostedInsert (LayerProcessor& layer, std::atomic<bool>& destroyed)
{
    auto probe = std::make_unique<ProbePlugin> (false);
    probe->posesAsHosted = true;
    probe->destroyedFlag = &destroyed;
    auto& result = *probe;
    layer.addAudioInsert (std::move (probe), nullptr, true);
    return result;
}
} // namespace

TEST (LayerThreads, AHungLayerIsSilentAndLeftAloneWhileEveryOtherLayerPlaysOnAndCanBeRemoved)
{
    Timeouts::ScopedValue hungBlockWait (Timeouts::stageWaitMs, hungBlockWaitMs);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalMs, 50);

    enum class Stage
    {
        instruments,
        aux,
        master
    };

    // The patch: instrument layers A (0.25) and B (0.125), AUX layers X and
    // Y passing their (silent) input on, the master layer passing the sum on;
    // every layer holds a plug-in that looks hosted, so only the render
    // threads render them. In each stage one layer hangs (the victim) and a
    // healthy one (the other) is removed while it does; then the victim is
    // removed; then its plug-in returns.
    struct Case
    {
        const char* what;
        Stage stage;
        float outWhileHung, outWithoutTheOther, outWithoutTheVictim;
    };

    const Case cases[] = {
        {"instrument stage", Stage::instruments, 0.25f, 0.0f, 0.0f},
        {"AUX stage", Stage::aux, 0.375f, 0.375f, 0.375f},
        // The master layer is the way out: silent while it hangs. Once it is
        // removed, AUX layer X becomes the master layer and B is heard.
        {"master stage", Stage::master, 0.0f, 0.0f, 0.125f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Before the processor, which outlives neither.
        std::atomic<bool> destroyedA{false}, destroyedB{false}, destroyedX{false}, destroyedY{false}, destroyedMaster{false};
        Hang hang;

        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        auto& a = addProbeInstrument (processor, 0.25f, true);
        auto& b = addProbeInstrument (processor, 0.125f, true);
        a.destroyedFlag = &destroyedA;
        b.destroyedFlag = &destroyedB;
        auto* layerA = processor.getLayers().getInstrumentLayers()[1];
        auto* layerB = processor.getLayers().getInstrumentLayers()[2];

        auto* layerX = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        auto* layerY = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*layerX);
        processor.getLayers().activate (*layerY);
        auto& x = addHostedInsert (*layerX, destroyedX);
        auto& y = addHostedInsert (*layerY, destroyedY);

        auto* masterLayer = processor.getLayers().getMasterLayer();
        auto& master = addHostedInsert (*masterLayer, destroyedMaster);

        // Victim, its layer and the healthy layer of the case.
        ProbePlugin* victim = nullptr;
        LayerProcessor* victimLayer = nullptr;
        std::atomic<bool>* victimDestroyed = nullptr;
        std::function<bool()> removeOther, removeVictim;
        ProbePlugin* stillPlaying = nullptr; // a healthy probe that stays

        switch (c.stage)
        {
            case Stage::instruments:
                victim = &b, victimLayer = layerB, victimDestroyed = &destroyedB, stillPlaying = &a;
                removeOther = [&]
                { return processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().indexOf (layerA)); };
                removeVictim = [&]
                { return processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().indexOf (layerB)); };
                break;
            case Stage::aux:
                victim = &y, victimLayer = layerY, victimDestroyed = &destroyedY, stillPlaying = &x;
                removeOther = [&]
                { return processor.getLayerCommands().deleteAudioFxLayer (processor.getLayers().getAudioFxLayers().indexOf (layerX)); };
                removeVictim = [&]
                { return processor.getLayerCommands().deleteAudioFxLayer (processor.getLayers().getAudioFxLayers().indexOf (layerY)); };
                break;
            case Stage::master:
                victim = &master, victimLayer = masterLayer, victimDestroyed = &destroyedMaster, stillPlaying = &b;
                removeOther = [&]
                { return processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().indexOf (layerA)); };
                removeVictim = [&]
                { return processor.getLayerCommands().deleteAudioFxLayer (0); };
                break;
        }

        hang.attachTo (*victim);
        prepare (processor, rate, block);

        auto outputOf = [&]
        { return render (processor, block, block).getSample (0, block - 1); };
        ASSERT_FLOAT_EQ (outputOf(), 0.375f);
        ASSERT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

        // The victim's plug-in hangs: the stage gives up on it at the time-out
        // and the block goes out without it.
        hang.begin();
        EXPECT_FLOAT_EQ (outputOf(), c.outWhileHung);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
        EXPECT_TRUE (victimLayer->isRendering());
        const auto victimCalls = victim->calls.load();

        // Later blocks neither wait for it nor start it again, and the
        // stage's other layers play on though one thread is stuck.
        Timeouts::ScopedValue laterBlocksWait (Timeouts::stageWaitMs, laterBlocksWaitMs);
        const auto playingCalls = stillPlaying->calls.load();

        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ (outputOf(), c.outWhileHung);

        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
        EXPECT_EQ (victim->calls.load(), victimCalls);
        EXPECT_EQ (stillPlaying->calls.load(), playingCalls + 3);

        // A healthy layer goes at once.
        ASSERT_TRUE (removeOther());
        EXPECT_TRUE (c.stage == Stage::aux ? destroyedX.load() : destroyedA.load());
        EXPECT_FLOAT_EQ (outputOf(), c.outWithoutTheOther);

        // The hung one leaves the patch but is left to its thread.
        ASSERT_TRUE (removeVictim());
        EXPECT_FALSE (victimDestroyed->load());
        EXPECT_FALSE (victimLayer->isIdle());
        EXPECT_FLOAT_EQ (outputOf(), c.outWithoutTheVictim);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);

        // Its plug-in returns: the thread lets go of the layer, which may now
        // be freed.
        hang.end();
        ASSERT_TRUE (waitUntil ([&]
                                { return victimLayer->isIdle() && ! processor.getLayers().isInUse (victimLayer); }));
        EXPECT_FALSE (victimDestroyed->load());
        delete victimLayer;
        EXPECT_TRUE (victimDestroyed->load());

        EXPECT_FLOAT_EQ (outputOf(), c.outWithoutTheVictim);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
        juce::ignoreUnused (y, master);
    }
}

TEST (LayerThreads, AHungLayerThatBecomesTheMasterLayerPlaysAsTheMasterOnceItReturns)
{
    Timeouts::ScopedValue hungBlockWait (Timeouts::stageWaitMs, hungBlockWaitMs);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalMs, 50);
    std::atomic<bool> destroyed{false};
    Hang hang;

    // AUX layer X hangs; the master layer is deleted meanwhile, so X, still
    // rendering its AUX block, becomes the master layer. Its thread reports
    // that old block to the AUX stage that started it, and X then plays in
    // the master stage.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addProbeInstrument (processor, 0.25f, true);
    auto* layerX = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    processor.getLayers().activate (*layerX);
    auto& x = addHostedInsert (*layerX, destroyed);
    hang.attachTo (x);
    prepare (processor, rate, block);

    auto outputOf = [&]
    { return render (processor, block, block).getSample (0, block - 1); };
    ASSERT_FLOAT_EQ (outputOf(), 0.25f);

    hang.begin();
    EXPECT_FLOAT_EQ (outputOf(), 0.25f);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
    Timeouts::ScopedValue laterBlocksWait (Timeouts::stageWaitMs, laterBlocksWaitMs);

    ASSERT_TRUE (processor.getLayerCommands().deleteAudioFxLayer (0));
    ASSERT_EQ (processor.getLayers().getMasterLayer(), layerX);

    // The way out hangs: silence, and no block waits for it again.
    EXPECT_FLOAT_EQ (outputOf(), 0.0f);
    EXPECT_FLOAT_EQ (outputOf(), 0.0f);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);

    hang.end();
    ASSERT_TRUE (waitUntil ([&]
                            { return ! layerX->isRendering(); }));
    const auto callsBefore = x.calls.load();

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (outputOf(), 0.25f);

    EXPECT_EQ (x.calls.load(), callsBefore + 4);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 1);
}

TEST (LayerThreads, ANormalPriorityThreadOnTheSameCoresGetsItsShareWhileAnOfflineRenderRuns)
{
    // Every thread of the process on (at most) the first two cores it may
    // use; the render threads are made after this, so they inherit it.
    cpu_set_t original, pinned;
    CPU_ZERO (&original);
    CPU_ZERO (&pinned);
    sched_getaffinity (0, sizeof (original), &original);

    for (int cpu = 0, added = 0; cpu < CPU_SETSIZE && added < 2; ++cpu)
    {
        if (CPU_ISSET (cpu, &original))
        {
            CPU_SET (cpu, &pinned);
            ++added;
        }
    }

    auto pinAll = [] (const cpu_set_t& mask)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            sched_setaffinity ((pid_t) entry.getFile().getFileName().getIntValue(), sizeof (mask), &mask);
    };

    pinAll (pinned);

    {
        // Layers that only the render threads render (hosted-looking), each
        // busy for 200 us a block: while the render runs, the render threads
        // have work on every core they may use.
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        for (int i = 0; i < 4; ++i)
        {
            addProbeInstrument (processor, 0.0f, true).onProcess = []
            {
                busyFor (200);
            };
        }

        prepare (processor, rate, block);
        processor.setNonRealtime (true);

        // The host's other work: a normal-priority thread that counts the CPU
        // time it gets over a while, and for as long as done() says it
        // must go on (60 s at most, a guard).
        auto cpuShare = [] (int milliseconds, const std::function<bool()>& done)
        {
            double share = 0.0;
            std::thread victim ([&]
                                {
                                    timespec cpuStart {}, cpuEnd {};
                                    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuStart);
                                    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
                                    volatile std::uint64_t counter = 0;

                                    for (auto elapsed = 0.0; elapsed < milliseconds || (! done() && elapsed < 60000.0);
                                         elapsed = juce::Time::getMillisecondCounterHiRes() - wallStart)
                                        counter = counter + 1;

                                    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
                                    const auto cpuMs = (double) (cpuEnd.tv_sec - cpuStart.tv_sec) * 1000.0 + (double) (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1.0e6;
                                    share = cpuMs / (juce::Time::getMillisecondCounterHiRes() - wallStart); });
            victim.join();
            return share;
        };

        const auto always = []
        { return true; };
        const auto alone = cpuShare (500, always);

        // An offline render on a normal-priority thread, as hosts do: blocks
        // back to back for as long as the victim counts.
        std::atomic<bool> rendering{true};
        std::atomic<int> blocks{0};
        std::thread host ([&]
                          {
                              juce::AudioBuffer<float> buffer (2, block);
                              juce::MidiBuffer midi;

                              while (rendering.load())
                              {
                                  processor.processBlock (buffer, midi);
                                  ++blocks;
                              } });

        // At least a second, and at least 100 blocks however slowly a
        // loaded machine renders them.
        const auto whileRendering = cpuShare (1000, [&]
                                              { return blocks.load() > 100; });
        rendering.store (false);
        host.join();

        const auto aloneAfter = cpuShare (500, always);

        // Fair sharing gives it a good part of what it gets alone (half or
        // more on two cores; on one, threads that wake often are favoured,
        // about a fifth); render threads that polled above it would leave it
        // the few percent the kernel keeps for normal threads.
        EXPECT_GT (whileRendering, 0.12 * juce::jmax (alone, aloneAfter))
            << "alone " << alone << " and " << aloneAfter << ", while rendering " << whileRendering;
        EXPECT_GT (blocks.load(), 50);
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
    }

    pinAll (original);
}

namespace
{
// A thread's real-time priority as the kernel reports it (0 for normal
// scheduling), or -1 when it cannot be read.
int realtimePriorityOf (int thread)
{
    char path[64], text[1024];
    std::snprintf (path, sizeof (path), "/proc/self/task/%d/stat", thread);
    const auto file = ::open (path, O_RDONLY);

    if (file < 0)
        return -1;

    const auto length = ::pread (file, text, sizeof (text) - 1, 0);
    ::close (file);
    text[juce::jmax ((ssize_t) 0, length)] = 0;

    // After the name, the real-time priority is the 38th field.
    const auto* field = std::strrchr (text, ')');

    for (int i = 0; i < 38 && field != nullptr; ++i)
        field = std::strchr (field + 1, ' ');

    return field != nullptr ? std::atoi (field + 1) : -1;
}

// Four layers whose plug-ins pose as hosted, so only render threads render
// them.
void addThreadOnlyLayers (PlexaProcessor& processor)
{
    for (int i = 0; i < 4; ++i)
        addProbeInstrument (processor, 0.0f, true);
}

// CPU time (nanoseconds) each of a processor's render threads has run so far.
std::map<int, std::int64_t> renderThreadsCpu (const PlexaProcessor& processor)
{
    std::map<int, std::int64_t> times;

    processor.getLayers().getRenderWorkers().forEachThread ([&] (int thread)
                                                            {
                                                               const auto stat = juce::File ("/proc/self/task/" + juce::String (thread) + "/schedstat").loadFileAsString();

                                                               if (stat.isNotEmpty())
                                                                   times[thread] = stat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue(); });
    return times;
}

// What the threads read in both ran in between: nothing else in the process
// (another test's threads, one that began or ended meanwhile) counts.
std::int64_t cpuBetween (const std::map<int, std::int64_t>& before, const std::map<int, std::int64_t>& after)
{
    std::int64_t total = 0;

    for (const auto& [thread, time] : after)
        if (const auto earlier = before.find (thread); earlier != before.end())
            total += time - earlier->second;

    return total;
}

// Once blocks stop, the render threads come to rest: within a guard's time,
// a tenth of a second in which they ran less than 2 ms between them.
bool renderThreadsComeToRest (const PlexaProcessor& processor)
{
    return waitUntil ([&]
                      {
                          const auto before = renderThreadsCpu (processor);
                          juce::Thread::sleep (100);
                          return cpuBetween (before, renderThreadsCpu (processor)) < 2000000; });
}

// What playPaced saw.
struct Played
{
    // False when real-time scheduling was refused.
    bool realtime = false;
    // Blocks from countFrom on that the machine held up (a CPU quota spent,
    // another process on the core): their render took, or they started, more
    // than half a period late, where the patches played here take a tenth of
    // that. To the engine such a render looks like a layer's own work.
    int heldUp = 0;
};

// Plays numBlocks blocks on a real-time thread of its own, one every period
// (2.67 ms unless given) as a live host does. beforeBlock (b) runs on that
// thread when a block is due, just before it renders.
Played playPaced (PlexaProcessor& processor, int numBlocks, const std::function<void (int)>& beforeBlock, int countFrom = 0, std::chrono::microseconds period = std::chrono::microseconds (2667))
{
    Played played;

    std::thread audio ([&]
                       {
                           played.realtime = RealtimeThreads::makeCurrentThreadRealtime();
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           auto due = std::chrono::steady_clock::now();

                           for (int b = 0; b < numBlocks; ++b)
                           {
                               due += period;
                               std::this_thread::sleep_until (due);
                               const auto start = std::chrono::steady_clock::now();
                               beforeBlock (b);
                               processor.processBlock (buffer, midi);

                               if (b >= countFrom && (start - due > period / 2 || std::chrono::steady_clock::now() - start > period / 2))
                                   ++played.heldUp;
                           }

                           RealtimeThreads::setCurrentThreadScheduling (0); });
    audio.join();
    return played;
}
} // namespace

// A render thread that waits for the next block, in its timed sleep or awake,
// does so below the audio thread's priority. With as many threads waiting as
// there are other cores, the audio thread's wake-up for its block would
// otherwise find every core held by a thread it cannot preempt, and the block
// would start only when they stopped waiting for it.
//
// Looked at when each block is due: every thread that says it waits for the
// block, in the same wait before and after its priority is read, runs below
// the audio thread.
TEST (LayerThreads, RenderThreadsWaitingForABlockLeaveTheAudioThreadItsPriority)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addThreadOnlyLayers (processor);
    prepare (processor, rate, block);

    if (processor.getLayers().getNumCores() < 2)
        GTEST_SKIP() << "one core: the render threads never wait for blocks";

    const auto& workers = processor.getLayers().getRenderWorkers();
    auto waitingBelow = 0, waitingAtAudioPriority = 0;

    const auto played = playPaced (processor, 300, [&] (int b)
                                   {
                                       // The pace is learnt over the first blocks.
                                       if (b < 100)
                                           return;

                                       sched_param own {};
                                       int policy = 0;
                                       pthread_getschedparam (pthread_self(), &policy, &own);

                                       struct Seen
                                       {
                                           int thread;
                                           std::uint32_t wait;
                                           int priority;
                                       };

                                       std::array<Seen, 64> seen {};
                                       size_t numSeen = 0;

                                       workers.forEachWaitingForBlock ([&] (int thread, std::uint32_t wait)
                                                                       {
                                                                           if (numSeen < seen.size())
                                                                               seen[numSeen++] = { thread, wait, realtimePriorityOf (thread) };
                                                                       });

                                       // Only a thread still in the same wait: one that ended
                                       // its wait and began the next meanwhile may have been
                                       // read back at its own priority in between.
                                       workers.forEachWaitingForBlock ([&] (int thread, std::uint32_t wait)
                                                                       {
                                                                           for (size_t i = 0; i < numSeen; ++i)
                                                                               if (seen[i].thread == thread && seen[i].wait == wait && seen[i].priority >= 0)
                                                                                   (seen[i].priority < own.sched_priority ? waitingBelow : waitingAtAudioPriority) += 1;
                                                                       }); });

    if (! played.realtime)
        GTEST_SKIP() << "no real-time scheduling here";

    EXPECT_GT (waitingBelow, 0);
    EXPECT_EQ (waitingAtAudioPriority, 0) << "looks at threads waiting below it: " << waitingBelow;
}

// A block that comes later than the render threads wait for it still finds
// one of them awake: the first thread to get ready waits as long as a block
// may be late at all (a quarter of the period, 667 us here) and wakes the
// others for it, so the audio thread wakes none itself (each wake-up costs
// it tens of microseconds on a virtual machine, now and then a millisecond).
// Blocks now and then 450 us late, seldom enough that the others' wait (one
// block in 64 later than it) stays short of them. A busy machine whose
// blocks come late anyway has the threads wait longer, and passes as well.
TEST (LayerThreads, ABlockLaterThanTheThreadsWaitFindsOneAwakeAndTheAudioThreadWakesNone)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addThreadOnlyLayers (processor);
    prepare (processor, rate, block);

    if (processor.getLayers().getNumCores() < 2)
        GTEST_SKIP() << "one core: the render threads never wait awake";

    const auto& workers = processor.getLayers().getRenderWorkers();
    constexpr int pacedBlocks = 600, learnt = 150, lateEvery = 40;
    auto lateBlocks = 0, wokenForLate = 0, wokenBefore = 0;

    const auto played = playPaced (
        processor, pacedBlocks, [&] (int b)
        {
            if (b <= learnt)
                return;

            const auto woken = workers.getNumWokenByAudioThread();

            if (b % lateEvery == 1)
                wokenForLate += woken - wokenBefore;

            if (b % lateEvery != 0)
                return;

            ++lateBlocks;
            wokenBefore = woken;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (450);

            while (std::chrono::steady_clock::now() < until)
            {
            } },
        learnt);

    if (! played.realtime)
        GTEST_SKIP() << "no real-time scheduling here";

    // A block held up by the machine besides may have found them asleep, and
    // on a loaded machine a thread that should have waited may not have run
    // in time: half of the late blocks at most (threads that all give up
    // early leave every late block to the audio thread's wake-up).
    EXPECT_LE (wokenForLate, lateBlocks / 2 + played.heldUp) << lateBlocks << " late blocks, " << played.heldUp << " held up";
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

// Blocks that a real-time audio thread plays at a steady pace find the render
// threads they need awake, instead of waking them each block; once blocks stop
// coming the threads sleep and take no CPU.
TEST (LayerThreads, PacedRealtimeBlocksFindTheirThreadsAwakeAndStoppedBlocksLeaveThemAsleep)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addThreadOnlyLayers (processor);
    prepare (processor, rate, block);

    if (processor.getLayers().getNumCores() < 2)
        GTEST_SKIP() << "one core: the render threads never wait awake";

    constexpr int pacedBlocks = 200;
    auto wakeUpsWhilePaced = 0;

    const auto played = playPaced (
        processor, pacedBlocks, [&] (int b)
        {
            // The pace is learnt over the first half.
            if (b == pacedBlocks / 2)
                wakeUpsWhilePaced = processor.getLayers().getNumRenderWakeUps(); },
        pacedBlocks / 2);
    wakeUpsWhilePaced = processor.getLayers().getNumRenderWakeUps() - wakeUpsWhilePaced;

    if (! played.realtime)
        GTEST_SKIP() << "no real-time scheduling here";

    // Asleep between blocks, every block would wake them. Blocks that a busy
    // machine delays beyond what the threads wait for still wake them.
    EXPECT_LT (wakeUpsWhilePaced - played.heldUp, pacedBlocks / 2 * 3 / 4) << played.heldUp << " blocks held up";
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

    // Stopped: the render threads' CPU time stands still.
    ASSERT_TRUE (renderThreadsComeToRest (processor));
}

// A live host's cycle cut into pieces (the plug-in builds cut it at the
// knobs' automation points, hosts at their own) is one block to the render
// threads: they get ready for its first piece as for a whole block, and poll
// across the short gap to the next piece instead of sleeping, so the cycle
// wakes no thread per piece. Cycles of 256 samples at their real-time pace,
// whole and in two and three pieces rendered back to back; with no work and
// with one layer whose every piece takes 350 us, a piece that takes longer
// than an eighth of its audio to render and still belongs to its cycle.
TEST (LayerThreads, ThePiecesOfAPacedCycleWakeTheirThreadsNoMoreThanAWholeBlock)
{
    constexpr int cycles = 300, learnt = 100, leastCounted = 50;

    // Wake-ups per counted cycle, whole and in two and three pieces, and how
    // many cycles were counted: only a cycle that started and ran on time,
    // after one that did too, says what the pieces cost (one held up by the
    // machine wakes the threads whatever the engine does, and so may the
    // cycle after it).
    struct Measured
    {
        std::array<double, 3> wakesPerCycle{};
        std::array<int, 3> counted{};
    };

    juce::String skipped;

    const auto measure = [&] (int pieceWorkMicroseconds) -> std::optional<Measured>
    {
        Measured m;

        for (int pieces = 1; pieces <= 3; ++pieces)
        {
            SCOPED_TRACE (juce::String (pieces) + " pieces a cycle");
            PlexaProcessor processor (PlexaProcessor::Mode::plugin);
            addThreadOnlyLayers (processor);
            addProbeInstrument (processor, 0.0f, true).onProcess = [pieceWorkMicroseconds]
            {
                busyFor (pieceWorkMicroseconds);
            };
            prepare (processor, rate, block);

            if (processor.getLayers().getNumCores() < 2)
            {
                skipped = "one core: the render threads never wait awake";
                return std::nullopt;
            }

            auto realtime = false;
            int wakeUps = 0, counted = 0;

            std::thread audio ([&]
                               {
                                   realtime = RealtimeThreads::makeCurrentThreadRealtime();
                                   juce::AudioBuffer<float> buffer (2, block);
                                   juce::MidiBuffer midi;
                                   const auto period = std::chrono::microseconds ((int) std::lround (1.0e6 * block / rate));
                                   auto due = std::chrono::steady_clock::now();
                                   auto lastOnTime = false;

                                   for (int c = 0; c < cycles; ++c)
                                   {
                                       due += period;
                                       std::this_thread::sleep_until (due);
                                       const auto start = std::chrono::steady_clock::now();
                                       const auto before = processor.getLayers().getNumRenderWakeUps();

                                       for (int piece = 0; piece < pieces; ++piece)
                                       {
                                           const auto from = piece * block / pieces, to = (piece + 1) * block / pieces;
                                           juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, from, to - from);
                                           midi.clear();
                                           processor.processBlock (part, midi);
                                       }

                                       const auto onTime = start - due <= period / 4 && std::chrono::steady_clock::now() - start <= period / 2;

                                       if (c >= learnt && onTime && lastOnTime)
                                       {
                                           wakeUps += processor.getLayers().getNumRenderWakeUps() - before;
                                           ++counted;
                                       }

                                       lastOnTime = onTime;
                                   }

                                   RealtimeThreads::setCurrentThreadScheduling (0); });
            audio.join();

            if (! realtime)
            {
                skipped = "no real-time scheduling here";
                return std::nullopt;
            }

            EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
            m.counted[(size_t) pieces - 1] = counted;
            m.wakesPerCycle[(size_t) pieces - 1] = counted > 0 ? (double) wakeUps / counted : 0.0;
            EXPECT_TRUE (renderThreadsComeToRest (processor));
        }

        return m;
    };

    // Asleep between pieces, every piece after the first would wake them (a
    // wake-up or more a piece); a slow piece taken for the start of a new
    // cycle would throw the pace off and wake them several times a cycle.
    // A cycle in pieces wakes them as often as a whole one, but for half a
    // wake-up per further piece, which a loaded machine that takes a
    // thread's core between two pieces now and then costs, and as many as
    // the cycles it held up: a machine busy enough to hold up a cycle takes
    // the threads' cores in the cycles around it too, a slow piece's the
    // more. Other programs' real-time threads can take the threads' cores
    // for a whole run, so a run over that, or with too few cycles on time
    // to tell, is measured again, up to three times.
    const auto enoughCounted = [&] (const Measured& m)
    {
        return std::all_of (m.counted.begin(), m.counted.end(), [&] (int n)
                            { return n >= leastCounted; });
    };

    const auto withinBound = [&] (const Measured& m, int pieces)
    {
        const auto heldUp = (double) (cycles - learnt - m.counted[(size_t) pieces - 1]) / (cycles - learnt);
        return m.wakesPerCycle[(size_t) pieces - 1] <= m.wakesPerCycle[0] + 0.5 * (pieces - 1) + heldUp;
    };

    for (const auto pieceWork : {0, 350})
    {
        SCOPED_TRACE (juce::String (pieceWork) + " us a piece");
        std::optional<Measured> m;

        for (int run = 0; run < 3; ++run)
        {
            m = measure (pieceWork);

            if (! m.has_value())
                GTEST_SKIP() << skipped;

            if (builtWithSanitizer || (enoughCounted (*m) && withinBound (*m, 2) && withinBound (*m, 3)))
                break;
        }

        if (builtWithSanitizer)
            continue;

        if (! enoughCounted (*m))
        {
            ADD_FAILURE() << "too few cycles on time to tell: " << m->counted[0] << " / " << m->counted[1] << " / " << m->counted[2];
            continue;
        }

        for (int pieces = 2; pieces <= 3; ++pieces)
            EXPECT_TRUE (withinBound (*m, pieces))
                << pieces << " pieces: " << m->wakesPerCycle[(size_t) pieces - 1] << " wake-ups a cycle against " << m->wakesPerCycle[0] << " for whole ones; counted "
                << m->counted[0] << " / " << m->counted[1] << " / " << m->counted[2];
    }
}

// A host that plays live with its audio thread busy for most of each period
// (here a layer that takes 92 % of it) starts each cycle soon after the last
// one ended, as the pieces of a cycle do; but its cycles come at their
// real-time pace, not faster, and are each one: the threads learn their pace
// and get ready for every block.
TEST (LayerThreads, AHostBusyForMostOfItsPeriodHasItsBlocksPacedAsCycles)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addThreadOnlyLayers (processor);
    addProbeInstrument (processor, 0.0f, true).onProcess = []
    {
        busyFor (4900);
    };
    prepare (processor, rate, block);

    if (processor.getLayers().getNumCores() < 2)
        GTEST_SKIP() << "one core: no threads to get ready";

    constexpr int pacedBlocks = 200;
    const auto period = std::chrono::microseconds ((int) std::lround (1.0e6 * block / rate));
    const auto played = playPaced (
        processor, pacedBlocks, [] (int) {}, 0, period);

    if (! played.realtime)
        GTEST_SKIP() << "no real-time scheduling here";

    // Each block that starts a paced cycle and wants threads is counted; a
    // host whose blocks all read as pieces of one long cycle never gets a
    // pace, and none is. A busy machine that holds a block up by more than
    // half a period has the pace start again from it.
    const auto& readiness = processor.getLayers().getRenderWorkers().getReadiness();
    EXPECT_GE (readiness.blocksWanting.load(), pacedBlocks / 2) << played.heldUp << " blocks held up or slow";
}

// Whether every render thread of processor sleeps (blocked in the kernel):
// a thread that polls, gives up its core for a moment or is on its way from
// a wake-up can be run. Read with the system's calls alone, so that reading
// adds next to nothing to the gap before the block it is read for.
bool allRenderThreadsAsleep (const PlexaProcessor& processor)
{
    auto all = true, any = false;

    processor.getLayers().getRenderWorkers().forEachThread ([&] (int thread)
                                                            {
                                                               char path[64], stat[512] {};
                                                               std::snprintf (path, sizeof (path), "/proc/self/task/%d/stat", thread);
                                                               const auto file = ::open (path, O_RDONLY);

                                                               if (file < 0)
                                                                   return;

                                                               const auto length = ::read (file, stat, sizeof (stat) - 1);
                                                               ::close (file);
                                                               const auto* name = length > 0 ? std::strrchr (stat, ')') : nullptr;
                                                               any = true;
                                                               all = all && name != nullptr && name[1] == ' ' && name[2] == 'S'; });
    return any && all;
}

// Blocks that come back to back find the render threads they used awake
// instead of waking them each block: where the host says it renders offline,
// and where it renders faster than real time without saying so. Blocks a
// normal-priority host plays at their real-time pace wake them each block
// (they sleep in between), however short the gap; once blocks stop coming the
// threads sleep and take no CPU.
//
// What a busy machine does to the blocks is measured, not allowed for with a
// margin: a block back to back counts only when it came within the
// threads' poll (a millisecond) of the last one's start, which a host thread
// that lost its core misses; and a paced block must wake the threads exactly
// when it found them all asleep, where a thread that lost its core on its
// way to sleep is still found awake.
TEST (LayerThreads, BlocksBackToBackFindTheirThreadsAwakeAndThreadsSleepOnceTheyStop)
{
    struct Row
    {
        const char* name;
        bool offline;
        // Each block's samples, and the time from one block's start to the
        // next one's (0: as fast as the host can).
        int blockSamples;
        double gapMilliseconds;
        bool awake;
    };

    // 24 samples are 0.5 ms at 48 kHz.
    const Row rows[] = {
        {"offline, at the real-time pace", true, 24, 0.6, true},
        {"live, at the real-time pace", false, 24, 0.6, false},
        {"not said, as fast as the host can", false, block, 0.0, true},
    };

    // Within the threads' poll between blocks back to back (a millisecond
    // from the end of their last layer, which is after the last block's
    // start).
    constexpr double promptMilliseconds = 0.9;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        addThreadOnlyLayers (processor);
        prepare (processor, rate, block);

        if (processor.getLayers().getNumCores() < 2)
            GTEST_SKIP() << "one core: the render threads never wait awake";

        processor.setNonRealtime (row.offline);

        // On this (normal-priority) thread, as hosts render offline.
        constexpr int numBlocks = 400;
        juce::AudioBuffer<float> buffer (2, row.blockSamples);
        juce::MidiBuffer midi;
        const auto blockMilliseconds = 1000.0 * row.blockSamples / rate;
        auto next = 0.0, lastStart = 0.0, wallPace = 0.0, audioPace = 0.0;
        auto promptBlocks = 0, promptFoundAsleep = 0, foundAsleep = 0, foundAsleepNotWoken = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            auto now = juce::Time::getMillisecondCounterHiRes();

            while (now < next)
                now = juce::Time::getMillisecondCounterHiRes();

            const auto asleep = allRenderThreadsAsleep (processor);
            now = juce::Time::getMillisecondCounterHiRes();

            // The pace the engine reads from the blocks' starts: a host that
            // does not say it renders offline is taken for one back to back
            // while it renders at over four times real time (here: eight, a
            // margin for the two clocks).
            if (b > 0)
            {
                wallPace = wallPace * 7.0 / 8.0 + juce::jmin (100.0, now - lastStart);
                audioPace = audioPace * 7.0 / 8.0 + blockMilliseconds;
            }

            const auto backToBack = row.offline || (row.awake && b > 0 && wallPace < audioPace / 8.0);

            // The first blocks tell how fast they come.
            const auto counted = b >= numBlocks / 2;
            const auto prompt = counted && now - lastStart < promptMilliseconds && (backToBack || ! row.awake);
            const auto before = processor.getLayers().getNumRenderWakeUps();

            // From this block's start: after a block the machine held up,
            // the next ones do not come back to back to catch up.
            lastStart = now;
            next = now + row.gapMilliseconds;
            processor.processBlock (buffer, midi);
            const auto woke = processor.getLayers().getNumRenderWakeUps() - before;

            promptBlocks += prompt ? 1 : 0;
            promptFoundAsleep += prompt && asleep ? 1 : 0;
            foundAsleep += counted && asleep ? 1 : 0;
            foundAsleepNotWoken += counted && asleep && woke == 0 ? 1 : 0;
        }

        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

        if (row.awake)
        {
            // Back to back the threads poll across the gap: a block within
            // their poll never finds them all asleep. (A thread that lost
            // its core is not asleep; one of them may still need a wake-up,
            // caught between its layer and its poll. A machine that held up
            // every block leaves no block to count.)
            EXPECT_EQ (promptFoundAsleep, 0) << promptBlocks << " blocks back to back";
        }
        else
        {
            // Asleep between blocks, however short the gap: blocks within
            // the poll found them so (which no block back to back does), and
            // every block that found them so woke them.
            if (promptBlocks > 0)
                EXPECT_GT (promptFoundAsleep, 0) << promptBlocks << " blocks within the poll";

            EXPECT_EQ (foundAsleepNotWoken, 0) << foundAsleep << " blocks found the threads asleep";
        }

        // Stopped: the render threads' CPU time stands still.
        EXPECT_TRUE (renderThreadsComeToRest (processor));
    }
}

// Threads are used only where they finish a stage sooner than the audio thread
// alone, weighed on what each layer's renders take lately: a patch of idle
// instruments (at rest, each render next to nothing) and one of layers with
// next to no work render on the audio thread and wake no thread, so the
// render threads take no CPU; layers with real work are shared out.
TEST (LayerThreads, OnlyStagesThatThreadsFinishSoonerUseThem)
{
    struct Row
    {
        const char* name;
        int idleSines;
        int probes;
        int probeWorkMicroseconds;
        bool parallel;
    };

    const Row rows[] = {
        {"16 idle Sine Wave Synth layers", 16, 0, 0, false},
        {"8 layers with next to no work", 0, 8, 0, false},
        {"4 layers of 300 us", 0, 4, 300, true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        if (row.parallel && processor.getLayers().getNumCores() < 2)
            continue;

        processor.getLayers().getInstrumentLayers()[0]->suspended.store (true);

        for (int i = 0; i < row.idleSines; ++i)
            processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (processor.getRoot().getBuiltinFormat().createInstanceByName ("Sine Wave Synth"), 1.0f, 0.5f));

        std::vector<ProbePlugin*> probes;

        for (int i = 0; i < row.probes; ++i)
        {
            probes.push_back (&addProbeInstrument (processor));
            probes.back()->onProcess = [work = row.probeWorkMicroseconds]
            {
                busyFor (work);
            };
        }

        prepare (processor, rate, block);

        constexpr int numBlocks = 300;
        auto wakeUps = 0;
        std::map<int, std::int64_t> cpuBefore;
        auto blocksOffTheAudioThread = 0, mostThreadsInABlock = 0;

        // The first blocks learn what the layers take.
        const auto played = playPaced (
            processor, numBlocks, [&] (int b)
            {
                if (b == numBlocks / 2)
                {
                    wakeUps = processor.getLayers().getNumRenderWakeUps();
                    cpuBefore = renderThreadsCpu (processor);
                }

                if (b <= numBlocks / 2)
                    return;

                // The previous block's.
                std::set<juce::Thread::ThreadID> threads;
                auto offTheAudioThread = false;

                for (auto* probe : probes)
                {
                    threads.insert (probe->lastThread.load());
                    offTheAudioThread = offTheAudioThread || probe->lastThread.load() != juce::Thread::getCurrentThreadId();
                }

                blocksOffTheAudioThread += offTheAudioThread ? 1 : 0;
                mostThreadsInABlock = juce::jmax (mostThreadsInABlock, (int) threads.size()); },
            numBlocks / 2);

        wakeUps = processor.getLayers().getNumRenderWakeUps() - wakeUps;
        const auto cpu = cpuBetween (cpuBefore, renderThreadsCpu (processor));
        EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);

        if (row.parallel)
        {
            EXPECT_GT (mostThreadsInABlock, 1);
            continue;
        }

        // Under a sanitizer a layer with next to no work takes long enough
        // for threads to pay; idle layers are not rendered at all.
        if (builtWithSanitizer && row.probes > 0)
            continue;

        // A render the machine held up counts as a layer's own work at once
        // (as a layer at rest that starts to play): the block after it may
        // hand the stage to threads, and the one after that while their own
        // figure comes in. Nothing else wakes them.
        const auto heldUp = played.heldUp;
        EXPECT_LE (wakeUps, 2 * heldUp) << heldUp << " blocks held up";
        EXPECT_LE (blocksOffTheAudioThread, 2 * heldUp) << heldUp << " blocks held up";
        // Nothing but what a thread's own bookkeeping may take (no waiting
        // for blocks): a millisecond over the 400 ms, and what threads woken
        // after a held-up block take before they sleep again.
        EXPECT_LT (cpu, 1000000 + heldUp * 5000000) << heldUp << " blocks held up";
    }
}

namespace
{
// An instrument with a sound of its own whatever the MIDI: a sine at its
// frequency and level on the left, one a quarter higher on the right. Each
// render also takes a varying extra while (the output stays the same), so
// the layers of a stage finish in another order from block to block. A
// hosted-looking one is rendered by render threads only.
class SineProbe : public ProbePlugin
{
public:
    SineProbe (double cyclesPerSample, float levelToUse, unsigned seed, bool hosted, std::atomic<int>& elsewhere)
        : ProbePlugin (true)
        , step (juce::MathConstants<double>::twoPi * cyclesPerSample)
        , level (levelToUse)
        , random (seed)
        , renderedElsewhere (elsewhere)
        , owner (std::this_thread::get_id())
    {
        posesAsHosted = hosted;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, level * (float) std::sin (phase));
            buffer.setSample (1, i, level * (float) std::sin (phase * 1.25));
            phase += step;
        }

        if (std::this_thread::get_id() != owner)
            renderedElsewhere.fetch_add (1);

        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (random() % 31);

        while (std::chrono::steady_clock::now() < until)
        {
        }
    }

private:
    const double step;
    double phase = 0.0;
    const float level;
    std::minstd_rand random;
    std::atomic<int>& renderedElsewhere;
    const std::thread::id owner;
};

struct Bounce
{
    std::vector<float> samples;
    int cores = 0, layerBlocksElsewhere = 0;
};

// A bounce (blocks back to back, offline) of eight layers of their own
// sounds at their own levels and pans, one of them muted, made and rendered
// on at most maxCores of this thread's CPUs, so its render threads may use
// that many. withAux: an AUX layer takes every layer's sends.
Bounce bounceOn (int maxCores, bool withAux)
{
    cpu_set_t original, limited;
    CPU_ZERO (&original);
    CPU_ZERO (&limited);
    sched_getaffinity (0, sizeof (original), &original);

    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < maxCores; ++cpu)
        if (CPU_ISSET (cpu, &original))
        {
            CPU_SET (cpu, &limited);
            ++taken;
        }

    sched_setaffinity (0, sizeof (limited), &limited);
    Bounce bounce;
    std::atomic<int> elsewhere{0};

    {
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);

        for (int i = 0; i < 8; ++i)
        {
            auto probe = std::make_unique<SineProbe> (0.002 + 0.0013 * i, 0.05f + 0.03f * (float) i, (unsigned) i + 1, i % 3 == 0, elsewhere);
            auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 0.4f + 0.1f * (float) i, 0.1f + 0.1f * (float) i);
            processor.getLayers().activate (*layer);

            if (i == 2)
                layer->muteState.store (LayerProcessor::muteStateMuted);

            if (withAux)
                layer->setSendGain (1, 0.2f + 0.05f * (float) i);
        }

        if (withAux)
            EXPECT_NE (processor.getLayerCommands().addAuxLayer(), nullptr);

        prepare (processor, rate, block);
        processor.setNonRealtime (true);
        bounce.cores = processor.getLayers().getNumCores();

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < 300; ++b)
        {
            midi.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                bounce.samples.insert (bounce.samples.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + block);
        }
    }

    sched_setaffinity (0, sizeof (original), &original);
    bounce.layerBlocksElsewhere = elsewhere.load();
    return bounce;
}
} // namespace

// Whichever threads render a bounce's layers, and in whatever order they
// finish, the same input renders the same bytes: each layer's output line
// and meters may run on its own thread, and the layers' sum into the master
// layer is made in their order. Rendered on one core (the audio thread
// alone, in the layers' order), on two and on four, twice on four.
TEST (LayerThreads, ABounceRendersTheSameBytesOnOneTwoAndFourCores)
{
    for (const auto withAux : {false, true})
    {
        SCOPED_TRACE (withAux ? "an AUX layer takes the sends" : "no AUX layer");
        const auto reference = bounceOn (1, withAux);
        ASSERT_EQ (reference.cores, 1);

        auto loudest = 0.0f;

        for (auto sample : reference.samples)
            loudest = juce::jmax (loudest, std::abs (sample));

        EXPECT_GT (loudest, 0.1f);

        for (const auto cores : {2, 4, 4})
        {
            const auto bounce = bounceOn (cores, withAux);
            SCOPED_TRACE (juce::String (bounce.cores) + " cores, " + juce::String (bounce.layerBlocksElsewhere) + " layer blocks rendered by render threads");
            ASSERT_EQ (bounce.samples.size(), reference.samples.size());

            const auto differs = std::mismatch (bounce.samples.begin(), bounce.samples.end(), reference.samples.begin(), [] (float a, float b)
                                                { return std::memcmp (&a, &b, sizeof (float)) == 0; });

            if (differs.first != bounce.samples.end())
            {
                const auto index = differs.first - bounce.samples.begin();
                ADD_FAILURE() << "sample " << index << " differs: " << *differs.first << " against " << *differs.second;
            }
        }
    }
}
