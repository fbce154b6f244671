// Plexa.vst3's editor in a host's window, used as a person uses it: keys
// typed into its fields, and the window made as small as it goes. The host
// here is the framework's VST 3 hosting in this process; the person's mouse
// and keyboard come through the X server's test extension, so they travel
// the same way as real input to the plug-in's own window.
#include "Vst3TestSupport.h"

#include "XErrors.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

using namespace PlexaVst3;

namespace
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// The X server as the person at the machine uses it.
class Person
{
public:
    Person()
        : display (XOpenDisplay (nullptr))
    {
    }

    bool isReady() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display.get(), &event, &error, &major, &minor);
    }

    // The plug-in's own window: the innermost of the largest mapped windows
    // inside the host's (the framework keeps small helper windows there
    // too), once there is one.
    ::Window findPluginWindow (::Window hostWindow) const
    {
        return (::Window)::findPluginWindow ((std::uintptr_t) hostWindow);
    }

    // Runs the host's loop until the plug-in's window is there (0 when it
    // does not come).
    ::Window waitForPluginWindow (::Window hostWindow) const
    {
        ::Window found = 0;
        runMessageLoopUntil ([&]
                             { return (found = findPluginWindow (hostWindow)) != 0; },
                             5000);
        return found;
    }

    juce::Rectangle<int> boundsOf (::Window window) const
    {
        XWindowAttributes attributes{};

        if (! XGetWindowAttributes (display.get(), window, &attributes))
            return {};

        return {attributes.x, attributes.y, attributes.width, attributes.height};
    }

    // The host takes the keyboard focus to its own window. Given the
    // plug-in's window, it also keeps it there for good: the plug-in's window
    // then carries a user time older than the host's focus, so the server
    // ignores the plug-in's requests for it.
    void takeFocus (::Window hostWindow, ::Window pluginWindowToRefuse)
    {
        if (pluginWindowToRefuse != 0)
        {
            const long longAgo = 1;
            XChangeProperty (display.get(), pluginWindowToRefuse, XInternAtom (display.get(), "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace, (const unsigned char*) &longAgo, 1);
        }

        XSetInputFocus (display.get(), hostWindow, RevertToParent, CurrentTime);
        XSync (display.get(), False);
    }

    ::Window focusedWindow() const
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display.get(), &focused, &revert);
        return focused;
    }

    void click (::Window window, juce::Point<int> position, int times)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display.get(), window, DefaultRootWindow (display.get()), position.x, position.y, &x, &y, &child);
        XTestFakeMotionEvent (display.get(), -1, x, y, CurrentTime);

        for (int i = 0; i < times; ++i)
        {
            XTestFakeButtonEvent (display.get(), 1, True, CurrentTime);
            XTestFakeButtonEvent (display.get(), 1, False, CurrentTime);
        }

        XFlush (display.get());
    }

    void type (const juce::String& text)
    {
        for (auto character : text)
        {
            const auto shifted = juce::CharacterFunctions::isUpperCase (character);
            const auto keySym = character == '\n' ? XK_Return : (KeySym) juce::CharacterFunctions::toLowerCase (character);
            pressKey (XKeysymToKeycode (display.get(), keySym), shifted);
        }

        XFlush (display.get());
    }

private:
    void pressKey (KeyCode code, bool shifted)
    {
        const auto shift = XKeysymToKeycode (display.get(), XK_Shift_L);

        if (shifted)
            XTestFakeKeyEvent (display.get(), shift, True, CurrentTime);

        XTestFakeKeyEvent (display.get(), code, True, CurrentTime);
        XTestFakeKeyEvent (display.get(), code, False, CurrentTime);

        if (shifted)
            XTestFakeKeyEvent (display.get(), shift, False, CurrentTime);
    }

    std::unique_ptr<Display, DisplayCloser> display;
};

// The editor's size with fresh settings, once the host has attached it.
const juce::Rectangle<int> openingSize{1260, 690};

// A fresh instance's editor on the desktop, with the host's window and the
// plug-in's own window in it (0 when something did not come).
struct ShownEditor
{
    explicit ShownEditor (const Person& person)
        : instance (create())
    {
        if (instance == nullptr)
            return;

        host = std::make_unique<OpenEditor> (*instance);
        auto* peer = host->editor != nullptr ? host->editor->getPeer() : nullptr;
        hostWindow = peer != nullptr ? (::Window) peer->getNativeHandle() : 0;

        if (hostWindow != 0)
            pluginWindow = person.waitForPluginWindow (hostWindow);

        // The editor shows the host its minimum while it is attached and
        // takes its opening size a moment later.
        const auto opened = pluginWindow != 0 && runMessageLoopUntil ([&]
                                                                      { return person.boundsOf (pluginWindow).withZeroOrigin() == openingSize; },
                                                                      5000);

        if (! opened)
            pluginWindow = 0;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<OpenEditor> host;
    ::Window hostWindow = 0, pluginWindow = 0;
};

juce::String firstLayerTitle (juce::AudioPluginInstance& instance)
{
    auto patch = readPatchState (instance);
    auto* layer = patch != nullptr ? patch->getChildByName ("Layer") : nullptr;
    return layer != nullptr ? layer->getStringAttribute ("layerTitle") : juce::String();
}

// Where the first layer's title row lies in the editor at its opening size:
// a double-click there opens the layer's name editor.
const juce::Point<int> firstLayerRow{400, 130};
} // namespace

// Where the browser's search field lies in the editor at its opening size.
const juce::Point<int> searchField{1089, 72};

// Two ways hosts handle the keyboard focus of the plug-in's window. Ardour
// takes it to its own window when the person reaches for the plug-in, and
// the plug-in's window takes it back on the click; the framework then hands
// the focus to the field that held it before (the search field here) rather
// than to the name editor the click opened. A host may also keep it on its
// own window for good, while the keys still reach the plug-in's window under
// the pointer. Either way the keys typed go to the name editor, and Return
// stores the name in the patch.
TEST (Vst3EditorInput, KeysReachTheNameEditorTheClickOpened)
{
    Person person;
    ASSERT_TRUE (person.isReady());

    for (const auto hostKeepsFocus : {false, true})
    {
        SCOPED_TRACE (hostKeepsFocus ? "the host keeps the focus" : "the host takes the focus back and again");
        const ShownEditor shown (person);
        ASSERT_NE (shown.pluginWindow, 0u);
        auto& instance = shown.instance;
        const auto pluginWindow = shown.pluginWindow;
        const auto hostWindow = shown.hostWindow;
        pumpMessages();

        // The search field holds the focus first.
        person.click (pluginWindow, searchField, 1);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return person.focusedWindow() == pluginWindow; },
                                          5000));
        pumpMessages();

        // The host takes the focus to its own window (the framework's hosting
        // hands it on to the plug-in's window the first time; Ardour never
        // does, so the host takes it back once more).
        for (int i = 0; i < 2; ++i)
        {
            person.takeFocus (hostWindow, hostKeepsFocus ? pluginWindow : 0);
            pumpMessages();
        }

        ASSERT_EQ (person.focusedWindow(), hostWindow);

        // The name editor opens a moment after the double-click and nothing
        // outside the bundle shows when; keys typed before it is there land
        // elsewhere, so a busy machine gets the gesture again (the editor
        // selects the whole name when it opens).
        auto named = false;

        for (int attempt = 0; attempt < 3 && ! named; ++attempt)
        {
            person.click (pluginWindow, firstLayerRow, 2);

            if (! hostKeepsFocus)
                ASSERT_TRUE (runMessageLoopUntil ([&]
                                                  { return person.focusedWindow() == pluginWindow; },
                                                  5000));

            pumpMessages();
            person.type ("Lead\n");
            named = runMessageLoopUntil ([&]
                                         { return firstLayerTitle (*instance) == "Lead"; },
                                         3000);
        }

        EXPECT_TRUE (named) << "title: " << firstLayerTitle (*instance);
    }
}

// A host may read the editor's size once, right after it attaches it, and
// keep that as the smallest its window may be for good, whatever size the
// editor asks for later (Ardour 7 on X11 does). The editor shows the host its
// minimum at that moment and asks for its full size once the host's loop
// turns again, so that the person can make the window that small later.
TEST (Vst3EditorInput, TheHostReadsTheMinimumWhenItAttachesTheEditorThenItsFullSize)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    // The framework's host sizes its window to the view's size right after
    // attaching it, before its loop turns.
    OpenEditor open (*instance);
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 900);
    EXPECT_EQ (open.editor->getHeight(), 400);

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return open.editor->getLocalBounds() == openingSize; },
                                      5000))
        << "the host's window is " << open.editor->getBounds().toString();
}

// The host's window shrinks to the editor's minimum of 900 x 400 and no
// further, and the plug-in's own window follows it.
TEST (Vst3EditorInput, TheEditorResizesDownToItsMinimumAndNoFurther)
{
    Person person;
    ASSERT_TRUE (person.isReady());

    const ShownEditor shown (person);
    ASSERT_NE (shown.pluginWindow, 0u);
    auto& host = *shown.host;
    const auto pluginWindow = shown.pluginWindow;

    const struct
    {
        juce::Point<int> asked, expected;
    } sizes[] = {{{900, 400}, {900, 400}},
                 {{640, 300}, {900, 400}},
                 {{1000, 350}, {1000, 400}},
                 {{850, 700}, {900, 700}},
                 {{1100, 600}, {1100, 600}}};

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.asked.x) + " x " + juce::String (size.asked.y));
        host.editor->setSize (size.asked.x, size.asked.y);

        EXPECT_EQ (host.editor->getWidth(), size.expected.x);
        EXPECT_EQ (host.editor->getHeight(), size.expected.y);
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              const auto bounds = person.boundsOf (pluginWindow);
                                              return bounds.getWidth() == size.expected.x && bounds.getHeight() == size.expected.y; },
                                          5000))
            << "the plug-in's window is " << person.boundsOf (pluginWindow).toString();
    }
}
