// Several instances of the built Plexa.vst3 in one host process, as a VST 3
// host on Linux holds them: each with its editor attached to an X window of
// the host's, all editors served by the host's one run loop, a render thread
// rendering every instance meanwhile. The host takes them down in every
// order, destroying its window before telling the view, or after, as hosts
// differ there. An editor whose window a window of the host's covered and
// uncovered paints again although another view's removal read the exposure
// ahead, in its module's round trip on the connection. Run under
// AddressSanitizer too (scripts/sanitize.sh), where a memory fault in any of
// it ends the run.
#include "ProcessResources.h"
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"
#include "XErrors.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>

using namespace RawVst3;

namespace
{
std::string describe (const std::vector<int>& order, bool windowFirst)
{
    std::string text = windowFirst ? "window destroyed, then view removed; order" : "view removed, then window destroyed; order";

    for (auto i : order)
        text += " " + std::to_string (i);

    return text;
}

// Serves the loop until the window shows a picture (false when it does not
// within the guard).
bool pumpUntilPainted (RunLoop& runLoop, unsigned long window, int guardMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (guardMs);

    while (! showsPicture (window))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        runLoop.pump (30);
    }

    return true;
}

// Opens numInstances editors, then takes instance after instance down in
// order: its view removed and its window destroyed (in the order
// windowFirst says), the view released, the instance taken from the render
// thread and deleted.
void takeDown (Module& module, HostWindows& windows, int numInstances, const std::vector<int>& order, bool windowFirst)
{
    SCOPED_TRACE (describe (order, windowFirst));
    RunLoop runLoop;
    std::vector<std::unique_ptr<Instance>> instances;
    // Declared after the instances: it stops before any is deleted.
    RenderThread renderThread;
    std::vector<unsigned long> parents;

    // The host's X error handler, installed before any view is attached as
    // a host's toolkit installs its own: it counts the errors that reach it
    // (Xlib's own handler would end the process).
    HostWindows::watchErrors();

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<Instance> (*module.factory, runLoop));
        ASSERT_TRUE (instances.back()->isValid());
        renderThread.add (*instances.back());
        parents.push_back (windows.create (1260, 690));
        ASSERT_NE (parents.back(), 0u);
        ASSERT_TRUE (instances.back()->openEditor (parents.back()));
        runLoop.pump (100);
    }

    runLoop.pump (200);
    ASSERT_GT (runLoop.numEventHandlers(), 0) << "the editors are not served by the host's run loop";

    HostWindows::clearErrors();
    auto open = numInstances;

    for (auto k : order)
    {
        auto& instance = *instances[(size_t) k];

        if (windowFirst)
        {
            windows.destroy (parents[(size_t) k]);
            runLoop.pump (50);
            instance.removeEditor();
        }
        else
        {
            instance.removeEditor();
            runLoop.pump (20);
            windows.destroy (parents[(size_t) k]);
        }

        instance.releaseEditor();
        --open;
        runLoop.pump (100);

        // The editors still open go on receiving their events.
        if (open > 0)
            EXPECT_GT (runLoop.numEventHandlers(), 0) << "after instance " << k << " the other editors no longer get their events";

        renderThread.remove (instance);
        instances[(size_t) k].reset();
        runLoop.pump (50);
    }

    EXPECT_EQ (runLoop.numEventHandlers(), 0) << "a handler of an editor that is gone is still registered";
    EXPECT_EQ (runLoop.numTimers(), 0) << "a timer of an editor that is gone is still registered";
    EXPECT_GT (renderThread.blocksRendered(), 0);

    // Nothing the module did reached the host's X error handler (the
    // framework's own window goes with the host's when the host destroys
    // that first).
    EXPECT_EQ (HostWindows::numErrors(), 0) << "the host's X error handler was called";
}

void takeDownInEveryOrder (int numInstances)
{
    ScopedTestFolders folders (ScopedTestFolders::laterStart);
    Module module;
    ASSERT_NE (module.factory, nullptr);
    HostWindows windows;

    std::vector<int> order ((size_t) numInstances);
    std::iota (order.begin(), order.end(), 0);

    do
    {
        for (const auto windowFirst : {true, false})
        {
            takeDown (module, windows, numInstances, order, windowFirst);

            if (testing::Test::HasFatalFailure())
                return;
        }
    } while (std::next_permutation (order.begin(), order.end()));
}
} // namespace

TEST (Vst3Instances, TwoEditorsInOneHostAreTakenDownInEveryOrder)
{
    takeDownInEveryOrder (2);
}

TEST (Vst3Instances, ThreeEditorsInOneHostAreTakenDownInEveryOrder)
{
    takeDownInEveryOrder (3);
}

// Two and three editors, each removed in turn while another one is exposed
// just before: the removal's round trip on the module's connection reads the
// exposure into Xlib's queue, and with the instances silent nothing arrives
// on the connection after it. The exposed editor paints again all the same,
// and the module leaves nothing on the host's loop.
TEST (Vst3Instances, AnExposureAnotherViewsRemovalReadsAheadReachesItsEditor)
{
    ScopedTestFolders folders (ScopedTestFolders::laterStart);
    // Kept open throughout: an X server that loses its last client resets.
    HostWindows windows;
    // Counted once the module has been loaded and unloaded once (the host's
    // own libraries keep what they open on first use).
    std::optional<int> baselineFiles;

    for (const auto numInstances : {2, 3})
    {
        for (int removed = 0; removed < numInstances; ++removed)
        {
            SCOPED_TRACE (std::to_string (numInstances) + " editors, editor " + std::to_string (removed) + " removed");

            {
                Module module;
                ASSERT_NE (module.factory, nullptr);
                RunLoop runLoop;
                std::vector<std::unique_ptr<Instance>> instances;
                std::vector<unsigned long> parents;

                for (int i = 0; i < numInstances; ++i)
                {
                    instances.push_back (std::make_unique<Instance> (*module.factory, runLoop));
                    ASSERT_TRUE (instances.back()->isValid());
                    parents.push_back (windows.create (1260, 690));
                    ASSERT_TRUE (instances.back()->openEditor (parents.back()));
                    ASSERT_TRUE (pumpUntilPainted (runLoop, parents.back()));
                }

                // On top of the host's other windows, which overlap it, and
                // settled.
                const auto covered = parents[(size_t) (removed == 0 ? 1 : 0)];
                windows.raise (covered);
                ASSERT_TRUE (pumpUntilPainted (runLoop, covered));
                runLoop.pump (300);

                windows.coverAndUncover (covered);
                ASSERT_FALSE (showsPicture (covered));
                instances[(size_t) removed]->removeEditor();
                EXPECT_TRUE (pumpUntilPainted (runLoop, covered))
                    << "an exposure the removal's round trip read ahead waits in Xlib's queue";

                instances[(size_t) removed]->releaseEditor();

                for (int i = 0; i < numInstances; ++i)
                {
                    if (i != removed)
                    {
                        instances[(size_t) i]->removeEditor();
                        instances[(size_t) i]->releaseEditor();
                    }

                    windows.destroy (parents[(size_t) i]);
                }

                runLoop.pump (50);
                instances.clear();
                EXPECT_TRUE (runLoop.isEmpty());
            }

            if (! baselineFiles.has_value())
                baselineFiles = ProcessResources::countOpenFiles();
            else
                EXPECT_LE (ProcessResources::countOpenFiles(), *baselineFiles) << "the unloaded module left a descriptor open";
        }
    }
}
