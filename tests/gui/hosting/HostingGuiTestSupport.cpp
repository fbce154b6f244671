/*
 * Fixtures and X11 helpers for GUI tests that drive the hosting editor, plug-in scans and native
 * windows. The editor fixture builds a plug-in mode processor, its editor and a mouse driver on
 * top of the shared fixture, and takes them down in reverse before the shared teardown stops any
 * running scan. Window sizes are read from the X server over separate connections, so they show
 * what the server holds and not what JUCE believes.
 */
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "toolkit/ToolkitTestSupport.h"

#include <X11/Xlib.h>

namespace
{
// Xlib ends the process at an error unless a handler says otherwise; a
// fresh Xvfb lacks atoms that every new window names.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

HostingGuiTest::HostingGuiTest()
{
    // The handler is process-wide, so it also covers errors raised on JUCE's own connection and
    // stays in place after this fixture is gone.
    XSetErrorHandler (ignoreXError);
}

void HostingGuiTest::TearDown()
{
    if (scanState().isScannerRunning())
        scanState().forceStop();

    closeAllCallOutBoxes();
    pumpMessages();
}

void HostingEditorTest::SetUp()
{
    settings->setAutoOpenBrowser (false);
    processor = std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
    editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    mouse = std::make_unique<MouseDriver> (*editor);
}

void HostingEditorTest::TearDown()
{
    // The driver was built on the editor, so it goes first. The processor must hear of the
    // editor's end while both still exist, and it outlives the editor it created.
    mouse.reset();
    if (editor != nullptr)
        processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor.reset();
    HostingGuiTest::TearDown();
}

void HostingGuiTest::installScanner()
{
    auto helperApps = folders.getProgramFolder().getChildFile ("HelperApps");
    helperApps.createDirectory();
    // ASSERT_TRUE leaves only this function on failure; the calling test carries on unless it
    // checks for a fatal failure. Passing true replaces an existing link.
    ASSERT_TRUE (juce::File (PLEXA_SCANNER_PATH).createSymbolicLink (helperApps.getChildFile ("Veltrop"), true));
}

void HostingGuiTest::addKnownTypes (std::initializer_list<juce::PluginDescription> types)
{
    for (auto& type : types)
        manager->knownList.addType (type);

    pumpMessages();
}

juce::AudioPluginFormat& HostingGuiTest::format (const juce::String& name)
{
    for (auto* f : manager->formatManager.getFormats())
        if (f->getName() == name)
            return *f;

    throw std::runtime_error ("no plug-in format " + name.toStdString());
}

juce::File HostingGuiTest::makePluginFolder (const juce::String& folderName, std::initializer_list<std::pair<const char*, const char*>> files)
{
    auto folder = folders.getRoot().getChildFile (folderName);
    folder.createDirectory();

    for (auto& [name, source] : files)
    {
        auto from = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile (source);
        auto to = folder.getChildFile (name);
        // Each pair is target name, then source: {"A", "b"} copies b to A. A failed copy is
        // reported but the remaining pairs are still tried.
        EXPECT_TRUE (from.isDirectory() ? from.copyDirectoryTo (to) : from.copyFileTo (to)) << source;
    }

    return folder;
}

bool HostingGuiTest::waitForScanToFinish (int timeoutMs)
{
    auto finished = runMessageLoopUntil ([this]
                                         { return scanState().finished; },
                                         timeoutMs);

    // The last broadcast reaches the page after the state changed, and the
    // reload it causes reaches the plug-in manager after that.
    pumpMessages();
    pumpMessages();
    return finished;
}

juce::Point<int> nativeWindowSize (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();

    if (peer == nullptr)
        return {};

    // A connection of its own: another client's view of the window is the
    // window system's.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XWindowAttributes attributes{};
    XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes);
    XCloseDisplay (display);
    return {attributes.width, attributes.height};
}

ForeignWindow::ForeignWindow (int width, int height)
{
    auto* connection = XOpenDisplay (nullptr);

    if (connection == nullptr)
        return;

    display = connection;
    window = XCreateSimpleWindow (connection, DefaultRootWindow (connection), 0, 0, (unsigned int) width, (unsigned int) height, 0, 0, 0xff00ff);
    // Waits until the server has processed the creation, so another connection can use the
    // window's ID straight away.
    XSync (connection, False);
}

ForeignWindow::~ForeignWindow()
{
    // Closing the connection also destroys the window, which needs no separate call.
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void ForeignWindow::setSize (int width, int height)
{
    if (display == nullptr)
        return;

    XResizeWindow (static_cast<Display*> (display), window, (unsigned int) width, (unsigned int) height);
    XFlush (static_cast<Display*> (display));
}

juce::Point<int> ForeignWindow::getSize() const
{
    XWindowAttributes attributes{};

    // Requests on one connection run in order, so this sees an earlier setSize even though that
    // only flushes. Without a display the result stays 0 by 0.
    if (display != nullptr)
        XGetWindowAttributes (static_cast<Display*> (display), window, &attributes);

    return {attributes.width, attributes.height};
}
