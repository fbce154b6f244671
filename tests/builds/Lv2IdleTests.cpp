// Plexa.lv2 at rest in a host (instances run every period, no notes, the
// transport stopped, no view): the plug-in's own message thread sleeps until
// it has work, not every millisecond to look for messages, and the engines'
// own timers stop while nothing comes (work from the audio thread starts
// them again); it still delivers the work a host's call waits for and ends
// at once when the last instance goes.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>

using namespace Lv2Host;

namespace
{
// The process's threads of a name.
std::set<int> threadsNamed (const std::string& wanted)
{
    std::set<int> found;
    std::unique_ptr<DIR, int (*) (DIR*)> tasks (::opendir ("/proc/self/task"), ::closedir);

    while (auto* entry = tasks != nullptr ? ::readdir (tasks.get()) : nullptr)
    {
        const std::string tid = entry->d_name;
        std::ifstream comm ("/proc/self/task/" + tid + "/comm");
        std::string name;

        if (std::getline (comm, name) && name == wanted)
            found.insert (std::stoi (tid));
    }

    return found;
}

// The plug-in's own message thread, by the name the module gives it; 0 when
// there is none.
int messageThreadId()
{
    const auto found = threadsNamed ("Plexa messages");
    return found.empty() ? 0 : *found.begin();
}

// How often a thread has gone to sleep and woken so far.
long wakeUps (int tid)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    std::string key;
    long value = 0, total = 0;

    while (status >> key)
    {
        if (key == "voluntary_ctxt_switches:" && status >> value)
            total += value;
        else
            status.ignore (1 << 20, '\n');
    }

    return total;
}

long wakeUps (const std::set<int>& tids)
{
    long total = 0;

    for (const auto tid : tids)
        total += wakeUps (tid);

    return total;
}

// A host's audio thread with the transport stopped: both instances run every
// period (256 frames at 48 kHz) with no events.
void playSilence (Instance& first, Instance& second, std::chrono::steady_clock::duration length)
{
    const auto end = std::chrono::steady_clock::now() + length;

    for (auto next = std::chrono::steady_clock::now(); next < end; next += std::chrono::microseconds (5333))
    {
        std::this_thread::sleep_until (next);
        first.run (256);
        second.run (256);
    }
}
} // namespace

TEST (Lv2Idle, TheMessageThreadSleepsWhileTwoInstancesIdleAndStillDeliversTheirWorkAndEnds)
{
    // The framework's timer thread of the plug-in's (the host's own, if it
    // has one, was there before).
    const auto hostTimers = threadsNamed ("JUCE Timer");
    auto world = std::make_unique<World>();
    auto first = std::make_unique<Instance> (*world);
    auto second = std::make_unique<Instance> (*world);
    ASSERT_TRUE (first->isValid() && second->isValid());

    for (auto* instance : {first.get(), second.get()})
        instance->activate();

    const auto tid = messageThreadId();
    ASSERT_NE (tid, 0) << "no message thread of the plug-in's";

    // The engines' timers stop after half a second without events.
    playSilence (*first, *second, std::chrono::milliseconds (1200));
    std::set<int> timers;

    for (const auto timer : threadsNamed ("JUCE Timer"))
        if (hostTimers.count (timer) == 0)
            timers.insert (timer);

    const auto before = wakeUps (tid), timersBefore = wakeUps (timers);
    playSilence (*first, *second, std::chrono::seconds (2));
    const auto perSecond = (wakeUps (tid) - before) / 2;
    const auto timersPerSecond = (wakeUps (timers) - timersBefore) / 2;
    ::testing::Test::RecordProperty ("wakeUpsPerSecond", (int) perSecond);
    ::testing::Test::RecordProperty ("timerWakeUpsPerSecond", (int) timersPerSecond);

    // Some 750 to 1000 when it looks for work every millisecond, about 30
    // while the engines' own timers polled at rest (135 wake-ups of the
    // framework's timer thread); with them stopped, what is left is the
    // framework's own: its timer thread looks ten times a second whatever is
    // due, each framework graph (inside every layer's) frees its render
    // sequences every half second and the parameter tree flushes itself at
    // most every half second at rest (some 40 and 10).
    EXPECT_LE (perSecond, 15) << "wake-ups of the idle message thread in a second";
    EXPECT_LE (timersPerSecond, 70) << "wake-ups of the idle framework timer thread in a second (" << timers.size() << " threads)";

    // Freeing an instance waits for the message thread to do it, and the
    // last one ends that thread; a thread that slept through either would
    // hold the host here for good.
    auto freed = std::async (std::launch::async, [&]
                             {
                                 first->deactivate();
                                 first.reset();
                                 second->deactivate();
                                 second.reset(); });
    EXPECT_EQ (freed.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "the instances were not freed";
    freed.wait();
    world.reset();
    EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";
}
