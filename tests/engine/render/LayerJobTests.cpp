#include "ProcessorTestSupport.h"

#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <set>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

ProbePlugin& addProbeInstrument (PlexaProcessor& processor, float value = 0.0f)
{
    auto probe = std::make_unique<ProbePlugin> (true, value);
    auto& result = *probe;
    auto* layer = processor.createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f);
    processor.activateLayer (*layer);
    return result;
}

// Holds a probe's render until released (or 10 s, so a broken test ends).
struct Gate
{
    juce::WaitableEvent released { true };
    std::atomic<bool> closed { true };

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
} // namespace

TEST (LayerJobs, StagesRunInOrderMidiInstrumentAuxMaster)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    std::vector<ProbePlugin*> midi, instruments, aux;

    for (int i = 0; i < 2; ++i)
    {
        auto* layer = processor.createNewMidiLayer();
        processor.activateLayer (*layer);
        midi.push_back (&addProbeToLayer (*layer));
    }

    for (int i = 0; i < 3; ++i)
        instruments.push_back (&addProbeInstrument (processor));

    for (int i = 0; i < 2; ++i)
    {
        auto* layer = processor.createNewAudioFxLayer (1.0f, 0.5f);
        processor.activateLayer (*layer);
        aux.push_back (&addProbeToLayer (*layer));
    }

    auto& master = addProbeToLayer (*processor.getMasterLayer());
    prepare (processor, rate, block);

    const std::vector<std::vector<ProbePlugin*>> stages = { midi, instruments, aux, { &master } };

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

    // Each layer renders on a pool thread of its own, never on the audio
    // thread.
    std::set<juce::Thread::ThreadID> threads;

    for (auto& stage : stages)
        for (auto* probe : stage)
            threads.insert (probe->lastThread.load());

    EXPECT_EQ (threads.size(), 8u);
    EXPECT_EQ (threads.count (juce::Thread::getCurrentThreadId()), 0u);
}

TEST (LayerJobs, LayersOfOneStageRenderAtTheSameTime)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    constexpr int numLayers = 4;
    std::atomic<int> inside { 0 };
    std::atomic<int> metAll { 0 };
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

            if (waitUntil ([&] { return inside.load() >= numLayers; }, 5000))
                metAll.fetch_add (1);
        };
    }

    prepare (processor, rate, block);
    render (processor, block, block);

    EXPECT_EQ (metAll.load(), numLayers);
    EXPECT_EQ (processor.getNumMissedStageWaits(), 0);
}

TEST (LayerJobs, ALayerThatMissesTheStageWaitIsSilentAndNotSignalledAgainUntilItsJobEnds)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 300);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    addProbeInstrument (processor, 0.25f);
    auto& slow = addProbeInstrument (processor, 0.125f);
    auto* slowLayer = processor.getInstrumentLayers().getLast();
    Gate gate;
    slow.onProcess = [&] { gate.wait(); };

    prepare (processor, rate, block);

    // Block 1: the slow layer overruns; the block goes out without it.
    auto out = render (processor, block, block);
    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.25f);
    EXPECT_EQ (processor.getNumMissedStageWaits(), 1);
    EXPECT_TRUE (slowLayer->isJobBusy());

    // Blocks 2 and 3: it still runs; it is neither waited for nor started
    // again, and its buffers are left to its job.
    for (int b = 0; b < 2; ++b)
    {
        out = render (processor, block, block);
        EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.25f);
    }

    EXPECT_EQ (slow.calls.load(), 1);
    EXPECT_EQ (processor.getNumMissedStageWaits(), 1);

    // Once its job ends it plays again.
    gate.open();
    ASSERT_TRUE (waitUntil ([&] { return ! slowLayer->isJobBusy(); }));

    out = render (processor, block, block);
    EXPECT_FLOAT_EQ (out.getSample (0, block - 1), 0.375f);
    EXPECT_EQ (slow.calls.load(), 2);
}

TEST (LayerJobs, ALayerWhoseJobStillRunsIsNotDeleted)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 50);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& slow = addProbeInstrument (processor, 0.125f);
    std::atomic<bool> destroyed { false };
    slow.destroyedFlag = &destroyed;
    Gate gate;
    slow.onProcess = [&] { gate.wait(); };

    prepare (processor, rate, block);
    render (processor, block, block);

    // Take the layer out of the patch while its job is stuck in a render.
    std::unique_ptr<LayerProcessor> layer (processor.getLayers().remove<InstrumentProcessor> (processor.getInstrumentLayers().size() - 1));

    auto* raw = layer.get();
    EXPECT_FALSE (processor.getLayers().dispose (std::move (layer), 50));
    EXPECT_FALSE (destroyed.load());
    EXPECT_FALSE (raw->hasJobEnded());

    // The job finishes its block, sees it was stopped and ends; only now
    // may the layer go.
    gate.open();
    ASSERT_TRUE (waitUntil ([&] { return raw->hasJobEnded(); }));
    EXPECT_FALSE (destroyed.load());
    delete raw;
    EXPECT_TRUE (destroyed.load());

    // A layer whose job is idle goes at once.
    auto* idle = processor.createNewMidiLayer();
    std::unique_ptr<LayerProcessor> idleLayer (processor.getLayers().remove<MidiFxProcessor> (processor.getMidiLayers().indexOf (idle)));
    EXPECT_TRUE (processor.getLayers().dispose (std::move (idleLayer), 500));
}

TEST (LayerJobs, DestroyingTheProcessorKeepsALayerWhoseJobStillRuns)
{
    Timeouts::ScopedValue shortWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::jobRemovalLongMs, 50);

    std::atomic<bool> destroyed { false };
    Gate gate;
    LayerProcessor* stuckLayer = nullptr;

    // Opens the gate well after the processor has given up waiting, while
    // the pool itself still waits for its thread.
    struct Opener : juce::Thread
    {
        Gate& g;
        explicit Opener (Gate& gateToOpen) : juce::Thread ("opener"), g (gateToOpen) {}
        void run() override
        {
            sleep (400);
            g.open();
        }
    } opener (gate);

    {
        auto processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
        auto& slow = addProbeInstrument (*processor, 0.125f);
        slow.destroyedFlag = &destroyed;
        slow.onProcess = [&] { gate.wait(); };
        stuckLayer = processor->getInstrumentLayers().getLast();

        prepare (*processor, rate, block);
        render (*processor, block, block);
        ASSERT_TRUE (stuckLayer->isJobBusy());

        opener.startThread();
        processor.reset();
    }

    // The other layers went with the processor; the stuck one was left to
    // its job and is freed here, after that job ended.
    EXPECT_FALSE (destroyed.load());
    EXPECT_TRUE (stuckLayer->hasJobEnded());
    delete stuckLayer;
    EXPECT_TRUE (destroyed.load());
    opener.stopThread (1000);
}

TEST (LayerJobs, NewLayersArePreparedAtTheConstructionValuesAndStaySuspended)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto* midi = processor.createNewMidiLayer();
    auto* aux = processor.createNewAudioFxLayer (1.0f, 0.5f);

    EXPECT_TRUE (midi->isPrepared());
    EXPECT_EQ (midi->name, "MIDI 1");
    EXPECT_EQ (midi->title, "MIDI Effect layer 1");
    EXPECT_EQ (aux->name, "AUX 1");
    EXPECT_TRUE (midi->suspended.load());
    EXPECT_TRUE (aux->suspended.load());
    EXPECT_EQ (processor.getLayerSampleRate(), 44100.0);
    EXPECT_EQ (processor.getLayerBlockSize(), 256);

    processor.activateLayer (*aux);
    EXPECT_FALSE (aux->suspended.load());
}

TEST (LayerJobs, LayerThreadsRunRealtimeWhilePreparedAndNormalAfterRelease)
{
    // Whether this process may use real-time scheduling at all.
    struct Probe : juce::Thread
    {
        Probe() : juce::Thread ("probe") {}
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
    auto& layerProbe = addProbeInstrument (processor);
    std::atomic<bool> realtimeWhilePrepared { false };
    pthread_t jobThread {};
    layerProbe.onProcess = [&]
    {
        realtimeWhilePrepared = RealtimeThreads::isCurrentThreadRealtime();
        jobThread = pthread_self();
    };

    prepare (processor, rate, block);
    render (processor, block, block);
    EXPECT_EQ (realtimeWhilePrepared.load(), probe.granted);

    // Released, an idle job drops its priority at its next look-up.
    processor.releaseResources();

    EXPECT_TRUE (waitUntil ([&]
                            {
                                int policy = -1;
                                sched_param param {};
                                pthread_getschedparam (jobThread, &policy, &param);
                                return policy == SCHED_OTHER;
                            }));
}
