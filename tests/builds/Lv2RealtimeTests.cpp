// Plexa.lv2 on a host's audio thread under the real-time watch, which
// replaces the allocator and the lock functions for the whole process (the
// plug-in's library included), so this suite has a binary of its own. The
// host automates the knobs with points inside its runs and at their starts,
// plays notes, sends play positions and now and then a run longer than its
// maximum, while the host's UI thread shows a view.
#include "HostWindows.h"
#include "Lv2TestHost.h"
#include "RealtimeWatch.h"

#include "common/TestPatches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace Lv2Host;

namespace
{
constexpr int block = 256;
}

// Counted from the host's first knob message on (the first one on the
// thread included): the audio thread allocates nothing, posts nothing, and
// the plug-in's own code there takes no lock; the locks the module's shell
// takes around the engine (the processor's callback lock, once for each
// piece) are printed.
TEST (Lv2Realtime, KnobsAutomatedWithNotesAndPositionsAllocatePostAndLockNothingOfTheirOwnOnTheAudioThread)
{
    for (const auto withView : {true, false})
    {
        SCOPED_TRACE (withView ? "a view open" : "no view");
        HostWindows windows;
        World world;
        Instance instance (world, Options{48000.0, block});
        ASSERT_TRUE (instance.isValid());

        auto patch = instance.readPatch();
        ASSERT_NE (patch, nullptr);
        EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));
        EXPECT_TRUE (addKnobLink (*patch, 1, "inst/1/panPos", true));
        EXPECT_TRUE (addKnobLink (*patch, 2, "master/volume", false, true));
        EXPECT_TRUE (addKnobLink (*patch, 3, "macro/5"));
        EXPECT_TRUE (addKnobLink (*patch, 4, "inst/1/directSend"));
        ASSERT_TRUE (instance.loadPatch (*patch));
        instance.activate();
        ASSERT_TRUE (RealtimeWatch::watchModule ("/libPlexa.so"));

        std::unique_ptr<View> view;
        const auto window = windows.create (1200, 900);

        if (withView)
        {
            view = std::make_unique<View> (instance, window);
            ASSERT_TRUE (view->isValid());
        }

        RealtimeWatch::learnMessageQueue();
        std::atomic<bool> finished{false};
        constexpr int warmUp = 200, counted = 2000;

        std::thread audio ([&]
                           {
                               RealtimeWatch::watchThisThread();

                               for (int r = 0; r < warmUp + counted; ++r)
                               {
                                   if (r == warmUp)
                                       RealtimeWatch::startCounting();

                                   const auto samples = (int64_t) r * block;
                                   instance.setPosition (0, 1.0f, 120.0f, (double) samples / 24000.0, samples);

                                   if (r % 40 == 0)
                                       instance.noteOn (3, 60 + r % 12, 100);
                                   else if (r % 40 == 20)
                                       instance.noteOff (5, 60 + (r - 20) % 12);

                                   if (r >= warmUp)
                                       for (int k = 0; k < 4; ++k)
                                       {
                                           instance.setKnob (0, k, (float) ((r + 17 * k) % 100) / 99.0f);
                                           instance.setKnob (64 + k, k, (float) ((r + 31 * k) % 100) / 99.0f);
                                       }

                                   // Now and then longer than the host's maximum.
                                   instance.run (r % 100 == 99 ? 3 * block + 5 : block);
                               }

                               RealtimeWatch::stopCounting();
                               finished.store (true); });

        while (! finished.load())
        {
            if (view != nullptr)
                view->idle();

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        audio.join();
        const auto counts = RealtimeWatch::getCounts();
        EXPECT_EQ (counts.allocations, 0) << RealtimeWatch::describeFirstEvents();
        EXPECT_EQ (counts.posts, 0) << RealtimeWatch::describeFirstEvents();
        EXPECT_EQ (counts.moduleLocks, 0) << counts.locksSharedWithOtherThreads << " of them on mutexes other threads take\n"
                                          << RealtimeWatch::describeFirstEvents();
        std::cout << "The module's shell took " << counts.moduleFrameworkLocks << " locks in " << counted
                  << " runs (the processor's callback lock, once for each piece, as a host's wrapper takes it); all locks on the audio thread: "
                  << counts.locks << std::endl;

        view.reset();
        windows.destroy (window);
        instance.deactivate();
    }
}
