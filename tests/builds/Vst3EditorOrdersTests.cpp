// Plexa.vst3's editor views in the orders VST 3 hosts on Linux call them:
// the frame given before or after attached(); changed while attached to a
// frame with the same run loop or another one (hosts that give each window
// a loop of its own and move views between windows), or taken away; views
// removed and released, or released while attached; the host's window
// destroyed before or after; alone, or with another instance's editor
// opened after it and closed after it, as in a host with two plug-in
// windows; a view attached again after removed() with the frame given once;
// an instance ended before its view is released, in any state of the view;
// a frame that brings no run loop.
// And the host's
// own X error handlers, installed before or after an editor attaches,
// passing errors on or not, with the module unloaded afterwards. Run under
// AddressSanitizer too (scripts/sanitize.sh), where a memory fault in any of
// it ends the run.
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"
#include "XErrors.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <dlfcn.h>

using namespace RawVst3;

namespace
{
constexpr int editorWidth = 1260, editorHeight = 690;

// The host's run loops, all served by this thread (the host's UI thread):
// the one its windows share, the one of the window under test, and the one
// of a window the view may be moved to.
struct HostLoops
{
    RunLoop shared, own, other;

    std::vector<RunLoop*> all() { return {&shared, &own, &other}; }

    void pump (int milliseconds)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 15)
            for (auto* loop : all())
                loop->pump (5);
    }

    // Pumps until done() holds; false when it does not within the guard.
    bool pumpUntil (const std::function<bool()>& done, int guardMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (guardMs);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            pump (30);
        }

        return true;
    }
};

// A host with the module loaded, its windows and loops, and its X error
// handler counting what reaches it.
struct EditorHost
{
    EditorHost() { HostWindows::watchErrors(); }

    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    Module module;
    HostWindows windows;
    HostLoops loops;
};

// The loops that attached views give hold the framework's handlers (one of
// them serves the editors), and every other loop holds nothing of the
// module's.
void expectServedOnlyBy (HostLoops& loops, const std::vector<RunLoop*>& given, const std::string& when)
{
    auto onGiven = 0, numGiven = 0;

    for (auto* loop : loops.all())
    {
        if (std::find (given.begin(), given.end(), loop) != given.end())
        {
            onGiven += loop->numEventHandlers();
            ++numGiven;
            continue;
        }

        EXPECT_TRUE (loop->isEmpty()) << when << ": a run loop that no attached view gives holds "
                                      << loop->numEventHandlers() << " handlers and " << loop->numTimers() << " timers of the module";
    }

    if (numGiven > 0)
        EXPECT_GT (onGiven, 0) << when << ": no run loop of an attached view serves the editors";
}

enum class FirstLoop
{
    shared,
    own
};

enum class Change
{
    none,
    sameLoop,
    otherLoop,
    takenAway
};

struct Order
{
    bool withOther;
    bool frameLate;
    FirstLoop firstLoop;
    Change change;
    bool removedBeforeRelease;
    bool windowFirst;
};

std::string describe (const Order& order)
{
    static const char* const changes[] = {"kept", "changed to one with the same loop", "changed to one with another loop", "taken away"};
    std::string text = order.withOther ? "another editor opened after it; " : "alone; ";
    text += order.frameLate ? "frame after attached()" : "frame before attached()";
    text += order.firstLoop == FirstLoop::shared ? ", the host's shared loop" : ", the window's own loop";
    text += std::string (", frame ") + changes[(int) order.change] + " while attached";
    text += order.removedBeforeRelease ? ", removed and released" : ", released while attached";
    text += order.windowFirst ? ", window destroyed first" : ", window destroyed last";
    return text;
}

// Every way of framing with every frame change, alone and with another
// editor; the four ways of taking the view down (removed or not, window
// first or last) go round so that each meets each frame change, once per
// framing.
std::vector<Order> everyOrder()
{
    std::vector<Order> orders;
    int k = 0;

    for (const auto withOther : {false, true})
        for (const auto frameLate : {false, true})
            for (const auto firstLoop : {FirstLoop::shared, FirstLoop::own})
                for (const auto change : {Change::none, Change::sameLoop, Change::otherLoop, Change::takenAway})
                {
                    const auto takeDown = (k + (k / 4)) % 4;
                    orders.push_back ({withOther, frameLate, firstLoop, change, takeDown < 2, takeDown % 2 == 1});
                    ++k;
                }

    return orders;
}
} // namespace

// Each order: while the view under test is attached, the loops its frame
// and the other editor give serve the editors; once it is gone no loop of
// the host's but the other editor's holds anything of it; once both are
// gone none holds anything at all, and the loops turn on without calling
// into the module.
TEST (Vst3EditorOrders, EveryFrameOrderServesTheEditorsAndLeavesNothingBehind)
{
    EditorHost host;
    ASSERT_NE (host.module.factory, nullptr);
    auto& windows = host.windows;
    auto& loops = host.loops;

    Instance other (*host.module.factory, loops.shared), tested (*host.module.factory, loops.shared);
    ASSERT_TRUE (other.isValid() && tested.isValid());
    const auto otherWindow = windows.create (editorWidth, editorHeight);

    for (const auto& order : everyOrder())
    {
        SCOPED_TRACE (describe (order));
        auto* first = order.firstLoop == FirstLoop::shared ? &loops.shared : &loops.own;
        auto* otherLoop = order.withOther ? &loops.shared : nullptr;
        const auto window = windows.create (editorWidth, editorHeight);
        ASSERT_TRUE (tested.createEditor());

        if (! order.frameLate)
            tested.setFrame (first);

        ASSERT_TRUE (tested.attachEditor (window));
        RunLoop* current = order.frameLate ? nullptr : first;

        if (order.withOther)
            ASSERT_TRUE (other.openEditor (otherWindow));

        loops.pump (20);
        expectServedOnlyBy (loops, {otherLoop, current}, "attached");

        if (order.frameLate)
        {
            tested.setFrame (first);
            current = first;
            loops.pump (20);
            expectServedOnlyBy (loops, {otherLoop, current}, "frame given");
        }

        switch (order.change)
        {
            case Change::none:
                break;
            case Change::sameLoop:
                tested.setFrame (current);
                break;
            case Change::otherLoop:
                current = &loops.other;
                tested.setFrame (current);
                break;
            case Change::takenAway:
                current = nullptr;
                tested.setFrame (nullptr);
                break;
        }

        loops.pump (20);
        expectServedOnlyBy (loops, {otherLoop, current}, "frame changed");

        if (order.windowFirst)
        {
            windows.destroy (window);
            loops.pump (20);
        }

        if (order.removedBeforeRelease)
        {
            tested.removeEditor();
            tested.releaseEditor();
        }
        else
        {
            tested.releaseEditorKeepingFrame();
        }

        if (! order.windowFirst)
            windows.destroy (window);

        loops.pump (20);
        expectServedOnlyBy (loops, {otherLoop}, "view gone");

        // Turning the loops on would call into what the module freed.
        if (testing::Test::HasFailure())
            return;

        if (order.withOther)
        {
            other.removeEditor();
            other.releaseEditor();
        }

        // The framework's handler goes with its last editor: a loop that
        // still named it would call into freed memory.
        for (auto* loop : loops.all())
            ASSERT_TRUE (loop->isEmpty()) << "a run loop holds " << loop->numEventHandlers() << " handlers after the last editor";

        loops.pump (20);
    }

    windows.destroy (otherWindow);
    EXPECT_EQ (HostWindows::numErrors(), 0) << "the host's X error handler was called";
}

// A view attached before the host gives its frame paints once the frame
// comes, and leaves another instance's editor, framed properly meanwhile,
// painting too.
TEST (Vst3EditorOrders, AnEditorFramedAfterAttachedPaintsAndLeavesTheOthersPainting)
{
    EditorHost host;
    ASSERT_NE (host.module.factory, nullptr);
    auto& windows = host.windows;
    auto& loops = host.loops;

    Instance late (*host.module.factory, loops.shared), framed (*host.module.factory, loops.shared);
    ASSERT_TRUE (late.isValid() && framed.isValid());
    const auto lateWindow = windows.create (editorWidth, editorHeight);
    const auto framedWindow = windows.create (editorWidth, editorHeight);

    ASSERT_TRUE (late.createEditor());
    ASSERT_TRUE (late.attachEditor (lateWindow));
    loops.pump (200);

    ASSERT_TRUE (framed.openEditor (framedWindow));
    windows.raise (framedWindow);
    EXPECT_TRUE (loops.pumpUntil ([&]
                                  { return showsPicture (framedWindow); }))
        << "the properly framed editor does not paint while the other waits for its frame";

    late.setFrame (&loops.own);
    windows.raise (lateWindow);
    EXPECT_TRUE (loops.pumpUntil ([&]
                                  { return showsPicture (lateWindow); }))
        << "the editor does not paint after its frame came";

    windows.raise (framedWindow);
    EXPECT_TRUE (loops.pumpUntil ([&]
                                  { return showsPicture (framedWindow); }));

    for (auto* instance : {&late, &framed})
    {
        instance->removeEditor();
        instance->releaseEditor();
    }

    windows.destroy (lateWindow);
    windows.destroy (framedWindow);

    for (auto* loop : loops.all())
        ASSERT_TRUE (loop->isEmpty());
}

// A host whose frame brings no run loop would wait for an editor that never
// paints: the view says it cannot be attached. Given a frame with a loop
// afterwards, it attaches and paints.
TEST (Vst3EditorOrders, AViewWhoseFrameHasNoRunLoopSaysItCannotBeAttached)
{
    EditorHost host;
    ASSERT_NE (host.module.factory, nullptr);
    auto& loops = host.loops;
    Instance instance (*host.module.factory, loops.shared);
    ASSERT_TRUE (instance.isValid());
    const auto window = host.windows.create (editorWidth, editorHeight);

    ASSERT_TRUE (instance.createEditor());
    instance.setFrameWithoutRunLoop();
    EXPECT_FALSE (instance.attachEditor (window));

    instance.setFrame (&loops.own);
    ASSERT_TRUE (instance.attachEditor (window));
    EXPECT_TRUE (loops.pumpUntil ([&]
                                  { return showsPicture (window); }))
        << "the editor does not paint with its frame's loop";

    instance.removeEditor();
    instance.releaseEditor();
    host.windows.destroy (window);

    for (auto* loop : loops.all())
        EXPECT_TRUE (loop->isEmpty());
}

namespace
{
// How the host gives the frame before a view's attach and remove cycles,
// and where it attaches the view each time.
struct ReattachOrder
{
    bool frameLate;
    bool ownLoop;
    bool newWindowEachTime;
    int cycles;
};

std::string describe (const ReattachOrder& order)
{
    std::string text = order.frameLate ? "frame after the first attached()" : "frame before the first attached()";
    text += order.ownLoop ? ", the window's own loop" : ", the host's shared loop";
    text += order.newWindowEachTime ? ", a new window each time" : ", the same window each time";
    return text + ", " + std::to_string (order.cycles) + " cycles";
}
} // namespace

// A host that hides and shows a plug-in's window removes the view and
// attaches it again, with the frame it gave once: each time the editor
// paints, and while it is removed no loop holds anything of the module's.
TEST (Vst3EditorOrders, AViewAttachedAgainAfterRemovedPaintsEveryTime)
{
    EditorHost host;
    ASSERT_NE (host.module.factory, nullptr);
    auto& windows = host.windows;
    auto& loops = host.loops;

    const ReattachOrder orders[] = {
        {false, false, false, 20},
        {false, true, true, 4},
        {true, false, true, 4},
        {true, true, false, 4},
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (describe (order));
        Instance instance (*host.module.factory, loops.shared);
        ASSERT_TRUE (instance.isValid());
        auto* loop = order.ownLoop ? &loops.own : &loops.shared;
        auto window = windows.create (editorWidth, editorHeight);
        ASSERT_TRUE (instance.createEditor());

        if (! order.frameLate)
            instance.setFrame (loop);

        for (int cycle = 1; cycle <= order.cycles; ++cycle)
        {
            SCOPED_TRACE ("cycle " + std::to_string (cycle));

            if (order.newWindowEachTime && cycle > 1)
            {
                windows.destroy (window);
                window = windows.create (editorWidth, editorHeight);
            }

            ASSERT_TRUE (instance.attachEditor (window));

            if (order.frameLate && cycle == 1)
                instance.setFrame (loop);

            windows.raise (window);
            EXPECT_TRUE (loops.pumpUntil ([&]
                                          { return showsPicture (window); }))
                << "the attached editor does not paint";
            expectServedOnlyBy (loops, {loop}, "attached");

            instance.removeEditor();
            loops.pump (20);
            expectServedOnlyBy (loops, {}, "removed");

            if (testing::Test::HasFailure())
                break;
        }

        instance.releaseEditor();
        windows.destroy (window);

        for (auto* l : loops.all())
            ASSERT_TRUE (l->isEmpty());
    }

    EXPECT_EQ (HostWindows::numErrors(), 0) << "the host's X error handler was called";
}

namespace
{
// Where the view stands when the host ends its instance.
enum class ViewAtEnd
{
    made,
    attached,
    attachedWindowGone,
    removed
};

// What the host does with the view after the instance ended.
enum class ViewAfterEnd
{
    released,
    removedAndReleased,
    attachedAgainAndReleased
};

struct EndOrder
{
    ViewAtEnd atEnd;
    bool controllerFirst;
    bool withOther;
    ViewAfterEnd after;
};

std::string describe (const EndOrder& order)
{
    static const char* const atEnd[] = {"view made, never attached", "view attached", "view attached, its window destroyed", "view removed"};
    static const char* const after[] = {"then released", "then removed and released", "then attached again and released"};
    std::string text = atEnd[(int) order.atEnd];
    text += order.controllerFirst ? "; controller ended first" : "; component ended first";
    text += order.withOther ? ", another editor open" : ", alone";
    return text + "; the view " + after[(int) order.after];
}

std::vector<EndOrder> everyEndOrder()
{
    std::vector<EndOrder> orders;
    int k = 0;

    for (const auto atEnd : {ViewAtEnd::made, ViewAtEnd::attached, ViewAtEnd::attachedWindowGone, ViewAtEnd::removed})
        for (const auto controllerFirst : {false, true})
            for (const auto withOther : {false, true})
                orders.push_back ({atEnd, controllerFirst, withOther, (ViewAfterEnd) (k++ % 3)});

    return orders;
}
} // namespace

// A host that ends an instance (terminated and released) before it
// releases the instance's view, whatever the view's state: nothing crashes
// or touches freed memory (the editor goes before its processor), a view
// without its instance attaches nowhere, nothing stays on the host's loops,
// and another instance's editor paints on.
TEST (Vst3EditorOrders, AnInstanceEndedBeforeItsViewLeavesNoEditorBehind)
{
    EditorHost host;
    ASSERT_NE (host.module.factory, nullptr);
    auto& windows = host.windows;
    auto& loops = host.loops;

    Instance other (*host.module.factory, loops.shared);
    ASSERT_TRUE (other.isValid());
    const auto otherWindow = windows.create (editorWidth, editorHeight);

    for (const auto& order : everyEndOrder())
    {
        SCOPED_TRACE (describe (order));
        auto ended = std::make_unique<Instance> (*host.module.factory, loops.shared);
        ASSERT_TRUE (ended->isValid());
        auto window = windows.create (editorWidth, editorHeight);
        ASSERT_TRUE (ended->createEditor());
        ended->setFrame (&loops.own);

        if (order.atEnd != ViewAtEnd::made)
        {
            ASSERT_TRUE (ended->attachEditor (window));
            loops.pump (50);
        }

        if (order.atEnd == ViewAtEnd::attachedWindowGone)
        {
            windows.destroy (window);
            window = 0;
            loops.pump (20);
        }

        if (order.atEnd == ViewAtEnd::removed)
            ended->removeEditor();

        if (order.withOther)
        {
            ASSERT_TRUE (other.openEditor (otherWindow));
            loops.pump (50);
        }

        // The instance object keeps only the host's frames from here on.
        auto* view = ended->endKeepingView (order.controllerFirst);
        ASSERT_NE (view, nullptr);
        loops.pump (20);
        expectServedOnlyBy (loops, {order.withOther ? &loops.shared : nullptr}, "instance ended");

        if (window == 0)
            window = windows.create (editorWidth, editorHeight);

        switch (order.after)
        {
            case ViewAfterEnd::released:
                break;
            case ViewAfterEnd::removedAndReleased:
                view->removed();
                break;
            case ViewAfterEnd::attachedAgainAndReleased:
                view->removed();
                EXPECT_NE (view->attached (reinterpret_cast<void*> (window), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk)
                    << "a view attached after its instance ended";
                loops.pump (20);
                view->removed();
                break;
        }

        view->setFrame (nullptr);
        view->release();
        ended.reset();
        loops.pump (20);
        windows.destroy (window);

        if (order.withOther)
        {
            windows.raise (otherWindow);
            EXPECT_TRUE (loops.pumpUntil ([&]
                                          { return showsPicture (otherWindow); }))
                << "the other instance's editor stopped painting";
            other.removeEditor();
            other.releaseEditor();
        }

        for (auto* loop : loops.all())
            ASSERT_TRUE (loop->isEmpty()) << "a run loop holds " << loop->numEventHandlers() << " handlers after the last editor";
    }

    windows.destroy (otherWindow);
}

namespace
{
enum class HostHandler
{
    replacingBefore,
    chainingBefore,
    replacingAfter,
    chainingAfter
};

std::string describe (HostHandler handler, bool unload)
{
    static const char* const names[] = {"replacing handler installed before attached()", "chaining handler installed before attached()", "replacing handler installed while attached", "chaining handler installed while attached"};
    return std::string (names[(int) handler]) + (unload ? ", module unloaded" : ", module loaded");
}

void install (HostHandler handler)
{
    if (handler == HostHandler::replacingBefore || handler == HostHandler::replacingAfter)
        HostErrorHandlers::installReplacing();
    else
        HostErrorHandlers::installChaining();
}

bool isBefore (HostHandler handler)
{
    return handler == HostHandler::replacingBefore || handler == HostHandler::chainingBefore;
}

bool chains (HostHandler handler)
{
    return handler == HostHandler::chainingBefore || handler == HostHandler::chainingAfter;
}
} // namespace

// After the last view the host's X errors reach the host's handlers as they
// would without the module, each once: the handler the host installed last,
// and the one below it when it passes errors on. The module's handler is
// not left on top; where the host's lies over it, the errors pass through
// it, also after the host unloaded the module.
TEST (Vst3EditorOrders, HostXErrorHandlersWorkAfterTheLastViewAndAfterUnloading)
{
    ScopedTestFolders folders (ScopedTestFolders::laterStart);
    // Kept open throughout: an X server that loses its last client resets
    // and refuses new ones meanwhile.
    HostWindows windows;

    for (const auto handler : {HostHandler::replacingBefore, HostHandler::chainingBefore, HostHandler::replacingAfter, HostHandler::chainingAfter})
    {
        for (const auto unload : {false, true})
        {
            SCOPED_TRACE (describe (handler, unload));
            HostLoops loops;
            // A host toolkit's own handler, at the bottom of the chain.
            HostErrorHandlers::installBase();

            if (isBefore (handler))
                install (handler);

            auto module = std::make_unique<Module>();
            ASSERT_NE (module->factory, nullptr);

            {
                Instance instance (*module->factory, loops.shared);
                ASSERT_TRUE (instance.isValid());
                const auto window = windows.create (editorWidth, editorHeight);
                ASSERT_TRUE (instance.openEditor (window));
                loops.pump (100);

                if (! isBefore (handler))
                    install (handler);

                loops.pump (50);
                instance.removeEditor();
                instance.releaseEditor();
                windows.destroy (window);
                loops.pump (50);
            }

            EXPECT_FALSE (HostErrorHandlers::isInModule (HostErrorHandlers::current()))
                << "the module's X error handler is left installed after its last view";

            if (unload)
                module.reset();

            for (int round = 1; round <= 2; ++round)
            {
                windows.causeError();

                if (chains (handler))
                {
                    EXPECT_EQ (HostErrorHandlers::chainingErrors(), round);
                    EXPECT_EQ (HostErrorHandlers::baseErrors(), round) << "the host's chained handler did not pass the error on";
                }
                else
                {
                    EXPECT_EQ (HostErrorHandlers::replacingErrors(), round);
                    EXPECT_EQ (HostErrorHandlers::baseErrors(), 0);
                }
            }

            for (auto* loop : loops.all())
                EXPECT_TRUE (loop->isEmpty());
        }
    }
}
