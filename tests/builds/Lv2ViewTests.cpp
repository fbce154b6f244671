// Plexa.lv2's views as hosts open and close them, through a small LV2 host
// on lilv whose UI thread is the test's: any number of views of one
// instance in any order, an instance freed before its views, the library
// unloaded after either, no X error of the views' reaching the host's
// handler, and calls from other threads (state, programs, runs) while views
// open and close, with one thread doing the plug-in's message-thread work
// at any moment; views of several instances, each handling the window
// events another's closing read ahead. Run under Valgrind's memory check too
// (CTest Lv2ViewsUnderValgrind), where an invalid access in any of it fails
// the run.
#include "HostWindows.h"
#include "Lv2TestHost.h"
#include "ProcessResources.h"
#include "XErrors.h"

#include "common/TestAudio.h"
#include "common/TestPatches.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>

using namespace Lv2Host;

namespace
{
constexpr int block = 256;

// The host's UI thread gives its views their time until the condition holds
// (false when it does not within timeoutMs).
bool idleUntil (std::vector<View*> views, const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        for (auto* view : views)
            view->idle();

        juce::Thread::sleep (5);
    }

    return true;
}

// The instance's default patch plays A4 on its first output.
bool playsA4 (Instance& instance)
{
    constexpr int numRuns = 48;
    std::vector<float> left;
    instance.noteOn (0, 69, 100);

    for (int r = 0; r < numRuns; ++r)
    {
        instance.run (block);
        left.insert (left.end(), instance.output (0), instance.output (0) + block);
    }

    instance.noteOff (0, 69);
    instance.run (block);
    const auto frequency = TestAudio::measureFrequency (left.data() + 8 * block, 32 * block, 48000.0);
    return std::abs (frequency - 440.0) < 1.0;
}

// The steps of a host's order: open view k into its own window, close it,
// free the instance.
struct Step
{
    enum Kind
    {
        open,
        close,
        freeInstance
    } kind;
    int view = 0;
};

Step openView (int k) { return {Step::open, k}; }
Step closeView (int k) { return {Step::close, k}; }
const Step freeTheInstance{Step::freeInstance};

// Plays an order in a host of its own: each view opened paints in its
// window; the instance, unless freed, plays on with its views closed.
void playOrder (const std::vector<Step>& steps)
{
    HostWindows windows;
    World world;
    auto instance = std::make_unique<Instance> (world, Options{48000.0, block});
    ASSERT_TRUE (instance->isValid());
    instance->activate();
    std::map<int, std::pair<unsigned long, std::unique_ptr<View>>> views;

    const auto openViews = [&views]
    {
        std::vector<View*> open;

        for (auto& [k, view] : views)
            open.push_back (view.second.get());

        return open;
    };

    for (const auto& step : steps)
    {
        if (step.kind == Step::open)
        {
            SCOPED_TRACE ("view " + std::to_string (step.view) + " opened");
            ASSERT_NE (instance, nullptr);
            auto window = windows.create (1200, 900);
            views[step.view] = {window, std::make_unique<View> (*instance, window)};
            ASSERT_TRUE (views[step.view].second->isValid());
            EXPECT_TRUE (idleUntil (openViews(), [window]
                                    { return showsPicture (window); }))
                << "the view does not paint";
        }
        else if (step.kind == Step::close)
        {
            auto found = views.find (step.view);
            ASSERT_NE (found, views.end());
            const auto window = found->second.first;
            views.erase (found);
            windows.destroy (window);
            idleUntil (openViews(), []
                       { return true; });
        }
        else
        {
            if (instance != nullptr)
                instance->deactivate();

            instance.reset();
            idleUntil (openViews(), []
                       { return true; });
        }
    }

    if (instance != nullptr)
    {
        EXPECT_TRUE (playsA4 (*instance));
        instance->deactivate();
    }
}
} // namespace

// Views of one instance opened and closed in the orders hosts use them
// (LV2 lets a host open more than one), and an instance freed before its
// views (LV2 forbids it; hosts do it when they fail): each view paints,
// closing one leaves the others and the instance as they were, and the
// library unloads after every order (and loads again for the next).
TEST (Lv2Views, AnyNumberOfViewsOpenAndCloseInAnyOrderAndTheLibraryUnloadsAfterwards)
{
    struct Order
    {
        const char* what;
        std::vector<Step> steps;
    };

    const Order orders[] = {
        {"one view", {openView (0), closeView (0)}},
        {"two views, the first closed first", {openView (0), openView (1), closeView (0), closeView (1)}},
        {"two views, the second closed first", {openView (0), openView (1), closeView (1), closeView (0)}},
        {"three views, the middle one closed first", {openView (0), openView (1), openView (2), closeView (1), closeView (0), closeView (2)}},
        {"a view opened after another closed", {openView (0), openView (1), closeView (0), openView (2), closeView (1), closeView (2)}},
        {"the instance freed before its view", {openView (0), freeTheInstance, closeView (0)}},
        {"the instance freed before two views", {openView (0), openView (1), freeTheInstance, closeView (1), closeView (0)}},
        {"the instance freed between two views' closing", {openView (0), openView (1), closeView (0), freeTheInstance, closeView (1)}},
    };

    HostWindows::watchErrors();
    HostWindows::clearErrors();

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.what);
        playOrder (order.steps);
        EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";
    }

    EXPECT_EQ (HostWindows::numErrors(), 0) << "the host's X error handler was called";
}

// pluginval's "Background thread state": with a view open, the host's UI
// thread waits while another thread of the host's sets and reads the state
// and chooses a program. The calls finish (the waiting thread does the
// message-thread work), and the plug-in's own message thread stays stopped
// while the view is open, so that no two threads deliver the plug-in's
// messages; with the last view closed it runs again.
TEST (Lv2Views, StateCallsWhileTheHostsUiThreadWaitsFinishAndNoSecondThreadDeliversMessages)
{
    HostWindows windows;
    World world;
    Instance instance (world, Options{48000.0, block});
    ASSERT_TRUE (instance.isValid());
    instance.activate();
    const auto defaultState = instance.saveState();
    auto patch = instance.readPatch();
    ASSERT_NE (patch, nullptr);
    EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));

    {
        const auto window = windows.create (1200, 900);
        View view (instance, window);
        ASSERT_TRUE (view.isValid());
        ASSERT_TRUE (idleUntil ({&view}, [window]
                                { return showsPicture (window); }));
        EXPECT_FALSE (pluginMessageThreadRuns());

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            auto loaded = false, programChosen = false;
            std::unique_ptr<juce::XmlElement> read;

            // The UI thread waits, as the host's does, without idling.
            std::thread host ([&]
                              {
                                  loaded = instance.loadPatch (*patch);
                                  read = instance.readPatch();
                                  programChosen = instance.restoreState (instance.stateWithProgram (0)); });
            host.join();

            EXPECT_TRUE (loaded);
            EXPECT_TRUE (programChosen);
            ASSERT_NE (read, nullptr);
            EXPECT_TRUE (read->toString().contains ("inst/1/mixLevel"));
            EXPECT_FALSE (pluginMessageThreadRuns()) << "a second thread delivers the plug-in's messages while the view is open";

            // The view goes on painting for the host's UI thread.
            EXPECT_TRUE (idleUntil ({&view}, [window]
                                    { return showsPicture (window); }));
        }

        windows.destroy (window);
    }

    EXPECT_TRUE (pluginMessageThreadRuns());
    EXPECT_TRUE (instance.restoreState (defaultState));
    EXPECT_TRUE (playsA4 (instance));
    instance.deactivate();
}

// pluginval's "Parameter thread safety" and "Background thread state", run
// together: the host's audio thread renders with knob points and notes, a
// thread of the host's reads and sets the state and chooses programs, and
// the UI thread opens, idles and closes two views meanwhile, now idling and
// now waiting. While a view is open the plug-in's own message thread stays
// stopped; the instance plays A4 afterwards.
TEST (Lv2Views, CallsFromEveryThreadWhileViewsOpenAndCloseKeepOneThreadDoingTheMessageWork)
{
    HostWindows windows;
    World world;
    Instance instance (world, Options{48000.0, block});
    ASSERT_TRUE (instance.isValid());
    instance.activate();
    const auto saved = instance.saveState();
    std::atomic<bool> stop{false};
    std::atomic<long> runs{0}, stateCalls{0};

    std::thread audio ([&]
                       {
                           for (int r = 0; ! stop.load(); ++r)
                           {
                               if (r % 50 == 0)
                                   instance.noteOn (0, 60 + r % 24, 90);
                               else if (r % 50 == 25)
                                   instance.noteOff (0, 60 + (r - 25) % 24);

                               instance.setKnob (r % block, r % 8, (float) (r % 100) / 99.0f);
                               instance.run (block);
                               ++runs;
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           } });

    std::thread state ([&]
                       {
                           while (! stop.load())
                           {
                               instance.saveState();
                               instance.restoreState (saved);
                               instance.restoreState (instance.stateWithProgram (0));
                               ++stateCalls;
                               std::this_thread::sleep_for (std::chrono::milliseconds (50));
                           } });

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        // Each window paints as it comes (the second covers the first).
        const auto first = windows.create (1200, 900);
        auto a = std::make_unique<View> (instance, first);
        ASSERT_TRUE (a->isValid());
        EXPECT_TRUE (idleUntil ({a.get()}, [&]
                                { return showsPicture (first); }));
        const auto second = windows.create (1200, 900);
        auto b = std::make_unique<View> (instance, second);
        ASSERT_TRUE (b->isValid());
        EXPECT_TRUE (idleUntil ({a.get(), b.get()}, [&]
                                { return showsPicture (second); }));
        EXPECT_FALSE (pluginMessageThreadRuns());

        // The UI thread is busy elsewhere for a while.
        juce::Thread::sleep (150 + 100 * (round % 3));
        EXPECT_FALSE (pluginMessageThreadRuns());

        (round % 2 == 0 ? a : b).reset();
        idleUntil ({(a != nullptr ? a : b).get()}, []
                   { return true; });
        EXPECT_FALSE (pluginMessageThreadRuns());
        a.reset();
        b.reset();
        windows.destroy (first);
        windows.destroy (second);
    }

    stop.store (true);
    audio.join();
    state.join();

    EXPECT_GT (runs.load(), 0);
    EXPECT_GT (stateCalls.load(), 0);
    EXPECT_TRUE (pluginMessageThreadRuns());

    // Afresh (what the audio thread held ends), the instance plays.
    EXPECT_TRUE (instance.restoreState (saved));
    instance.deactivate();
    instance.activate();
    EXPECT_TRUE (playsA4 (instance));
    instance.deactivate();
}

namespace
{
// The steps of a host with several instances: open view k of instance i
// into its own window, close view k, free instance i.
struct InstanceStep
{
    enum Kind
    {
        open,
        close,
        freeInstance
    } kind;
    int index = 0;
    int instance = 0;
};

InstanceStep openViewOf (int instance, int k) { return {InstanceStep::open, k, instance}; }
InstanceStep closeViewNo (int k) { return {InstanceStep::close, k}; }
InstanceStep freeInstanceNo (int i) { return {InstanceStep::freeInstance, i}; }

struct OpenView
{
    int instance;
    unsigned long window;
    std::unique_ptr<View> view;
};

// Plays an order. Before each view closes, a window of the host's covers
// another open view (of a live instance) and goes: the closing view's round
// trip on the module's connection reads the exposure into Xlib's queue, and
// nothing arrives on the connection after it. The covered view must paint
// again at the host's idle calls all the same.
void playInstancesOrder (const std::vector<InstanceStep>& steps, int numInstances)
{
    HostWindows windows;
    World world;
    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<Instance> (world, Options{48000.0, block}));
        ASSERT_TRUE (instances.back()->isValid());
        instances.back()->activate();
    }

    std::map<int, OpenView> views;

    const auto openViews = [&views]
    {
        std::vector<View*> open;

        for (auto& [k, entry] : views)
            open.push_back (entry.view.get());

        return open;
    };

    for (const auto& step : steps)
    {
        if (step.kind == InstanceStep::open)
        {
            SCOPED_TRACE ("view " + std::to_string (step.index) + " of instance " + std::to_string (step.instance) + " opened");
            ASSERT_NE (instances[(size_t) step.instance], nullptr);
            const auto window = windows.create (1200, 900);
            views[step.index] = {step.instance, window, std::make_unique<View> (*instances[(size_t) step.instance], window)};
            ASSERT_TRUE (views[step.index].view->isValid());
            ASSERT_TRUE (idleUntil (openViews(), [window]
                                    { return showsPicture (window); }))
                << "the view does not paint";
            // The view's first paints done and answered.
            idleUntil (
                openViews(), []
                { return false; },
                300);
        }
        else if (step.kind == InstanceStep::close)
        {
            SCOPED_TRACE ("view " + std::to_string (step.index) + " closed");
            auto found = views.find (step.index);
            ASSERT_NE (found, views.end());
            std::optional<unsigned long> covered;

            for (auto& [k, entry] : views)
                if (k != step.index && instances[(size_t) entry.instance] != nullptr)
                {
                    covered = entry.window;
                    break;
                }

            if (covered.has_value())
            {
                // On top of the host's other windows first, which overlap it.
                windows.raise (*covered);
                ASSERT_TRUE (idleUntil (openViews(), [&covered]
                                        { return showsPicture (*covered); }));
                windows.coverAndUncover (*covered);
                ASSERT_FALSE (showsPicture (*covered));
            }

            const auto window = found->second.window;
            views.erase (found);

            if (covered.has_value())
                EXPECT_TRUE (idleUntil (
                    openViews(), [&covered]
                    { return showsPicture (*covered); },
                    10000))
                    << "an exposure the closing view's round trip read ahead waits in Xlib's queue";

            windows.destroy (window);
            idleUntil (openViews(), []
                       { return true; });
        }
        else
        {
            auto& instance = instances[(size_t) step.index];
            ASSERT_NE (instance, nullptr);
            instance->deactivate();
            instance.reset();
            idleUntil (openViews(), []
                       { return true; });
        }
    }

    ASSERT_TRUE (views.empty());

    for (auto& instance : instances)
        if (instance != nullptr)
        {
            EXPECT_TRUE (playsA4 (*instance));
            instance->deactivate();
        }
}
} // namespace

// Views of two and three instances in one host (one module, one connection
// of the framework's), opened and closed in the orders hosts use, with
// instances freed before, between and after: every view still open handles
// the window events another view's closing read ahead, and the library
// unloads afterwards leaving no descriptor or thread of its own (nothing of
// the module's stays with Xlib or the loop). Run under Valgrind's memory
// check too (CTest Lv2ViewsUnderValgrind).
TEST (Lv2Views, ViewsOfSeveralInstancesHandleEventsReadAheadInAnyOrderAndTheLibraryUnloads)
{
    struct Order
    {
        const char* what;
        int numInstances;
        std::vector<InstanceStep> steps;
    };

    const Order orders[] = {
        {"two instances, the first's view closed first", 2, {openViewOf (0, 0), openViewOf (1, 1), closeViewNo (0), closeViewNo (1), freeInstanceNo (0), freeInstanceNo (1)}},
        {"two instances, the second's view closed first", 2, {openViewOf (0, 0), openViewOf (1, 1), closeViewNo (1), closeViewNo (0), freeInstanceNo (1), freeInstanceNo (0)}},
        {"two instances, one freed before the other's view closes", 2, {openViewOf (0, 0), openViewOf (1, 1), closeViewNo (0), freeInstanceNo (0), closeViewNo (1)}},
        {"two views of one instance beside another's", 2, {openViewOf (0, 0), openViewOf (1, 1), openViewOf (0, 2), closeViewNo (0), closeViewNo (1), closeViewNo (2)}},
        {"three instances, the middle view closed first", 3, {openViewOf (0, 0), openViewOf (1, 1), openViewOf (2, 2), closeViewNo (1), closeViewNo (2), closeViewNo (0), freeInstanceNo (2), freeInstanceNo (0)}},
        {"three instances, one freed while its view is open", 3, {openViewOf (0, 0), openViewOf (1, 1), openViewOf (2, 2), closeViewNo (2), freeInstanceNo (0), closeViewNo (1), closeViewNo (0)}},
        {"three instances, a view opened after another's closed", 3, {openViewOf (0, 0), openViewOf (1, 1), closeViewNo (0), openViewOf (2, 2), closeViewNo (1), closeViewNo (2)}},
    };

    HostWindows::watchErrors();
    HostWindows::clearErrors();
    // The host's own connection stays: an X server that loses its last
    // client resets.
    HostWindows host;
    // Counted once the library has been loaded and unloaded once (the host's
    // own libraries keep what they open on first use).
    std::optional<int> baselineFiles, baselineThreads;

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.what);
        playInstancesOrder (order.steps, order.numInstances);
        EXPECT_FALSE (libraryLoaded()) << "the library stays loaded";

        if (! baselineFiles.has_value())
        {
            baselineFiles = ProcessResources::countOpenFiles();
            baselineThreads = ProcessResources::countThreads();
            continue;
        }

        EXPECT_LE (ProcessResources::countOpenFiles(), *baselineFiles) << "the unloaded library left a descriptor open";
        EXPECT_LE (ProcessResources::countThreads(), *baselineThreads);
    }

    EXPECT_EQ (HostWindows::numErrors(), 0) << "the host's X error handler was called";
}
