#include "AllowedCpus.h"
#include "engine/render/StageSync.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A layer that records who rendered it, and how often, in each stage.
class RecordingLayer final : public RenderedLayer
{
public:
    void renderBlock() noexcept override
    {
        order.store (sequence.fetch_add (1));
        renders.fetch_add (1);
        onAudioThread.store (std::this_thread::get_id() == audioThread);

        if (workMicroseconds > 0)
            for (auto end = std::chrono::steady_clock::now() + std::chrono::microseconds (workMicroseconds); std::chrono::steady_clock::now() < end;)
            {
            }
    }

    void endBlock() noexcept override { ended.fetch_add (1); }
    std::int64_t getRecentRenderTicks() const noexcept override { return 1000; }

    // The order of renders, across layers.
    static inline std::atomic<int> sequence{0};
    std::atomic<int> renders{0}, ended{0}, order{-1};
    std::atomic<bool> onAudioThread{false};
    std::thread::id audioThread;
    int workMicroseconds = 0;
};

// Runs fn on a thread of its own kept to cpu, and waits for it.
void onCpu (int cpu, const std::function<void()>& fn)
{
    std::thread thread ([&]
                        {
                            cpu_set_t set;
                            CPU_ZERO (&set);
                            CPU_SET (cpu, &set);
                            sched_setaffinity (0, sizeof (set), &set);
                            fn(); });
    thread.join();
}
} // namespace

// A layer renders fastest on the core that rendered it last, where its data
// still are. Whatever order the threads come in and wherever the layer sits
// in the stage, a thread takes first the layer its CPU rendered last: a worker
// one behind the front, the audio thread one before the back; one with none of
// its own takes from its end as before, and a worker takes the layers only a
// worker may render before any of its own.
TEST (StageSync, AThreadTakesTheLayerItsCpuRenderedLastWhereverItSits)
{
    cpu_set_t original;
    const auto cpus = getAllowedCpus (original);

    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two CPUs to tell layers' CPUs apart";

    const auto a = cpus[0], b = cpus[1];

    struct Case
    {
        const char* name;
        // Each layer's last CPU (0: a, 1: b, -1: none) and whether only a
        // worker may render it.
        std::vector<std::pair<int, bool>> layers;
        // Who takes, in order: 'a' or 'b', a worker on that CPU; 'A', the
        // audio thread on CPU a.
        std::string takers;
        // The layer each taker takes.
        std::vector<int> expected;
    };

    const Case cases[] = {
        {"a worker takes its own from behind the front", {{1, false}, {0, false}}, "ab", {1, 0}},
        {"each its own, in either order", {{0, false}, {1, false}, {0, false}}, "bab", {1, 0, 2}},
        {"the audio thread takes its own before the back", {{0, false}, {-1, false}, {1, false}}, "A", {0}},
        {"none of its own: the front", {{1, false}, {1, false}}, "a", {0}},
        {"none of its own: the audio thread takes the back", {{1, false}, {1, false}}, "A", {1}},
        {"worker-only layers before its own", {{1, true}, {0, false}}, "a", {0}},
        {"its own among the worker-only ones", {{1, true}, {0, true}, {0, false}}, "a", {1}},
        {"the audio thread never takes a worker-only one", {{0, true}, {1, false}}, "A", {1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::unique_ptr<RecordingLayer>> layers;
        StageSync stage;
        stage.begin();

        for (const auto& [last, workerOnly] : c.layers)
        {
            layers.push_back (std::make_unique<RecordingLayer>());
            layers.back()->lastRenderCpu.store (last < 0 ? -1 : (last == 0 ? a : b));
        }

        // Worker-only layers sit at the front whatever order they are added
        // in, so add those first to keep the indices the slots'.
        for (size_t i = 0; i < layers.size(); ++i)
            if (c.layers[i].second)
                ASSERT_TRUE (stage.add (*layers[i], true));

        for (size_t i = 0; i < layers.size(); ++i)
            if (! c.layers[i].second)
                ASSERT_TRUE (stage.add (*layers[i], false));

        stage.publish();
        StageSync::RenderingSlot rendering{nullptr};

        for (size_t t = 0; t < c.takers.size(); ++t)
        {
            const auto taker = c.takers[t];
            std::vector<int> before;

            for (auto& layer : layers)
                before.push_back (layer->renders.load());

            onCpu (taker == 'b' ? b : a, [&]
                   {
                       if (taker == 'A')
                       {
                           // The audio thread takes one layer: its share with
                           // every other one already taken.
                           for (auto& layer : layers)
                               layer->audioThread = std::this_thread::get_id();

                           stage.renderShare();
                       }
                       else
                       {
                           EXPECT_TRUE (stage.renderOne (rendering));
                       } });

            // What it took (the audio thread goes on to take the rest: what
            // it took first).
            auto taken = -1;

            for (size_t i = 0; i < layers.size(); ++i)
                if (layers[i]->renders.load() != before[i] && (taken < 0 || layers[i]->order.load() < layers[(size_t) taken]->order.load()))
                    taken = (int) i;

            ASSERT_GE (taken, 0) << "taker " << t;
            EXPECT_EQ (taken, c.expected[t]) << "taker " << t;
            EXPECT_EQ (layers[(size_t) taken]->lastRenderCpu.load(), taker == 'b' ? b : a) << "the layer knows where it rendered";
        }
    }
}

// Every published layer is rendered once by a thread allowed to render it
// (never a worker-only one on the audio thread) or, after a stage gave up on
// it, handed back unrendered; none twice, none lost; the workers' count of
// layers taken is what they took. Random stages of worker-only and shared
// layers, taken by three workers and the audio thread at once, some given
// up on before all were taken.
TEST (StageSync, EveryLayerOfEveryStageIsRenderedOnceByAThreadAllowedToOrHandedBack)
{
    constexpr int numWorkers = 3, numStages = 400;
    StageSync stage;
    std::atomic<bool> stop{false};
    std::array<StageSync::RenderingSlot, numWorkers> rendering{};
    std::vector<std::thread> workers;

    for (int w = 0; w < numWorkers; ++w)
        workers.emplace_back ([&, w]
                              {
                                  while (! stop.load())
                                      if (! stage.renderOne (rendering[(size_t) w]))
                                          std::this_thread::yield(); });

    std::mt19937 random (7);
    std::vector<std::unique_ptr<RecordingLayer>> pool;

    for (int i = 0; i < 24; ++i)
        pool.push_back (std::make_unique<RecordingLayer>());

    auto closes = 0;

    for (int s = 0; s < numStages; ++s)
    {
        SCOPED_TRACE ("stage " + std::to_string (s));
        const auto numWorkerOnly = (int) (random() % 5), numShared = (int) (random() % 9);
        const auto giveUp = random() % 8 == 0;
        std::vector<RecordingLayer*> layers, workerOnly;
        stage.begin();

        for (int i = 0; i < numWorkerOnly + numShared; ++i)
        {
            auto& layer = *pool[(size_t) i];
            layer.renders.store (0);
            layer.ended.store (0);
            layer.onAudioThread.store (false);
            layer.audioThread = std::this_thread::get_id();
            layer.workMicroseconds = (int) (random() % 40);
            layer.renderedThisBlock = true;
            layers.push_back (&layer);

            if (i < numWorkerOnly)
                workerOnly.push_back (&layer);

            ASSERT_TRUE (stage.add (layer, i < numWorkerOnly));
        }

        stage.publish();
        auto completed = false;

        if (! giveUp)
        {
            stage.renderShare();
            completed = stage.wait (10000, 0);
            EXPECT_TRUE (completed) << "a layer was left untaken";
        }

        if (! completed)
        {
            ++closes;
            stage.close();
        }

        // Layers still rendering end theirs before they are used again.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10); std::chrono::steady_clock::now() < end;)
        {
            auto allEnded = true;

            for (auto* layer : layers)
                allEnded = allEnded && layer->ended.load() == 1;

            if (allEnded)
                break;

            std::this_thread::yield();
        }

        auto rendered = 0;

        for (auto* layer : layers)
        {
            EXPECT_EQ (layer->ended.load(), 1) << "each layer handed back once";
            EXPECT_LE (layer->renders.load(), 1) << "rendered at most once";
            rendered += layer->renders.load();

            if (completed)
                EXPECT_EQ (layer->renders.load(), 1) << "a stage that ended rendered every layer";
        }

        for (auto* layer : workerOnly)
            EXPECT_FALSE (layer->onAudioThread.load()) << "a worker-only layer on the audio thread";

        if (completed)
        {
            EXPECT_EQ (rendered, numWorkerOnly + numShared);
            auto byWorkers = 0;

            for (auto* layer : layers)
                byWorkers += layer->onAudioThread.load() ? 0 : 1;

            EXPECT_EQ (stage.getNumTakenByWorkers(), byWorkers);
        }
    }

    stop.store (true);

    for (auto& worker : workers)
        worker.join();

    EXPECT_GT (closes, 10);
}
