// Plexa.lv2 at rest in a host (instances run every period, no notes, the
// transport stopped, no view): the plug-in's own message thread sleeps until
// it has work. It wakes for the engines' timers only (each rests at a few
// wake-ups a second while nothing happens), not every millisecond to look
// for messages, and it still delivers the work a host's call waits for and
// ends at once when the last instance goes.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <dirent.h>

using namespace Lv2Host;

namespace
{
// The plug-in's own message thread among the process's, by the name the
// module gives it; 0 when there is none.
int messageThreadId()
{
    std::unique_ptr<DIR, int (*) (DIR*)> tasks (::opendir ("/proc/self/task"), ::closedir);

    while (auto* entry = tasks != nullptr ? ::readdir (tasks.get()) : nullptr)
    {
        const std::string tid = entry->d_name;
        std::ifstream comm ("/proc/self/task/" + tid + "/comm");
        std::string name;

        if (std::getline (comm, name) && name == "Plexa messages")
            return std::stoi (tid);
    }

    return 0;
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
    auto world = std::make_unique<World>();
    auto first = std::make_unique<Instance> (*world);
    auto second = std::make_unique<Instance> (*world);
    ASSERT_TRUE (first->isValid() && second->isValid());

    for (auto* instance : {first.get(), second.get()})
        instance->activate();

    const auto tid = messageThreadId();
    ASSERT_NE (tid, 0) << "no message thread of the plug-in's";

    // The engines' timers go to rest after half a second without events.
    playSilence (*first, *second, std::chrono::milliseconds (1200));
    const auto before = wakeUps (tid);
    playSilence (*first, *second, std::chrono::seconds (1));
    const auto perSecond = wakeUps (tid) - before;
    ::testing::Test::RecordProperty ("wakeUpsPerSecond", (int) perSecond);

    // Some 750 to 1000 when it looks for work every millisecond; the timers
    // of two resting engines need 15 to 30.
    EXPECT_LT (perSecond, 50) << "wake-ups of the idle message thread in a second";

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
