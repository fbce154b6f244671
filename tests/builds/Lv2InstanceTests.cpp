// Plexa.lv2's instances made and freed as hosts make and free them while
// tracks come and go: round after round, each freed with the work its runs
// and its state left for the plug-in's message thread still in flight (the
// echoes of its notes, the knobs it moved, the graphs of a patch it just
// loaded), from one host thread and from three at once, with no view open
// and while the views of another instance open and close. An instance is
// made and freed as message-thread work, on the one thread doing that work,
// so none of it meets an engine half made or half gone. Each instance plays
// and the library unloads afterwards.
#include "HostWindows.h"
#include "Lv2TestHost.h"

#include "common/TestPatches.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Lv2Host;

namespace
{
constexpr int block = 256;
constexpr int runsPerRound = 6;

// A patch state whose load makes the instance's graphs again (leaving their
// changes queued for the message thread), knob 1 linked to INST 1's level.
Instance::State linkedState (World& world)
{
    Instance instance (world, Options{48000.0, block});
    auto patch = instance.readPatch();

    if (patch == nullptr || ! addKnobLink (*patch, 0, "inst/1/mixLevel"))
        return {};

    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (*patch, binary);
    return instance.stateWithPatch (binary);
}

// One track of a host's that comes and goes: an instance made, given the
// state in every other round, played with notes and moves of knobs 2-8, its
// state read in every third, and deactivated and freed right after its last
// run. False when it could not be made or never sounded.
bool trackComesAndGoes (World& world, const Instance::State& state, int round)
{
    Instance instance (world, Options{48000.0, block});

    if (! instance.isValid())
        return false;

    instance.activate();

    if (round % 2 == 0 && ! instance.restoreState (state))
        return false;

    auto peak = 0.0f;

    for (int r = 0; r < runsPerRound; ++r)
    {
        instance.noteOn (r * 16, 48 + (round + r) % 36, 100);

        // Knob 1 (the level's, in the state) is up.
        if (r == 0)
            instance.setKnob (0, 0, 1.0f);

        instance.setKnob (r * 8, 1 + r % 7, (float) ((round + r) % 10) / 9.0f);

        if (r % 2 == 1)
            instance.noteOff (r * 16 + 8, 48 + (round + r - 1) % 36);

        instance.run (block);

        for (int i = 0; i < block; ++i)
            peak = std::max (peak, std::abs (instance.output (0)[i]));
    }

    if (round % 3 == 0)
        instance.saveState();

    instance.deactivate();
    return peak > 0.0f;
}

// Rounds of tracks on a thread of the host's with a world of its own: how
// many did not sound.
int tracksComeAndGo (int rounds, int firstRound = 0)
{
    World world;
    const auto state = linkedState (world);

    if (state.empty())
        return rounds;

    auto silent = 0;

    for (int round = firstRound; round < firstRound + rounds; ++round)
        if (! trackComesAndGoes (world, state, round))
            ++silent;

    return silent;
}

// An instance that stays while the tracks come and go (another track of
// the host's): it keeps the plug-in's message thread and timers busy.
struct LastingTrack
{
    explicit LastingTrack (World& world)
        : instance (world, Options{48000.0, block})
    {
        instance.activate();
    }

    ~LastingTrack() { instance.deactivate(); }

    void play (int round)
    {
        instance.noteOn (0, 60 + round % 12, 90);
        instance.setKnob (round % block, round % 8, (float) (round % 7) / 6.0f);
        instance.run (block);
    }

    Instance instance;
};

// Three threads of the host's make and free tracks at once (each its own
// world, as hosts that load the bundle per track); false when one did not
// sound.
bool tracksComeAndGoOnThreeThreads (int roundsEach)
{
    std::atomic<int> silent{0};
    std::vector<std::thread> hosts;

    for (int t = 0; t < 3; ++t)
        hosts.emplace_back ([&silent, roundsEach, t]
                            { silent += tracksComeAndGo (roundsEach, t); });

    for (auto& host : hosts)
        host.join();

    return silent.load() == 0;
}
} // namespace

// A host with one thread: tracks come and go while another track plays,
// then with none beside them (the library unloads between them).
TEST (Lv2Instances, MadeAndFreedRoundAfterRoundWithTheirWorkInFlightFromOneHostThread)
{
    {
        World world;
        const auto state = linkedState (world);
        ASSERT_FALSE (state.empty());
        LastingTrack other (world);

        for (int round = 0; round < 24; ++round)
        {
            SCOPED_TRACE (round);
            other.play (round);
            EXPECT_TRUE (trackComesAndGoes (world, state, round)) << "the track did not sound";
        }
    }

    EXPECT_EQ (tracksComeAndGo (6), 0) << "tracks did not sound";
    EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";
}

// Three threads of a host's make and free tracks at once, while another
// track plays on the host's audio thread and once with none beside them.
TEST (Lv2Instances, MadeAndFreedRoundAfterRoundWithTheirWorkInFlightFromThreeHostThreadsAtOnce)
{
    {
        World world;
        LastingTrack other (world);
        std::atomic<bool> stop{false};
        std::thread audio ([&]
                           {
                               for (int round = 0; ! stop.load(); ++round)
                               {
                                   other.play (round);
                                   std::this_thread::sleep_for (std::chrono::milliseconds (2));
                               } });

        EXPECT_TRUE (tracksComeAndGoOnThreeThreads (10)) << "tracks did not sound";
        stop.store (true);
        audio.join();
    }

    EXPECT_TRUE (tracksComeAndGoOnThreeThreads (3)) << "tracks did not sound";
    EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";
}

// A host's threads make, read and free LV2 worlds of their own at the same
// moments (each a world of its own, as the three threads above do): the
// files every world is given go to that world, whatever the others do
// meanwhile, so each finds the whole plug-in (its name and every port, as a
// world made alone finds them).
TEST (Lv2Instances, WorldsMadeAndFreedOnSeveralHostThreadsAtOnceEachReadThePlugInWhole)
{
    std::string aloneName;
    uint32_t alonePorts = 0;

    {
        World world;
        const auto* plugin = world.find();
        ASSERT_NE (plugin, nullptr);
        auto* name = lilv_plugin_get_name (plugin);
        ASSERT_NE (name, nullptr);
        aloneName = lilv_node_as_string (name);
        lilv_node_free (name);
        alonePorts = lilv_plugin_get_num_ports (plugin);
        ASSERT_GT (alonePorts, 0u);
    }

    constexpr int numThreads = 8;
    constexpr int rounds = 300;
    std::atomic<int> ready{0}, incomplete{0};
    std::vector<std::thread> hosts;

    for (int t = 0; t < numThreads; ++t)
        hosts.emplace_back ([&]
                            {
                                ++ready;

                                while (ready.load() < numThreads)
                                    std::this_thread::yield();

                                for (int round = 0; round < rounds; ++round)
                                {
                                    World world;
                                    const auto* plugin = world.find();
                                    auto* name = plugin != nullptr ? lilv_plugin_get_name (plugin) : nullptr;
                                    const auto whole = name != nullptr && aloneName == lilv_node_as_string (name) && lilv_plugin_get_num_ports (plugin) == alonePorts;
                                    lilv_node_free (name);

                                    if (! whole)
                                        ++incomplete;
                                } });

    for (auto& host : hosts)
        host.join();

    EXPECT_EQ (incomplete.load(), 0) << "worlds of " << numThreads * rounds << " missed part of the plug-in";
}

// Two threads of a host's make and free tracks while the host's UI thread
// opens, idles and closes views of another instance: the plug-in's own
// message thread stops and starts under them, and while a view is open the
// instances are made and freed on the host's threads in turn with the UI
// thread's calls.
TEST (Lv2Instances, MadeAndFreedFromTwoHostThreadsWhileViewsOfAnotherInstanceOpenAndClose)
{
    {
        HostWindows windows;
        World world;
        LastingTrack other (world);
        std::atomic<int> tracksLeft{2};
        std::vector<std::thread> hosts;
        std::atomic<int> silent{0};

        for (int t = 0; t < 2; ++t)
            hosts.emplace_back ([&, t]
                                {
                                    silent += tracksComeAndGo (10, t);
                                    --tracksLeft; });

        for (int round = 0; tracksLeft.load() > 0; ++round)
        {
            const auto window = windows.create (1200, 900);

            {
                View view (other.instance, window);
                EXPECT_TRUE (view.isValid());

                for (int i = 0; i < 10 + 10 * (round % 3); ++i)
                {
                    view.idle();
                    other.play (round);
                    juce::Thread::sleep (5);
                }
            }

            windows.destroy (window);
            juce::Thread::sleep (20 + 10 * (round % 4));
        }

        for (auto& host : hosts)
            host.join();

        EXPECT_EQ (silent.load(), 0) << "tracks did not sound";
    }

    EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";
}
