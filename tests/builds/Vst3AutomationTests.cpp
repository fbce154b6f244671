// Plexa.vst3 automated as a VST 3 host automates it, through a raw host (no
// framework in between): the points of a block's parameter changes move the
// knobs at their samples, whether blocks come at the pace of real time, as
// fast as they can or offline, and the same automation renders the same
// samples while the module's message thread is stopped.
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace PlexaVst3;

namespace
{
constexpr int numBlocks = 48;
constexpr int jumpBlock = 40;
constexpr int jumpSample = 100;

enum class Pace
{
    realTime,
    fast
};

struct Render
{
    Steinberg::int32 mode = Steinberg::Vst::kRealtime;
    Pace pace = Pace::fast;
    // The module's message thread stopped for the whole render.
    bool messageThreadStopped = false;
};

// The process's threads, by id and name.
std::map<int, juce::String> threadsOfProcess()
{
    std::map<int, juce::String> threads;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        threads[task.getFileName().getIntValue()] = task.getChildFile ("comm").loadFileAsString().trim();

    return threads;
}

// Stops the threads an instance brought besides its render threads (the
// module's message thread and timer thread) for as long as it lives: each
// waits in a signal handler.
class StoppedMessageThreads
{
public:
    explicit StoppedMessageThreads (const std::map<int, juce::String>& before)
    {
        held.store (true);
        struct sigaction action
        {
        };
        action.sa_handler = [] (int)
        {
            numStopped.fetch_add (1);

            while (held.load())
            {
                const timespec pause{0, 1000000};
                nanosleep (&pause, nullptr);
            }

            numStopped.fetch_sub (1);
        };
        sigaction (SIGUSR2, &action, &previous);
        numStopped.store (0);

        for (const auto& [tid, name] : threadsOfProcess())
        {
            if (before.count (tid) > 0 || name == "Plexa layers")
                continue;

            syscall (SYS_tgkill, getpid(), tid, SIGUSR2);
            ++count;
        }

        while (numStopped.load() < count)
            std::this_thread::yield();
    }

    ~StoppedMessageThreads()
    {
        held.store (false);

        // Every stopped thread out of the handler before it is taken away.
        while (numStopped.load() > 0)
            std::this_thread::yield();

        sigaction (SIGUSR2, &previous, nullptr);
    }

    int count = 0;

private:
    static inline std::atomic<bool> held{false};
    static inline std::atomic<int> numStopped{0};
    struct sigaction previous
    {
    };
};

// A point of knob 1's automation in jumpBlock: its sample and value.
struct Point
{
    int sample;
    double value;
};

std::vector<float> renderPoints (RawVst3::Module& module, RawVst3::RunLoop& runLoop, const juce::MemoryBlock& state, const Render& how, const std::vector<Point>& points);

// Knob 1 at 0 until the jump, then at 1 from jumpSample of jumpBlock on (or
// never), A4 held from the first sample: the left channel.
std::vector<float> renderJump (RawVst3::Module& module, RawVst3::RunLoop& runLoop, const juce::MemoryBlock& state, const Render& how, bool jump)
{
    return renderPoints (module, runLoop, state, how, jump ? std::vector<Point>{{jumpSample, 1.0}} : std::vector<Point>{});
}

// Knob 1 at 0 until jumpBlock, whose points move it; A4 held from the first
// sample: the left channel.
std::vector<float> renderPoints (RawVst3::Module& module, RawVst3::RunLoop& runLoop, const juce::MemoryBlock& state, const Render& how, const std::vector<Point>& points)
{
    const auto threadsBefore = threadsOfProcess();
    RawVst3::Instance instance (*module.factory, runLoop, how.mode);

    if (! instance.isValid() || ! instance.setComponentState (state.getData(), state.getSize()))
    {
        ADD_FAILURE() << "no instance with the patch";
        return {};
    }

    const auto knob = instance.findParameterId ("Macro1");

    if (knob < 0)
    {
        ADD_FAILURE() << "no knob";
        return {};
    }

    std::optional<StoppedMessageThreads> stopped;

    if (how.messageThreadStopped)
    {
        stopped.emplace (threadsBefore);

        if (stopped->count == 0)
        {
            ADD_FAILURE() << "the instance has no message thread of its own";
            return {};
        }
    }

    std::vector<float> left;
    RawVst3::ParameterChanges changes;
    RawVst3::EventList events;
    const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
    auto due = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        changes.clear();
        events.clear();

        if (b == 0)
            events.addNoteOn (0, 69, 0.8f);

        if (b == jumpBlock)
            for (const auto& point : points)
                changes.addPoint ((Steinberg::Vst::ParamID) knob, point.sample, point.value);

        instance.render (blockSize, &changes, &events);
        left.insert (left.end(), instance.getOutput (0), instance.getOutput (0) + blockSize);

        if (how.pace == Pace::realTime)
            std::this_thread::sleep_until (due += period);
    }

    return left;
}

// The default patch with its instrument layer muted and a second one whose
// instrument is an embedded engine: the engine's own knob 1 drives its
// layer's level, and the outer knob 1 drives that knob.
std::unique_ptr<juce::XmlElement> makeEmbeddedPatch (const juce::XmlElement& defaultPatch)
{
    auto patch = std::make_unique<juce::XmlElement> (defaultPatch);
    auto* sineLayer = patch->getChildByName ("Layer");
    auto* engineLayer = sineLayer != nullptr ? addCopyAfter (*patch, *sineLayer) : nullptr;
    auto* instrument = engineLayer != nullptr ? engineLayer->getChildByName ("Instrument") : nullptr;
    auto* plugin = instrument != nullptr ? instrument->getChildByName ("PLUGIN") : nullptr;

    if (plugin == nullptr)
        return nullptr;

    sineLayer->setAttribute ("muteState", 0);
    plugin->setAttribute ("name", "Plexa");
    plugin->setAttribute ("file", "Plexa:");
    plugin->setAttribute ("uniqueId", juce::String::toHexString (juce::String ("Plexa").hashCode()));

    juce::XmlElement inner (defaultPatch);
    EXPECT_TRUE (addKnobLink (inner, 0, "inst/1/mixLevel"));
    instrument->setAttribute ("stateInformation", componentStateOf (inner).toBase64Encoding());

    EXPECT_TRUE (addKnobLink (*patch, 0, "inst/2/plugin/Macro1"));
    return patch;
}

// The default patch with knob 1 linked to INST 1's level, as the
// component's state (empty without the patch).
juce::MemoryBlock levelLinkedState()
{
    auto patch = readDefaultPatch();

    if (patch == nullptr)
        return {};

    EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));
    return componentStateOf (*patch);
}

// The first sample at which two renders differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return (int) i;

    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}

} // namespace

TEST (Vst3Automation, AKnobsPointLandsAtItsSampleWhateverThePaceAndTheLinkKind)
{
    struct Kind
    {
        const char* name;
        bool stepped, falling, embedded;
    };

    auto defaultPatch = readDefaultPatch();
    ASSERT_NE (defaultPatch, nullptr);
    RawVst3::Module module;
    RawVst3::RunLoop runLoop;

    for (const auto& kind : {Kind{"smooth", false, false, false},
                             Kind{"stepped", true, false, false},
                             Kind{"falling", false, true, false},
                             Kind{"an embedded engine's knob", false, false, true}})
    {
        SCOPED_TRACE (kind.name);
        auto patch = kind.embedded ? makeEmbeddedPatch (*defaultPatch) : std::make_unique<juce::XmlElement> (*defaultPatch);
        ASSERT_NE (patch, nullptr);

        if (! kind.embedded)
            EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel", kind.stepped, kind.falling));

        const auto state = componentStateOf (*patch);

        // Without the jump the renders of every pace and mode are the same.
        const auto still = renderJump (module, runLoop, state, {}, false);

        for (const auto& how : {Render{Steinberg::Vst::kRealtime, Pace::realTime},
                                Render{Steinberg::Vst::kRealtime, Pace::fast},
                                Render{Steinberg::Vst::kOffline, Pace::fast}})
        {
            SCOPED_TRACE (how.mode == Steinberg::Vst::kOffline ? "offline" : how.pace == Pace::fast ? "fast"
                                                                                                    : "paced");
            const auto jumped = renderJump (module, runLoop, state, how, true);
            ASSERT_EQ (jumped.size(), (size_t) numBlocks * blockSize);

            EXPECT_GT (juce::FloatVectorOperations::findMaximum (jumped.data() + (jumpBlock + 2) * blockSize, blockSize), 0.01f);
            EXPECT_EQ (firstDifference (still, jumped), jumpBlock * blockSize + jumpSample);
        }
    }
}

TEST (Vst3Automation, TheSameAutomationRendersTheSameSamplesWhileTheModulesMessageThreadIsStopped)
{
    auto defaultPatch = readDefaultPatch();
    ASSERT_NE (defaultPatch, nullptr);
    EXPECT_TRUE (addKnobLink (*defaultPatch, 0, "inst/1/mixLevel"));
    EXPECT_TRUE (addKnobLink (*defaultPatch, 0, "inst/1/panPos", true));
    const auto state = componentStateOf (*defaultPatch);

    RawVst3::Module module;
    RawVst3::RunLoop runLoop;
    const auto reference = renderJump (module, runLoop, state, {}, true);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        Render stopped;
        stopped.messageThreadStopped = true;
        const auto again = renderJump (module, runLoop, state, stopped, true);
        ASSERT_EQ (again.size(), reference.size());
        EXPECT_EQ (firstDifference (reference, again), -1);
    }

    // The automation is heard.
    EXPECT_GE (firstDifference (reference, renderJump (module, runLoop, state, {}, false)), jumpBlock * blockSize);
}

TEST (Vst3Automation, APointOnEverySampleRendersInPiecesAndEndsTheBlockAtItsLastValue)
{
    const auto state = levelLinkedState();
    ASSERT_FALSE (state.isEmpty());

    RawVst3::Module module;
    RawVst3::RunLoop runLoop;
    RawVst3::Instance instance (*module.factory, runLoop);
    ASSERT_TRUE (instance.setComponentState (state.getData(), state.getSize()));
    const auto knob = (Steinberg::Vst::ParamID) instance.findParameterId ("Macro1");

    // A point on every sample of a block: rendered in pieces of 32, each
    // taking the last of its points, so the block ends at the last value.
    RawVst3::ParameterChanges changes;
    RawVst3::EventList events;
    events.addNoteOn (0, 69, 0.8f);

    for (int i = 0; i < blockSize; ++i)
        changes.addPoint (knob, i, (double) i / (blockSize - 1));

    instance.render (blockSize, &changes, &events);
    changes.clear();
    events.clear();

    // The knob at 1 now: holding it gives what a knob set before the block
    // gives.
    RawVst3::Instance steady (*module.factory, runLoop);
    ASSERT_TRUE (steady.setComponentState (state.getData(), state.getSize()));
    RawVst3::ParameterChanges atOne;
    atOne.addPoint (knob, 0, 1.0);
    RawVst3::EventList steadyEvents;
    steadyEvents.addNoteOn (0, 69, 0.8f);
    steady.render (blockSize, &atOne, &steadyEvents);

    for (int b = 0; b < 40; ++b)
    {
        instance.render (blockSize, &changes, &events);
        steady.render (blockSize, &changes, &events);
    }

    EXPECT_NEAR (juce::FloatVectorOperations::findMaximum (instance.getOutput (0), blockSize),
                 juce::FloatVectorOperations::findMaximum (steady.getOutput (0), blockSize),
                 1.0e-4f);
}

// Points closer than 32 samples to the start of a piece another point began
// join that piece, so a block renders in few pieces however densely a host
// automates; a point 32 or more samples after that start, or the block's
// first, begins a piece of its own at its sample.
// Each row: the points of one block, the points of a reference render, and
// where the two first differ (the sample the later points land on).
TEST (Vst3Automation, APointJoinsAPointsPieceUpTo31SamplesAfterItsStartAndStartsItsOwnFrom32)
{
    struct Row
    {
        const char* what;
        std::vector<Point> points, reference;
        int firstDifference;
    };

    const Row rows[] = {
        {"a point 1 sample into the block lands on its sample", {{1, 1.0}}, {}, 1},
        {"a point 31 samples into the block lands on its sample", {{31, 1.0}}, {}, 31},
        {"a point 32 samples into the block lands on its sample", {{32, 1.0}}, {}, 32},
        {"a point 33 samples into the block lands on its sample", {{33, 1.0}}, {}, 33},
        {"a point 31 samples after another joins its piece", {{jumpSample, 0.5}, {jumpSample + 31, 1.0}}, {{jumpSample, 0.5}}, jumpSample},
        {"a point 32 samples after another starts a piece", {{jumpSample, 0.5}, {jumpSample + 32, 1.0}}, {{jumpSample, 0.5}}, jumpSample + 32},
        {"three points 32 apart, each a piece", {{jumpSample, 0.5}, {jumpSample + 32, 0.25}, {jumpSample + 64, 1.0}}, {{jumpSample, 0.5}, {jumpSample + 32, 0.25}}, jumpSample + 64},
    };

    const auto state = levelLinkedState();
    ASSERT_FALSE (state.isEmpty());
    RawVst3::Module module;
    RawVst3::RunLoop runLoop;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto automated = renderPoints (module, runLoop, state, {}, row.points);
        const auto reference = renderPoints (module, runLoop, state, {}, row.reference);
        ASSERT_EQ (automated.size(), (size_t) numBlocks * blockSize);
        EXPECT_EQ (firstDifference (reference, automated), jumpBlock * blockSize + row.firstDifference);
    }
}

namespace
{
// An instance prepared for blocks of period samples, with knob 1 linked to
// INST 1's level (exactly silent at 0), A4 held from its first sample.
struct PeriodInstance
{
    PeriodInstance (RawVst3::Module& module, RawVst3::RunLoop& runLoop, const juce::MemoryBlock& state, int periodToUse)
        : instance (*module.factory, runLoop, Steinberg::Vst::kRealtime, periodToUse)
        , period (periodToUse)
    {
        valid = instance.isValid() && instance.setComponentState (state.getData(), state.getSize());
        knob = valid ? (Steinberg::Vst::ParamID) instance.findParameterId ("Macro1") : 0;
        events.addNoteOn (0, 69, 0.8f);
    }

    // One block with the points given (offsets may reach the block's end
    // and beyond): its left channel.
    std::vector<float> render (const std::vector<Point>& points)
    {
        changes.clear();

        for (const auto& point : points)
            changes.addPoint (knob, point.sample, point.value);

        instance.render (period, &changes, &events);
        events.clear();
        return {instance.getOutput (0), instance.getOutput (0) + period};
    }

    // Knob 1 at 0 from the next block on, and blocks until one is silent
    // (false when none is within a second); with fixedLength, a second's
    // blocks whatever comes, so that instances given the same blocks stay in
    // step.
    bool silence (bool fixedLength = false)
    {
        render ({{0, 0.0}});
        auto silent = false;

        for (int samples = 0; samples < 48000 && (fixedLength || ! silent); samples += period)
            silent = firstSound (render ({})) < 0;

        return silent;
    }

    static int firstSound (const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return (int) i;

        return -1;
    }

    RawVst3::Instance instance;
    const int period;
    bool valid = false;
    Steinberg::Vst::ParamID knob = 0;
    RawVst3::ParameterChanges changes;
    RawVst3::EventList events;
};
} // namespace

// A knob step at every offset of a block, at the periods hosts run at, each
// from silence: as a host sends one point alone, and as Ardour sends it (the
// value at the block's first sample, the point, and the value at the block's
// end at offset n). The step sounds from its sample exactly: a block's first
// point is no piece's to join, and the end value changes nothing before the
// next block.
TEST (Vst3Automation, AStepSoundsFromItsSampleAtEveryOffsetOfABlockAtEveryPeriod)
{
    const auto state = levelLinkedState();
    ASSERT_FALSE (state.isEmpty());
    RawVst3::Module module;
    RawVst3::RunLoop runLoop;

    for (const auto period : {64, 256, 1024})
    {
        SCOPED_TRACE ("period " + std::to_string (period));
        PeriodInstance host (module, runLoop, state, period);
        ASSERT_TRUE (host.valid);

        for (const auto asArdour : {false, true})
        {
            SCOPED_TRACE (asArdour ? "with the block's start and end values" : "alone");
            std::string missed;

            for (int offset = 0; offset < period; ++offset)
            {
                ASSERT_TRUE (host.silence()) << offset;
                const auto block = host.render (asArdour ? std::vector<Point>{{0, 0.0}, {offset, 1.0}, {period, 1.0}}
                                                         : std::vector<Point>{{offset, 1.0}});
                const auto landing = PeriodInstance::firstSound (block) - offset;

                if (landing != 0)
                    missed += " " + std::to_string (offset) + ":" + std::to_string (landing);
            }

            EXPECT_EQ (missed, "") << "steps that missed their sample (offset:samples)";
        }
    }
}

// Several points in a block, and points at or past its end, at periods 64 and
// 256. Each row: the points of one block (from silence) and of a reference,
// and where the two renders first differ, counted from that block's first
// sample (a block's length or more: in the block after).
TEST (Vst3Automation, SeveralPointsInABlockEachLandAtTheirSampleOrJoinAPointsPiece)
{
    struct Row
    {
        const char* what;
        std::vector<Point> points, reference;
        int firstDifference;
    };

    const auto state = levelLinkedState();
    ASSERT_FALSE (state.isEmpty());
    RawVst3::Module module;
    RawVst3::RunLoop runLoop;

    for (const auto period : {64, 256})
    {
        SCOPED_TRACE ("period " + std::to_string (period));
        const auto n = period;
        const Row rows[] = {
            {"two points 32 apart", {{0, 0.0}, {1, 0.5}, {33, 1.0}, {n, 1.0}}, {{0, 0.0}, {1, 0.5}, {n, 0.5}}, 33},
            {"a point 31 after another joins its piece", {{0, 0.0}, {1, 0.5}, {32, 1.0}, {n, 1.0}}, {{0, 0.0}, {1, 0.5}, {n, 0.5}}, 1},
            {"the first of two close points lands on its sample", {{0, 0.0}, {20, 0.5}, {40, 1.0}, {n, 1.0}}, {}, 20},
            {"a point 32 after another, on the block's last sample", {{0, 0.0}, {n - 33, 0.5}, {n - 1, 1.0}}, {{0, 0.0}, {n - 33, 0.5}}, n - 1},
            {"a point at the block's end holds from the next block's first sample", {{0, 0.0}, {n, 1.0}}, {}, n},
            {"a point past the block's end holds from the next block's first sample", {{0, 0.0}, {n + 10, 1.0}}, {}, n},
            {"the last of two points at the end holds", {{n, 0.5}, {n, 1.0}}, {{n, 0.5}}, n},
        };

        // One instance for the rows' points, one for the references, given
        // the same number of blocks.
        PeriodInstance hosts[2] = {{module, runLoop, state, period}, {module, runLoop, state, period}};
        ASSERT_TRUE (hosts[0].valid && hosts[1].valid);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            std::vector<float> renders[2];

            for (int r = 0; r < 2; ++r)
            {
                ASSERT_TRUE (hosts[r].silence (true));

                for (const auto& block : {r == 0 ? row.points : row.reference, std::vector<Point>{}, std::vector<Point>{}})
                {
                    const auto samples = hosts[r].render (block);
                    renders[r].insert (renders[r].end(), samples.begin(), samples.end());
                }
            }

            EXPECT_EQ (firstDifference (renders[1], renders[0]), row.firstDifference);
        }
    }
}
