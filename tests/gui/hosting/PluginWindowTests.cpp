// The plug-in window: which editor it shows, its limits and scale, and how
// it publishes the parameter a person touched last and its closing.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "gui/builtins/MyGenericEditor.h"
#include "gui/main/PluginWindow.h"
#include "hosting/Lv2PluginFormat.h"
#include "platform/EmbeddingPosts.h"
#include "platform/XEventWake.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>
#include <thread>

namespace
{
// A plug-in with a number of parameters and, optionally, an editor of its
// own that cannot be resized.
class WindowTestPlugin final : public StubProcessor
{
public:
    WindowTestPlugin (const juce::String& pluginName, int numParameters, bool withEditor)
        : name (pluginName)
        , ownEditor (withEditor)
    {
        for (int i = 0; i < numParameters; ++i)
            addParameter (new juce::AudioParameterFloat (juce::ParameterID ("p" + juce::String (i), 1), "P" + juce::String (i), 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return name; }
    bool hasEditor() const override { return ownEditor; }
    juce::AudioProcessorEditor* createEditor() override
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*this);
        editor->setResizable (false, false);
        return editor;
    }

private:
    juce::String name;
    bool ownEditor;
};

struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

// With the program's hook for X events that a round trip reads ahead: the
// framework's own round trips (a window's size or frame asked for as the
// embeddings configure their windows) would otherwise leave a configure
// event in Xlib's queue with nothing to wake the loop for it.
class PluginWindowTest : public HostingGuiTest
{
protected:
    PluginWindowTest() { XEventWake::install(); }
};
} // namespace

TEST_F (PluginWindowTest, ShowsTheRightEditor)
{
    struct Case
    {
        const char* name;
        int parameters;
        bool ownEditor;
        bool visible, generic, resizable;
    };

    const Case cases[] = {
        {"Own Editor", 2, true, true, false, false},
        {"Reason Rack Plugin", 2, true, true, false, true},
        {"Parameters Only", 2, false, true, true, true},
        {"Nothing", 0, false, false, false, false},
    };

    for (auto& c : cases)
    {
        WindowTestPlugin plugin (c.name, c.parameters, c.ownEditor);
        PluginWindow window (resources(), plugin, "INST 1 | Test", 150, 160, false, true, c.generic);

        EXPECT_EQ (window.isVisible(), c.visible) << c.name;
        EXPECT_EQ (dynamic_cast<MyGenericEditor*> (window.getEditor()) != nullptr, c.generic) << c.name;
        EXPECT_EQ (window.holdsPluginEditor(), c.visible) << c.name;

        if (! c.visible)
            continue;

        EXPECT_EQ (window.getName(), "INST 1 | Test");
        EXPECT_EQ (window.isResizable(), c.resizable) << c.name;
        EXPECT_TRUE (window.isAlwaysOnTop());
        EXPECT_EQ (window.getPosition(), juce::Point<int> (150, 160));
        EXPECT_EQ (window.getBackgroundColour(), juce::Colour (PluginWindow::backgroundColour));

        // Never resized below 64 x 64.
        auto* limits = window.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 64);
        EXPECT_EQ (limits->getMinimumHeight(), 64);
        window.setBoundsConstrained ({150, 160, 10, 10});
        EXPECT_GE (window.getWidth(), 64);
        EXPECT_GE (window.getHeight(), 64);
    }

    // A hosted editor stays at scale 1 whatever the program's scale.
    WindowTestPlugin plugin ("Scaled", 1, true);
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    PluginWindow fixed (resources(), plugin, "Fixed", 0, 0, false, false, false);
    EXPECT_EQ (fixed.getDesktopScaleFactor(), 1.0f);
    WindowTestPlugin builtin ("Follows", 1, false);
    PluginWindow follows (resources(), builtin, "Follows", 0, 0, false, false, true);
    EXPECT_EQ (follows.getDesktopScaleFactor(), 1.5f);
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

TEST_F (PluginWindowTest, PublishesTheLastTouchedParameterAndItsClosing)
{
    WindowTestPlugin plugin ("Knobs", 8, false);
    PluginWindow window (resources(), plugin, "Knobs", 100, 100, false, false, true);
    ChangeCounter counter;
    window.addChangeListener (&counter);

    int index = 99;
    EXPECT_TRUE (window.getLastTouchedParameter (index));
    EXPECT_EQ (index, -1);

    // Two touches from another thread within one tick: only the last one
    // is published, with one change message.
    std::thread other ([&]
                       {
                           plugin.getParameters()[3]->setValueNotifyingHost (0.1f);
                           plugin.getParameters()[7]->setValueNotifyingHost (0.9f); });
    other.join();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return counter.changes > 0; },
                                      10000));
    // No second one: not once the window's tick has come twice more (a
    // timer of its interval started now has fired twice) and what it sent
    // has been delivered.
    ASSERT_TRUE (waitForTimerPeriods (PluginWindow::timerIntervalMs, 2));
    pumpMessages();
    EXPECT_EQ (counter.changes, 1);
    EXPECT_TRUE (window.getLastTouchedParameter (index));
    EXPECT_EQ (index, 7);

    // Closing: the editor goes, one change message says so, and the touch
    // published before is not offered any more.
    window.closeButtonPressed();
    pumpMessages();
    EXPECT_EQ (counter.changes, 2);
    EXPECT_FALSE (window.holdsPluginEditor());
    EXPECT_FALSE (window.getLastTouchedParameter (index));
    window.removeChangeListener (&counter);
}

// LV2 plug-ins with X11 views of their own, shown through the framework's
// LV2 hosting in the plug-in window: Plexa.lv2 itself, whose view appears at
// its editor's smallest size and then takes the size of its settings, and
// Debian's plug-ins. A view paints its window when, once everything on the
// screen there has been covered and uncovered, a person sees at least a
// share of the editor painted again in colours other than the black and
// grey the framework's embedding paints around it; Plexa.lv2's view paints
// its whole editor.
class Lv2OwnViewTest : public PluginWindowTest
{
protected:
    struct Case
    {
        const char* what;
        juce::File folder; // of bundles
        const char* uri;
        double share; // of the editor that the view paints
        std::string missing;
    };

    static std::vector<Case> cases()
    {
        const juce::File plexaBundle (PLEXA_LV2_BUNDLE);
        const auto views = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2-views");
        return {
            {"the test view of one size", views, "urn:plexa:test:fixed-view", 0.95, ""},
            {"the test view that grows once it is shown", views, "urn:plexa:test:growing-view", 0.95, ""},
            {"Plexa.lv2", plexaBundle.getParentDirectory(), "https://www.corvantis.com/plugins/Plexa", 0.95, plexaBundle.isDirectory() ? "" : "Plexa.lv2 is not built"},
            {"LSP's compressor", SystemPlugins::fileOf (SystemPlugins::lspCompressorStereoLv2).getParentDirectory(), SystemPlugins::lspCompressorStereoLv2.uri, 0.25, SystemPlugins::missing ({SystemPlugins::lspCompressorStereoLv2})},
        };
    }

    // The cases whose plug-ins are here; the others are named on the output.
    static std::vector<Case> presentCases()
    {
        std::vector<Case> present;

        for (auto& c : cases())
        {
            if (c.missing.empty())
                present.push_back (c);
            else
                std::cout << c.what << ": " << c.missing << std::endl;
        }

        return present;
    }

    static std::unique_ptr<juce::AudioPluginInstance> make (const Case& c)
    {
        const ScopedEnvironmentVariable path ("LV2_PATH", c.folder.getFullPathName());
        Lv2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, c.uri);
        EXPECT_FALSE (found.isEmpty());
        juce::String error;
        auto plugin = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin != nullptr)
            plugin->prepareToPlay (48000.0, 512);

        return plugin;
    }

    static constexpr juce::uint32 cover = 0xffff00ff;

    static double painted (juce::Component& view) { return shareOfScreenPainted (view, {0xff000000, 0xffd3d3d3, cover}); }

    // Covers the view on the screen and waits until it shows painted again.
    static void expectPainted (juce::Component& view, double share)
    {
        coverOnScreen (view, cover);
        EXPECT_TRUE (runMessageLoopUntil ([&view, share]
                                          { return painted (view) >= share; },
                                          20000))
            << "the view paints " << painted (view) << " of the editor, " << view.getWidth() << " x " << view.getHeight();
    }

    // Opens the plug-in's own editor in a plug-in window, expects it painted
    // and closes the window by its close button, as a person closes it.
    void openPaintedAndClose (juce::AudioPluginInstance& plugin, double share)
    {
        PluginWindow window (resources(), plugin, "LV2", 100, 100, false, false, false);
        auto* view = window.getEditor();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (dynamic_cast<MyGenericEditor*> (view), nullptr) << "the plug-in's own editor";
        EXPECT_EQ (plugin.getActiveEditor(), view);
        expectPainted (*view, share);

        auto* close = window.getCloseButton();
        ASSERT_NE (close, nullptr);
        MouseDriver driver (window, MouseDriver::WhereItIs{});
        driver.click (window.getLocalPoint (close, close->getLocalBounds().getCentre()));
        pumpMessages();
        EXPECT_FALSE (window.holdsPluginEditor());
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
    }
};

// Opened and closed by its close button twenty times. The framework's
// embedding once stayed 1 x 1 pixel, the view clipped to nothing; then
// Plexa.lv2's at its first size, the rest of its editor black.
TEST_F (Lv2OwnViewTest, PaintsItsWindowEveryTimeItIsOpened)
{
    for (const auto& c : presentCases())
    {
        SCOPED_TRACE (c.what);
        auto plugin = make (c);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->hasEditor());

        for (int open = 0; open < 20; ++open)
        {
            SCOPED_TRACE ("opening " + juce::String (open + 1));
            openPaintedAndClose (*plugin, c.share);
        }
    }
}

// The framework makes the plug-in's instance anew when the host prepares it
// at another sample rate: a window opened after each such preparation shows
// the new instance's view, painted.
TEST_F (Lv2OwnViewTest, PaintsItsWindowWhenOpenedAfterTheInstanceWasMadeAgain)
{
    for (const auto& c : presentCases())
    {
        SCOPED_TRACE (c.what);
        auto plugin = make (c);
        ASSERT_NE (plugin, nullptr);

        for (const auto rate : {44100.0, 96000.0, 48000.0})
        {
            SCOPED_TRACE ("prepared at " + juce::String (rate));
            plugin->releaseResources();
            plugin->prepareToPlay (rate, 512);
            openPaintedAndClose (*plugin, c.share);
        }
    }
}

// The framework makes the instance and its view anew on every preparation,
// at another rate or the same one, deleting the view inside the open
// editor; its embedding posts work for the view whenever the view's window
// is configured, which a preparation right after it once found deleted
// (run on a freed object). Here the preparations come one after another,
// each after a few turns of the message loop (from one to four), so they
// fall at every point of the work on the view before: the window stays
// open, shows the newest view painted, and nothing runs on a deleted view.
TEST_F (Lv2OwnViewTest, PaintsItsWindowWhenMadeAgainWhileTheWindowIsOpen)
{
    constexpr int preparationsPerRate = 16;

    for (const auto& c : presentCases())
    {
        SCOPED_TRACE (c.what);
        auto plugin = make (c);
        ASSERT_NE (plugin, nullptr);
        PluginWindow window (resources(), *plugin, "LV2", 100, 100, false, false, false);
        auto* view = window.getEditor();
        ASSERT_NE (view, nullptr);
        expectPainted (*view, c.share);

        for (const auto rate : {44100.0, 96000.0, 48000.0, 48000.0})
        {
            SCOPED_TRACE ("prepared at " + juce::String (rate));

            for (int i = 0; i < preparationsPerRate; ++i)
            {
                plugin->releaseResources();
                plugin->prepareToPlay (rate, 512);

                for (int turn = 0; turn <= i % 4; ++turn)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }

            EXPECT_EQ (window.getEditor(), view);
            EXPECT_EQ (plugin->getActiveEditor(), view);
            expectPainted (*view, c.share);
        }

        window.closeButtonPressed();
        pumpMessages();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
}

// The window deleted while it is open, as removing the plug-in or its layer
// or loading another patch deletes it, at every point of the embedding's
// work on the view (after one to four turns of the message loop), many
// times over: the plug-in's editor goes with the window, and nothing the
// embedding posted runs on the deleted view.
TEST_F (Lv2OwnViewTest, AWindowDeletedWhileItsViewIsAtWorkLeavesNothingBehind)
{
    for (const auto& c : presentCases())
    {
        SCOPED_TRACE (c.what);
        auto plugin = make (c);
        ASSERT_NE (plugin, nullptr);

        for (int i = 0; i < 24; ++i)
        {
            auto window = std::make_unique<PluginWindow> (resources(), *plugin, "LV2", 100, 100, false, false, false);
            ASSERT_NE (window->getEditor(), nullptr);

            for (int turn = 0; turn <= i % 4; ++turn)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            window.reset();
            EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        }

        pumpMessages();
        openPaintedAndClose (*plugin, c.share);
    }
}

// The framework's X11 embedding of a window it does not resize itself posts
// work for itself whenever that window is configured (the work gives the
// window the embedding's size again): the window of an LV2 view (the
// program's own, an embedding on the desktop that holds the plug-in's
// window) and a VST3 plug-in's own editor window (another client's). The
// embedding is deleted (as a preparation or a closing editor deletes it) at
// every point of that work, many times over: what was posted for a deleted
// embedding is dropped, and one in another window goes on as before.
TEST_F (PluginWindowTest, WorkTheEmbeddingPostedForAViewRunsOnlyWhileTheViewLives)
{
    struct View
    {
        virtual ~View() = default;
        virtual juce::XEmbedComponent& embedding() = 0;
        virtual void configure (int width, int height) = 0;
        virtual juce::Point<int> embeddedSize() = 0;
    };

    // As the framework's LV2 hosting embeds a view.
    struct Lv2View final : View
    {
        struct Inner : juce::XEmbedComponent
        {
            Inner()
                : juce::XEmbedComponent (true, true)
            {
                setOpaque (true);
                addToDesktop (0);
            }
        };

        Inner inner;
        juce::XEmbedComponent outer{(unsigned long) inner.getPeer()->getNativeHandle(), true, false};

        juce::XEmbedComponent& embedding() override { return outer; }
        void configure (int width, int height) override { inner.setSize (width, height); }
        juce::Point<int> embeddedSize() override { return nativeWindowSize (inner); }
    };

    // As the framework's VST3 hosting embeds an editor's window.
    struct ForeignView final : View
    {
        ForeignWindow window{50, 50};
        juce::XEmbedComponent outer{window.getId(), true, false};

        juce::XEmbedComponent& embedding() override { return outer; }
        void configure (int width, int height) override { window.setSize (width, height); }
        juce::Point<int> embeddedSize() override { return window.getSize(); }
    };

    struct Editor : juce::Component
    {
        explicit Editor (int x)
        {
            setOpaque (true);
            setBounds (x, 100, 200, 150);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }

        std::unique_ptr<View> show (std::unique_ptr<View> view)
        {
            addAndMakeVisible (view->embedding());
            view->embedding().setBounds (getLocalBounds().reduced (10));
            return view;
        }
    };

    const std::vector<std::pair<const char*, std::function<std::unique_ptr<View>()>>> kinds{
        {"an LV2 view", []
         { return std::make_unique<Lv2View>(); }},
        {"another client's window", []
         { return std::make_unique<ForeignView>(); }},
    };

    for (const auto& [what, make] : kinds)
    {
        SCOPED_TRACE (what);
        Editor editor (100), otherEditor (400);
        auto lasting = otherEditor.show (make());
        auto view = editor.show (make());
        pumpMessages();
        const auto droppedBefore = EmbeddingPosts::getNumDropped();

        // Until work posted for a deleted embedding was dropped (a few rounds
        // on any machine), with a generous limit.
        for (int round = 0; round < 5000 && EmbeddingPosts::getNumDropped() == droppedBefore; ++round)
        {
            view->configure (100 + round % 50, 80 + round % 30);
            lasting->configure (40 + round % 10, 40);

            for (int turn = 0; turn <= round % 4; ++turn)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            view = editor.show (make());
        }

        pumpMessages();
        EXPECT_GT (EmbeddingPosts::getNumDropped(), droppedBefore) << "no work was ever posted for an embedding deleted before it ran";

        // The other embedding's work still runs: its window, made smaller, is
        // given the embedding's size again.
        lasting->configure (30, 30);
        pumpMessages();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return lasting->embeddedSize() == juce::Point<int> (180, 130); },
                                          20000))
            << lasting->embeddedSize().toString();
        view.reset();
        lasting.reset();
        pumpMessages();
    }
}
