// Windows under a window manager that frames each top-level window it
// manages (Debian's openbox, which the test command starts on this
// program's display): the window it manages is the program's own, marked
// WM_STATE, inside a frame of the manager's. A plug-in window, a node's and
// a macro's links window belong to that managed window (WM_TRANSIENT_FOR),
// whether the main editor has a window of its own or sits in a host's,
// never to the manager's frame, which a window manager would not take as an
// owner.
#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "common/TestMessageLoop.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/PluginWindow.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace
{
// What the window manager made of a window, seen through a connection of
// the test's own.
class ManagedWindows
{
public:
    ManagedWindows()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~ManagedWindows()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    // Whether the window manager marked window as one it manages.
    bool isManaged (unsigned long window) const
    {
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        const auto read = XGetWindowProperty (display, (Window) window, wmState, 0, 1, False, AnyPropertyType, &type, &format, &items, &left, &data);

        if (data != nullptr)
            XFree (data);

        return read == Success && type != None;
    }

    // The window's parent, or 0.
    unsigned long parentOf (unsigned long window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, (Window) window, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        return parent;
    }

    unsigned long root() const { return DefaultRootWindow (display); }

    // Managed, and put inside a frame of the manager's: what a window
    // manager of this kind does to a window it takes.
    bool isFramed (unsigned long window) const
    {
        const auto parent = parentOf (window);
        return isManaged (window) && parent != 0 && parent != root();
    }

private:
    Display* const display;
};

unsigned long nativeWindowOf (const juce::Component& c)
{
    return c.getPeer() != nullptr ? (unsigned long) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle() : 0;
}
} // namespace

TEST (UnderAWindowManager, WindowsBelongToTheWindowTheManagerManagesNotToItsFrame)
{
    ManagedWindows managed;
    ASSERT_TRUE (managed.isOpen());
    ignoreHarmlessXErrors();

    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};
    PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
    auto* layer = processor.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (layer->addInsert (false, root.getCatalogue().create<StereoGainProcessor>(), nullptr, false));
    ASSERT_TRUE (layer->addInsert (false, root.getCatalogue().create<ComboBoxProcessor>(), nullptr, false));
    auto* gain = layer->getInsertPlugin (false, 0);
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (layer->getInsertPlugin (false, 1));
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (comboBox, nullptr);

    for (const auto inHostWindow : {false, true})
    {
        SCOPED_TRACE (inHostWindow ? "the editor inside a host's window" : "the editor in a window of its own");
        std::unique_ptr<PlexaEditor> editor (dynamic_cast<PlexaEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        std::unique_ptr<juce::Component> hostWindow;

        if (inHostWindow)
        {
            // A host's window with the editor's window inside it, as a host
            // embeds a plug-in's editor.
            hostWindow = std::make_unique<juce::Component>();
            hostWindow->setSize (editor->getWidth() + 40, editor->getHeight() + 60);
            hostWindow->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
            hostWindow->setVisible (true);
            editor->addToDesktop (0, hostWindow->getPeer()->getNativeHandle());
            editor->setTopLeftPosition (20, 40);
        }
        else
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        }

        editor->setVisible (true);
        const auto mainWindow = nativeWindowOf (inHostWindow ? *hostWindow : *editor);
        ASSERT_NE (mainWindow, 0u);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return managed.isFramed (mainWindow); },
                                          20000))
            << "no window manager framed the main window (the test command starts openbox)";

        EXPECT_EQ (WindowPlacement::getTopLevelWindow (*editor), mainWindow);

        editor->showPluginWindow (layer, gain);
        auto* gainWindow = editor->getPluginWindow (gain);
        ASSERT_NE (gainWindow, nullptr);
        EXPECT_EQ (WindowPlacement::getOwnerWindow (*gainWindow), mainWindow) << "a plug-in's window";

        editor->showPluginWindow (layer, comboBox);
        auto* comboWindow = editor->getPluginWindow (comboBox);
        ASSERT_NE (comboWindow, nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return managed.isFramed (nativeWindowOf (*comboWindow)); },
                                          20000));
        auto& graph = comboBox->getPluginGraph();
        auto node = graph.findNodeByProcessorName ("Audio Input");
        ASSERT_NE (node, nullptr);
        auto* nodeWindow = GraphNodeWindows::of (graph).getOrCreateWindowFor (node.get(), GraphNodeWindowType::debug, editor->getEditorResources());
        ASSERT_NE (nodeWindow, nullptr);
        EXPECT_EQ (WindowPlacement::getOwnerWindow (*nodeWindow), nativeWindowOf (*comboWindow)) << "a node's window";

        editor->openMacroLinksWindow (0);
        auto* linksWindow = editor->getMacroLinksWindows().getWindow (0);
        ASSERT_NE (linksWindow, nullptr);
        EXPECT_EQ (WindowPlacement::getOwnerWindow (*linksWindow), mainWindow) << "a macro's links window";

        nodeWindow->closeButtonPressed();
        editor->closeAllPluginWindows();
        pumpMessages();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        hostWindow.reset();
        pumpMessages();
    }
}
