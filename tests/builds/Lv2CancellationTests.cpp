// Plexa.lv2 on a host's audio thread that the host cancels while it may be
// inside the plug-in's runs, as JACK cancels its process thread (at any
// instruction) when its client closes. The thread ends and the host goes
// on: nothing of the plug-in's turns the cancellation into an abort of the
// whole process. The case runs in a process of its own, which must end with
// status 0.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <pthread.h>

using namespace Lv2Host;

namespace
{
constexpr int block = 256;

// The host's audio thread: notes and runs until it is cancelled, anywhere
// (asynchronous cancellation, as JACK's process thread has it).
struct AudioThread
{
    Instance& instance;
    std::atomic<int> runs{0};
    pthread_t thread{};

    static void* play (void* self)
    {
        pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        auto& audio = *static_cast<AudioThread*> (self);

        for (int run = 0;; ++run)
        {
            if (run % 8 == 0)
                audio.instance.noteOn (run % block, 57 + run % 24, 100);

            audio.instance.run (block);
            audio.runs.fetch_add (1);
        }
    }
};

// Rounds of an instance played on an audio thread that is cancelled after
// a varying number of runs and a varying moment into the next. 0 when every
// thread went.
int cancelAudioThreadsMidRun (int rounds)
{
    World world;

    for (int round = 0; round < rounds; ++round)
    {
        Instance instance (world, Options{48000.0, block});

        if (! instance.isValid())
            return 1;

        instance.activate();
        AudioThread audio{instance};

        if (pthread_create (&audio.thread, nullptr, &AudioThread::play, &audio) != 0)
            return 2;

        while (audio.runs.load() < 1 + round % 5)
            std::this_thread::yield();

        // Somewhere inside the next run (or between runs).
        for (volatile int spin = 0; spin < (round * 7919) % 200000; ++spin)
        {
        }

        pthread_cancel (audio.thread);
        pthread_join (audio.thread, nullptr);
        instance.deactivate();
    }

    return 0;
}

} // namespace

class Lv2Cancellation : public ::testing::Test
{
protected:
    // The plug-in's own threads are there in the case's process: it starts
    // afresh rather than as a fork of this one.
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};

TEST_F (Lv2Cancellation, AnAudioThreadCancelledAnywhereInItsRunsEnds)
{
    EXPECT_EXIT (std::_Exit (cancelAudioThreadsMidRun (24)), ::testing::ExitedWithCode (0), "");
}
