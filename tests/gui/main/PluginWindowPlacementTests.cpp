// Plug-in and built-in windows on the screens of laptops and desktops: each
// window opens wholly on the screen that holds the main window, its title
// bar and close button on it, as near to where it was asked to be as that
// allows, and an editor larger than the screen shows in a view that scrolls
// to its every part.
#include "builtins/EveryBuiltin.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PluginWindow.h"
#include "gui/main/ProgramRoot.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A plug-in whose own editor has a fixed size, as hosted plug-ins' editors
// often have.
class FixedEditorPlugin final : public StubProcessor
{
public:
    FixedEditorPlugin (int w, int h, bool canResize)
        : width (w)
        , height (h)
        , resizable (canResize)
    {
    }

    const juce::String getName() const override { return "Fixed Editor"; }
    bool hasEditor() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*this);
        editor->setResizable (resizable, false);
        editor->setSize (width, height);
        return editor;
    }

private:
    const int width, height;
    const bool resizable;
};

struct Screen
{
    const char* name;
    juce::Rectangle<int> area;
};

// Where a window with the system's title bar may lie on a screen area: the
// window manager's frame takes 40 pixels above it and 8 on each other side.
juce::Rectangle<int> insideFrame (juce::Rectangle<int> area)
{
    return {area.getX() + 8, area.getY() + 40, area.getWidth() - 16, area.getHeight() - 48};
}

// Usable areas as desktops leave them: a panel along the top, and a second
// screen to the right of the one the windows were asked to open on.
const Screen screens[] = {
    {"1024 x 768", {0, 27, 1024, 741}},
    {"1366 x 768", {0, 27, 1366, 741}},
    {"1600 x 1000", {0, 27, 1600, 973}},
    {"1366 x 768 right of another", {1920, 0, 1366, 768}},
};

// Where the main editor asks a new window to be: its own top-left corner
// plus (200, 200), here near the bottom right of the first screen.
const juce::Point<int> asked{900, 600};

// The window lies on the screen with its title bar and close button, and
// its editor is either shown whole or scrolls to every part of it.
void expectReachable (const PluginWindow& window, juce::Rectangle<int> area, const juce::String& what)
{
    SCOPED_TRACE (what.toStdString());
    EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " on " << area.toString();

    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    const auto closeBounds = close->getBounds() + window.getPosition();
    EXPECT_FALSE (closeBounds.isEmpty());
    EXPECT_TRUE (area.contains (closeBounds)) << closeBounds.toString();

    // The content, scrolled or not, lies wholly inside the window, whose
    // frame the screen holds: none of it hangs below the screen's edge.
    auto* content = window.getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (window.getLocalBounds().contains (content->getBounds())) << content->getBounds().toString() << " in " << window.getLocalBounds().toString();

    auto* editor = window.getEditor();
    ASSERT_NE (editor, nullptr);

    if (auto* scroller = window.getScroller())
    {
        EXPECT_EQ (scroller->getViewedComponent(), editor);
        EXPECT_TRUE (editor->getWidth() > scroller->getMaximumVisibleWidth() || editor->getHeight() > scroller->getMaximumVisibleHeight());
        // Scrolled to the far corner, the editor's last pixel shows.
        scroller->setViewPosition (editor->getWidth(), editor->getHeight());
        EXPECT_EQ (scroller->getViewPositionX() + scroller->getMaximumVisibleWidth(), editor->getWidth());
        EXPECT_EQ (scroller->getViewPositionY() + scroller->getMaximumVisibleHeight(), editor->getHeight());
    }
    else
    {
        EXPECT_EQ (window.getContentComponent(), editor);
        EXPECT_GE (window.getWidth(), editor->getWidth());
        EXPECT_GE (window.getHeight(), editor->getHeight());
    }
}

class PluginWindowPlacementTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};

    // Opens a window for the plug-in on each screen and checks it; returns
    // how many windows showed. A plug-in with nothing to show (no editor of
    // its own and no parameter for a generic one) opens none.
    int checkOnEveryScreen (juce::AudioProcessor& plugin, const juce::String& name, bool followsScale)
    {
        const auto hasSomethingToShow = plugin.hasEditor() || ! plugin.getParameters().isEmpty();
        auto shown = 0;

        for (const auto& screen : screens)
        {
            PluginWindow window (root.getEditorResources(), plugin, "INST 1 | " + name, asked.x, asked.y, false, false, followsScale, screen.area);
            EXPECT_EQ (window.isVisible(), hasSomethingToShow) << name << " on " << screen.name;

            if (! window.isVisible())
                continue;

            expectReachable (window, screen.area, name + " on " + screen.name);
            largest = juce::jmax (largest, window.getEditor()->getWidth() * window.getEditor()->getHeight());
            ++shown;
        }

        return shown;
    }

    int largest = 0;
};
} // namespace

// Every built-in's editor, the nested Plexa instrument's (the largest) and
// fixed and resizable editors of hosted plug-ins larger than every screen.
TEST_F (PluginWindowPlacementTest, EveryEditorsWindowIsWhollyOnEveryScreen)
{
    constexpr auto numScreens = (int) std::size (screens);
    auto builtinsShown = 0;
    forEachBuiltin ([&] (const auto& entry, auto& plugin)
                    { builtinsShown += checkOnEveryScreen (plugin, entry.name, true); });
    EXPECT_GT (builtinsShown, 0);

    PlexaProcessor nested (root, PlexaProcessor::Mode::embedded);
    EXPECT_EQ (checkOnEveryScreen (nested, "Plexa", true), numScreens);
    EXPECT_GT (largest, 1024 * 741) << "no editor was larger than the smallest screen";

    // Hosted editors larger than every screen both ways, taller than every
    // screen only, and wider only.
    struct Size
    {
        int width, height;
    };

    for (const auto size : {Size{1900, 1200}, Size{400, 1200}, Size{1900, 300}})
    {
        for (const auto resizable : {false, true})
        {
            const auto name = juce::String (resizable ? "resizable" : "fixed") + " hosted editor of " + juce::String (size.width) + " x " + juce::String (size.height);
            FixedEditorPlugin hosted (size.width, size.height, resizable);
            EXPECT_EQ (checkOnEveryScreen (hosted, name, false), numScreens) << name;
        }
    }
}

// A window that fits stays where it was asked to be; one that would reach
// past the screen's edge moves only as far as keeps it on; one the user had
// put partly off the screen comes back onto it when it opens again.
TEST_F (PluginWindowPlacementTest, AWindowMovesOnlyAsFarAsKeepsItOnTheScreen)
{
    const juce::Rectangle<int> area{0, 27, 1366, 741};
    FixedEditorPlugin small (300, 200, false);

    {
        PluginWindow window (root.getEditorResources(), small, "small", 200, 100, false, false, false, area);
        EXPECT_EQ (window.getPosition(), juce::Point<int> (200, 100));
        EXPECT_EQ (window.getScroller(), nullptr);
    }

    {
        PluginWindow window (root.getEditorResources(), small, "small", 1300, 700, false, false, false, area);
        EXPECT_EQ (window.getRight(), area.getRight());
        EXPECT_EQ (window.getBottom(), area.getBottom());
        expectReachable (window, area, "near the corner");
    }

    {
        PluginWindow window (root.getEditorResources(), small, "small", -150, -40, false, false, false, area);
        EXPECT_EQ (window.getPosition(), area.getPosition());
    }

    // With the system's title bar the window keeps clear of the frame the
    // window manager draws around it.
    {
        PluginWindow window (root.getEditorResources(), small, "small", 1300, 700, true, false, false, area);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (1366 - 8 - 300, 27 + 741 - 8 - 200, 300, 200));
    }

    {
        PluginWindow window (root.getEditorResources(), small, "small", -150, -40, true, false, false, area);
        EXPECT_EQ (window.getPosition(), juce::Point<int> (8, 27 + 40));
    }

    // An editor that grows past the screen while shown: the window stays on
    // it and the editor scrolls.
    FixedEditorPlugin growing (600, 400, true);
    PluginWindow window (root.getEditorResources(), growing, "growing", 500, 300, false, false, false, area);
    ASSERT_EQ (window.getScroller(), nullptr);
    window.getEditor()->setSize (1500, 900);
    expectReachable (window, area, "grown");
    EXPECT_NE (window.getScroller(), nullptr);

    window.getEditor()->setSize (500, 300);
    EXPECT_EQ (window.getScroller(), nullptr);
    expectReachable (window, area, "shrunk again");
}

// Where a window of a size asked at a place goes in an area: no larger than
// the area either way, moved as little as keeps it inside.
TEST (WindowPlacement, AWindowIsClippedToTheAreaAndMovedAsLittleAsKeepsItInside)
{
    struct Row
    {
        const char* what;
        juce::Point<int> position, size;
        juce::Rectangle<int> expected;
    };

    const juce::Rectangle<int> area{100, 27, 1366, 741};

    const Row rows[] = {
        {"fits where asked", {200, 100}, {300, 200}, {200, 100, 300, 200}},
        {"past the right and bottom edges", {1300, 700}, {300, 200}, {1166, 568, 300, 200}},
        {"before the left and top edges", {-50, 0}, {300, 200}, {100, 27, 300, 200}},
        {"taller than the area", {200, 100}, {300, 900}, {200, 27, 300, 741}},
        {"wider than the area", {200, 100}, {1500, 200}, {100, 100, 1366, 200}},
        {"larger both ways", {500, 500}, {1900, 1200}, {100, 27, 1366, 741}},
        {"exactly the area", {100, 27}, {1366, 741}, {100, 27, 1366, 741}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (WindowPlacement::fitInside (row.position, row.size, area), row.expected) << row.what;
}

// The room a window with the system's title bar has on a screen: 40 pixels
// of frame above it, 8 on each other side.
TEST (WindowPlacement, TheRoomInsideAFrameLeavesFortyPixelsAboveAndEightOnEachOtherSide)
{
    struct Row
    {
        juce::Rectangle<int> area, expected;
    };

    const Row rows[] = {
        {{0, 27, 1024, 741}, {8, 67, 1008, 693}},
        {{1920, 0, 1366, 768}, {1928, 40, 1350, 720}},
        {{0, 0, 1600, 1000}, {8, 40, 1584, 952}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (WindowPlacement::roomInsideFrame (row.area), row.expected) << row.area.toString();
}

// A dialog whose content is larger than its screen (the patch database's
// table, say) opens wholly on the screen that holds it, with or without the
// system's title bar (room left for the window manager's frame), however
// near the screen's corner it was asked to be; its content follows its size.
TEST (DialogPlacement, ADialogLargerThanItsScreenOpensWhollyOnIt)
{
    TestEditorResources resources;
    const auto area = WindowPlacement::usableScreenArea (juce::Point<int> (10, 10));
    ASSERT_FALSE (area.isEmpty());

    for (const auto nativeTitleBar : {false, true})
    {
        SCOPED_TRACE (nativeTitleBar ? "the system's title bar" : "the framework's title bar");
        auto* content = new juce::Component();
        content->setSize (area.getWidth() + 700, area.getHeight() + 500);

        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (content);
        options.dialogTitle = "Larger than its screen";
        options.useNativeTitleBar = nativeTitleBar;
        options.resizable = true;
        auto* dialog = WindowPlacement::launchOnScreen (resources, options);
        ASSERT_NE (dialog, nullptr);

        const auto room = nativeTitleBar ? insideFrame (area) : area;
        EXPECT_TRUE (room.contains (dialog->getBounds())) << dialog->getBounds().toString() << " on " << room.toString();
        EXPECT_TRUE (dialog->getLocalBounds().contains (dialog->getLocalArea (content, content->getLocalBounds())))
            << "the content is larger than its window";
        delete dialog;
        pumpMessages();
    }
}
