// What the framework registers on its editors' run loops, served by one run
// loop of the host's at a time: the file descriptors and the timers alike
// follow the loop that serves as views get their frames, change them and
// go, and nothing stays with a loop no attached view gives.
#include "RawVst3Host.h"

#include "builds/vst3/HostRunLoops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace Steinberg;

namespace
{
// A handler of the framework's, counting its calls.
template <typename Interface>
struct Counting : Interface
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int calls = 0;
};

struct TimerHandler final : Counting<Linux::ITimerHandler>
{
    void PLUGIN_API onTimer() override { ++calls; }
};

struct EventHandler final : Counting<Linux::IEventHandler>
{
    void PLUGIN_API onFDIsSet (Linux::FileDescriptor) override { ++calls; }
};

// Pumps the loop until the handler has been called once more (or the guard
// runs out: false).
template <typename Handler>
bool servedBy (RawVst3::RunLoop& loop, const Handler& handler)
{
    const auto before = handler.calls;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (handler.calls == before)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        loop.pump (10);
    }

    return true;
}

// A file descriptor that is always readable: the read end of a pipe whose
// write end holds a byte.
struct ReadablePipe
{
    ReadablePipe()
    {
        if (pipe (ends) == 0)
            (void) ::write (ends[1], "x", 1);
    }

    ~ReadablePipe()
    {
        close (ends[0]);
        close (ends[1]);
    }

    int ends[2] = {-1, -1};
};
} // namespace

// Each row moves two views between the host's loops; after each move the
// loop of the first attached view with a frame holds the handler and the
// timer and serves both, and every other loop holds nothing.
TEST (HostRunLoops, TimersAndFileDescriptorsMoveWithTheLoopThatServes)
{
    RawVst3::RunLoop first, second;
    const int view1 = 1, view2 = 2;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        RawVst3::RunLoop* serving;
    };

    const std::vector<Step> steps = {
        {"the first view framed by the first loop", [&]
         { HostRunLoops::serveView (&view1, &first); },
         &first},
        {"its frame changed to the second loop", [&]
         { HostRunLoops::serveView (&view1, &second); },
         &second},
        {"its frame changed back", [&]
         { HostRunLoops::serveView (&view1, &first); },
         &first},
        {"a second view on the second loop", [&]
         { HostRunLoops::serveView (&view2, &second); },
         &first},
        {"the first view's frame taken away", [&]
         { HostRunLoops::serveView (&view1, nullptr); },
         &second},
        {"the first view framed again, after the second", [&]
         { HostRunLoops::serveView (&view1, &first); },
         &second},
        {"the second view gone", [&]
         { HostRunLoops::withdrawView (&view2); },
         &first},
        {"the first view gone", [&]
         { HostRunLoops::withdrawView (&view1); },
         nullptr},
    };

    ReadablePipe readable;
    ASSERT_GE (readable.ends[0], 0);
    TimerHandler timer;
    EventHandler events;

    // Registered before any view has a loop: held until one serves.
    ASSERT_EQ (HostRunLoops::registerTimer (&timer, 5), kResultOk);
    ASSERT_EQ (HostRunLoops::registerEventHandler (&events, readable.ends[0]), kResultOk);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();

        for (auto* loop : {&first, &second})
        {
            const auto serves = loop == step.serving;
            EXPECT_EQ (loop->numTimers(), serves ? 1 : 0);
            EXPECT_EQ (loop->numEventHandlers(), serves ? 1 : 0);
        }

        if (step.serving != nullptr)
        {
            EXPECT_TRUE (servedBy (*step.serving, timer)) << "the timer does not fire";
            EXPECT_TRUE (servedBy (*step.serving, events)) << "the file descriptor is not watched";
        }
    }

    // Registered while a loop serves: there at once, and gone from it when
    // unregistered.
    HostRunLoops::serveView (&view1, &second);
    TimerHandler later;
    HostRunLoops::registerTimer (&later, 5);
    EXPECT_EQ (second.numTimers(), 2);
    EXPECT_TRUE (servedBy (second, later));

    for (auto* handler : {&timer, &later})
        HostRunLoops::unregisterTimer (handler);

    HostRunLoops::unregisterEventHandler (&events);
    EXPECT_TRUE (second.isEmpty());
    HostRunLoops::withdrawView (&view1);
    EXPECT_TRUE (first.isEmpty() && second.isEmpty());
}
