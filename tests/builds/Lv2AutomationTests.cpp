// Plexa.lv2 driven through a small LV2 host on lilv: a knob's point lands at
// its sample where the host tells the plug-in the point's frame, either by
// splitting its cycle at the point and sending the value at the start of the
// run that begins there, or by sending it inside a run at its frame; at the
// pace of real time, as fast as it can or free-wheeling, with two instances
// at once; runs longer than the host's maximum render as shorter ones do;
// and an activation after a deactivation starts afresh. These are Plexa's
// own promises to a host that places points; Ardour 7.3 places none for an
// instrument (it runs every cycle whole and sends a value once a cycle), and
// what that gives is measured in Ardour itself (ArdourSessionTests).
#include "Lv2TestHost.h"

#include "common/TestPatches.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace Lv2Host;

namespace
{
constexpr int block = 64;
constexpr int numBlocks = 48;
constexpr int jumpBlock = 40;

enum class Pace
{
    fast,
    realTime,
    freeWheeling
};

const char* nameOf (Pace pace)
{
    return pace == Pace::fast ? "fast" : pace == Pace::realTime ? "at the pace of real time"
                                                                : "free-wheeling";
}

// A point of knob 1's automation in jumpBlock: its sample and value.
struct Point
{
    int sample;
    float value;
};

// How the host sends the points of the jump block.
enum class Delivery
{
    // One run, each point at its frame.
    insideTheRun,
    // A run up to each point and the point at the start of the next: a
    // host that splits its cycle at points (not Ardour 7.3 with an
    // instrument, which never splits).
    splitAtPoints
};

// The patch a fresh instance starts with, knob 1 linked to INST 1's level.
std::unique_ptr<juce::XmlElement> levelLinkedPatch (World& world)
{
    Instance instance (world);
    auto patch = instance.readPatch();

    if (patch != nullptr)
        EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));

    return patch;
}

// Renders the blocks of one instance: A4 held from the first sample, knob 1
// at 0 until the jump block, whose points the host delivers as asked.
class Render
{
public:
    Render (World& world, const juce::XmlElement& patch, Pace p)
        : instance (world, Options{48000.0, block})
        , pace (p)
    {
        EXPECT_TRUE (instance.isValid());
        EXPECT_TRUE (instance.loadPatch (patch));
        instance.activate();
        instance.setFreeWheeling (pace == Pace::freeWheeling);
    }

    ~Render() { instance.deactivate(); }

    std::vector<float> run (const std::vector<Point>& points, Delivery delivery)
    {
        std::vector<float> left;
        const auto period = std::chrono::microseconds ((int) (1.0e6 * block / 48000.0));
        auto due = std::chrono::steady_clock::now();

        for (int b = 0; b < numBlocks; ++b)
        {
            if (b == 0)
                instance.noteOn (0, 69, 100);

            if (b == jumpBlock)
                runJumpBlock (points, delivery, left);
            else
                runPart (block, left);

            if (pace == Pace::realTime)
                std::this_thread::sleep_until (due += period);
        }

        return left;
    }

private:
    void runJumpBlock (const std::vector<Point>& points, Delivery delivery, std::vector<float>& left)
    {
        if (delivery == Delivery::insideTheRun)
        {
            for (const auto& point : points)
                instance.setKnob (point.sample, 0, point.value);

            runPart (block, left);
            return;
        }

        auto start = 0;

        for (const auto& point : points)
        {
            if (point.sample > start)
                runPart (point.sample - start, left);

            start = point.sample;
            instance.setKnob (0, 0, point.value);
        }

        runPart (block - start, left);
    }

    void runPart (int length, std::vector<float>& left)
    {
        instance.run (length);
        left.insert (left.end(), instance.output (0), instance.output (0) + length);
    }

    Instance instance;
    const Pace pace;
};

std::vector<float> render (World& world, const juce::XmlElement& patch, const std::vector<Point>& points, Delivery delivery = Delivery::splitAtPoints, Pace pace = Pace::fast)
{
    Render r (world, patch, pace);
    return r.run (points, delivery);
}

// The first sample at which two renders differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return (int) i;

    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}

float peakOf (const std::vector<float>& samples, size_t from, size_t to)
{
    auto peak = 0.0f;

    for (auto i = from; i < std::min (to, samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}
} // namespace

// A host that splits its cycle at an automation point and sends the value at
// the start of the run that begins there: the knob's value sounds from that
// sample on, at every offset of a block, whatever the pace, and free-wheeling
// renders what real time does, sample for sample.
TEST (Lv2Automation, APointWhereTheHostSplitsItsCycleLandsOnItsSampleAtEveryOffset)
{
    World world;
    const auto patch = levelLinkedPatch (world);
    ASSERT_NE (patch, nullptr);
    const auto still = render (world, *patch, {});
    ASSERT_EQ (still.size(), (size_t) numBlocks * block);

    for (int offset = 0; offset < block; ++offset)
    {
        SCOPED_TRACE (offset);
        const auto jumped = render (world, *patch, {{offset, 1.0f}});
        ASSERT_EQ (firstDifference (still, jumped), jumpBlock * block + offset);
        EXPECT_GT (peakOf (jumped, (numBlocks - 1) * block, numBlocks * block), 0.01f);
    }

    for (const auto offset : {1, 23, 50})
    {
        SCOPED_TRACE (offset);
        const auto fast = render (world, *patch, {{offset, 1.0f}});

        for (const auto pace : {Pace::realTime, Pace::freeWheeling})
        {
            SCOPED_TRACE (nameOf (pace));
            EXPECT_EQ (firstDifference (fast, render (world, *patch, {{offset, 1.0f}}, Delivery::splitAtPoints, pace)), -1);
        }
    }
}

// Points inside one run split it as Plexa.vst3 splits a block: the run's
// first point after its start, and a point 32 samples or more after the
// start of a piece another point began, start a piece of their own at their
// sample; a closer one joins that piece. Each row: the points of
// the jump block, those of a reference, and where the two first differ.
TEST (Lv2Automation, APointInsideARunStartsAPieceAtItsSampleUnlessWithin31SamplesOfAnotherPointsPiece)
{
    struct Row
    {
        const char* what;
        std::vector<Point> points, reference;
        int firstDifference;
    };

    const Row rows[] = {
        {"a point at the run's first sample", {{0, 1.0f}}, {}, 0},
        {"a point 1 sample into the run lands on its sample", {{1, 1.0f}}, {}, 1},
        {"a point 31 samples into the run lands on its sample", {{31, 1.0f}}, {}, 31},
        {"a point 32 samples into the run lands on its sample", {{32, 1.0f}}, {}, 32},
        {"a point on the run's last sample lands there", {{block - 1, 1.0f}}, {}, block - 1},
        {"a point 31 samples after another joins its piece", {{32, 0.5f}, {63, 1.0f}}, {{32, 0.5f}}, 32},
        {"a point 32 samples after another starts a piece", {{0, 0.5f}, {32, 1.0f}}, {{0, 0.5f}}, 32},
        {"a point 20 samples after one on the run's first sample starts a piece", {{0, 0.5f}, {20, 1.0f}}, {{0, 0.5f}}, 20},
    };

    World world;
    const auto patch = levelLinkedPatch (world);
    ASSERT_NE (patch, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto automated = render (world, *patch, row.points, Delivery::insideTheRun);
        const auto reference = render (world, *patch, row.reference, Delivery::insideTheRun);
        EXPECT_EQ (firstDifference (reference, automated), jumpBlock * block + row.firstDifference);
    }
}

// Two instances that render on two threads at once, each with its own
// automation, each render what it renders alone.
TEST (Lv2Automation, TwoInstancesOnTwoThreadsRenderWhatEachRendersAlone)
{
    World world;
    const auto patch = levelLinkedPatch (world);
    ASSERT_NE (patch, nullptr);
    const std::vector<Point> first{{7, 1.0f}}, second{{40, 0.8f}, {50, 0.0f}};
    const auto alone1 = render (world, *patch, first);
    const auto alone2 = render (world, *patch, second);

    Render render1 (world, *patch, Pace::realTime), render2 (world, *patch, Pace::realTime);
    std::vector<float> together1, together2;
    std::thread thread1 ([&]
                         { together1 = render1.run (first, Delivery::splitAtPoints); });
    std::thread thread2 ([&]
                         { together2 = render2.run (second, Delivery::insideTheRun); });
    thread1.join();
    thread2.join();

    EXPECT_EQ (firstDifference (alone1, together1), -1);
    EXPECT_EQ (firstDifference (render (world, *patch, second, Delivery::insideTheRun), together2), -1);
    EXPECT_NE (firstDifference (alone1, alone2), -1);
}

// A host that gives runs longer than the maximum it declared (LV2 forbids
// it, hosts do it) gets what runs of that maximum give, its MIDI at its
// frames: the runs render in pieces no longer than the maximum, for which
// the framework's client holds its buffers.
TEST (Lv2Automation, RunsLongerThanTheHostsMaximumRenderAsRunsOfTheMaximum)
{
    World world;
    constexpr int longRun = 5 * block + 17;
    constexpr int total = 6 * longRun;

    const auto renderInRuns = [&] (int runLength)
    {
        Instance instance (world, Options{48000.0, block});
        instance.activate();
        std::vector<float> left;

        for (int start = 0; start < total; start += runLength)
        {
            const auto length = std::min (runLength, total - start);

            for (const auto& [sample, key] : {std::pair{0, 69}, std::pair{400, 76}, std::pair{1000, 81}})
                if (sample >= start && sample < start + length)
                    instance.noteOn (sample - start, key, 100);

            instance.run (length);
            left.insert (left.end(), instance.output (0), instance.output (0) + length);
        }

        instance.deactivate();
        return left;
    };

    const auto shortRuns = renderInRuns (block);
    const auto longRuns = renderInRuns (longRun);
    ASSERT_EQ (shortRuns.size(), (size_t) total);
    EXPECT_GT (peakOf (shortRuns, 1000, 1200), 0.01f);
    EXPECT_EQ (firstDifference (shortRuns, longRuns), -1);
}

// A host that plays sends its play position with the run; a knob point
// that splits the run keeps the position for what follows it, so the engine
// goes on following the playing host (without it, the piece after the point
// would see a stopped host and end every note).
TEST (Lv2Automation, APieceAfterAPointKeepsThePlayingHostsPosition)
{
    World world;
    Instance probe (world);
    auto patch = probe.readPatch();
    ASSERT_NE (patch, nullptr);

    const auto renderPlaying = [&] (bool withPoint)
    {
        Instance instance (world, Options{48000.0, block});
        EXPECT_TRUE (instance.loadPatch (*patch));
        instance.activate();
        std::vector<float> left;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto samples = (int64_t) b * block;
            instance.setPosition (0, 1.0f, 120.0f, (double) samples / 48000.0 * 2.0, samples);

            if (b == 0)
                instance.noteOn (0, 69, 100);

            // Knob 1 has no links: it changes nothing but the pieces.
            if (withPoint && b == jumpBlock)
                instance.setKnob (40, 0, 1.0f);

            instance.run (block);
            left.insert (left.end(), instance.output (0), instance.output (0) + block);
        }

        instance.deactivate();
        return left;
    };

    const auto plain = renderPlaying (false);
    EXPECT_GT (peakOf (plain, (jumpBlock + 1) * block, (jumpBlock + 2) * block), 0.01f);
    EXPECT_EQ (firstDifference (plain, renderPlaying (true)), -1);
}

// A host sends its play position when its transport changes, not with
// every run: the position holds until the next one. A note played while the
// host plays sounds on through runs that bring no position, and ends when the
// host stops (the engine ends what sounds when a playing host stops).
TEST (Lv2Automation, TheHostsPlayPositionHoldsUntilTheHostSendsAnother)
{
    World world;
    Instance instance (world, Options{48000.0, block});
    ASSERT_TRUE (instance.isValid());
    instance.activate();

    std::vector<float> left;
    const auto runs = [&] (int count)
    {
        for (int r = 0; r < count; ++r)
        {
            instance.run (block);
            left.insert (left.end(), instance.output (0), instance.output (0) + block);
        }
    };

    instance.setPosition (0, 1.0f, 120.0f, 0.0, 0);
    instance.noteOn (0, 69, 100);
    runs (40);
    EXPECT_GT (peakOf (left, 39 * block, 40 * block), 0.05f) << "the note ended while the host played";

    instance.setPosition (0, 0.0f, 120.0f, 1.0, 40 * block);
    runs (200);
    EXPECT_LT (peakOf (left, 230 * block, 240 * block), 1.0e-4f) << "the note sounds on after the host stopped";
    instance.deactivate();
}

// LV2's activate() resets the plug-in: a note held across a deactivation and
// an activation does not sound after it; the instance plays again.
TEST (Lv2Activation, ANoteHeldAcrossDeactivateAndActivateEndsAndTheInstancePlaysAgain)
{
    World world;
    Instance instance (world, Options{48000.0, block});
    ASSERT_TRUE (instance.isValid());
    instance.activate();

    const auto peakOfRuns = [&instance] (int runs)
    {
        auto peak = 0.0f;

        for (int r = 0; r < runs; ++r)
        {
            instance.run (block);

            for (int i = 0; i < block; ++i)
                peak = std::max (peak, std::abs (instance.output (0)[i]));
        }

        return peak;
    };

    instance.noteOn (0, 69, 100);
    EXPECT_GT (peakOfRuns (20), 0.05f);

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        instance.deactivate();
        instance.activate();
        EXPECT_LT (peakOfRuns (20), 1.0e-5f);

        instance.noteOn (0, 69, 100);
        EXPECT_GT (peakOfRuns (20), 0.05f);
    }

    instance.deactivate();
}
