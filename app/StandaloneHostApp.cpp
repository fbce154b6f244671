#include "StandaloneHostApp.h"

#include "CommandLine.h"
#include "HostEditorHolder.h"
#include "LoadingScreen.h"
#include "QuitDecision.h"
#include "gui/main/PlexaEditor.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/UiServices.h"
#include "platform/XEventWake.h"

//==============================================================================
namespace
{
// Before the processor exists nothing has been loaded that a quit could lose.
class NothingLoadedYet final : public PatchChangeCheck
{
public:
    bool isPatchModified() override { return false; }
    bool confirmDiscardChanges (bool) override { return true; }
};
} // namespace

StandaloneHostApp::StandaloneHostApp()
    : desktopUi (createJuceUiServices())
    , ui (*desktopUi)
{
}

StandaloneHostApp::StandaloneHostApp (UiServices& uiToUse)
    : ui (uiToUse)
{
}

StandaloneHostApp::~StandaloneHostApp()
{
    mainWindow.reset();

    // The device manager goes before the processor: nothing of the processor
    // may reach it, or the MIDI output it owns, after this.
    if (processor != nullptr)
    {
        processor->getMidiDevicePoll().setDeviceManager (nullptr);
        processor->getTransport().setMidiOutput (nullptr);
    }
}

void StandaloneHostApp::applyGuiScaleFactor (const UserSettings& settings)
{
    const auto scale = (float) settings.getGuiScaleFactor();
    auto& desktop = juce::Desktop::getInstance();

    if (! (desktop.getGlobalScaleFactor() == scale))
        desktop.setGlobalScaleFactor (scale);
}

void StandaloneHostApp::initialise (const juce::String&)
{
    applyGuiScaleFactor (settings);

    // Before any window: a request that reaches one while Xlib's queue holds
    // it is handled even when nothing else arrives after it.
    XEventWake::install();

    mainWindow.reset();
    mainWindow = std::make_unique<StandaloneHostWindow> (getApplicationName(), settings, [this]
                                                         { finishStart(); });
}

void StandaloneHostApp::finishStart()
{
    // The known-plug-in list comes with the root, the default patch with the
    // processor.
    root = std::make_unique<ProgramRoot> (settings, ui);
    processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::standalone);
    processor->getMidiDevicePoll().setDeviceManager (&deviceManager);
    deviceManager.onServerNotAnswering = [this] (const juce::String& message)
    {
        root->getUi().showAlert (UiServices::AlertKind::warning, StandaloneDeviceManager::notAnsweringTitle, message);
    };

    if (mainWindow != nullptr)
        mainWindow->showEditor (*processor, CommandLine::getProgramArguments());
}

void StandaloneHostApp::shutdown()
{
    mainWindow.reset();
}

void StandaloneHostApp::systemRequestedQuit()
{
    if (processor == nullptr)
    {
        NothingLoadedYet nothing;

        if (decideQuit (settings, nothing, ui))
            quit();

        return;
    }

    ProcessorPatchChanges patch (*processor);

    if (decideQuit (settings, patch, root->getUi()))
        quit();
}

//==============================================================================
StandaloneHostApp::StandaloneHostWindow::StandaloneHostWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (backgroundColour), juce::DocumentWindow::allButtons, false)
    , sizeLimits (PlexaEditor::minWidth, PlexaEditor::minHeight, PlexaEditor::maxWidth, PlexaEditor::maxHeight)
{
    // Off the desktop until its content is in it: a window on the desktop
    // that changes its title bar is put on the screen at once, which would
    // show it empty at the framework's minimum size.
    setUsingNativeTitleBar (true);
}

StandaloneHostApp::StandaloneHostWindow::StandaloneHostWindow (const juce::String& name,
                                                               const UserSettings& settings,
                                                               std::function<void()> onShown)
    : StandaloneHostWindow (name)
{
    // The size the editor will take, with the holder's frame.
    const auto frame = 2 * PlexaEditor::windowBorder;
    setContentOwned (new LoadingScreen (settings.getWindowWidth() + frame, settings.getWindowHeight() + frame, std::move (onShown)), true);
    putOnDesktop();
}

StandaloneHostApp::StandaloneHostWindow::StandaloneHostWindow (const juce::String& name,
                                                               PlexaProcessor& processor,
                                                               const juce::StringArray& arguments)
    : StandaloneHostWindow (name)
{
    showEditor (processor, arguments);
    putOnDesktop();
}

StandaloneHostApp::StandaloneHostWindow::~StandaloneHostWindow()
{
    if (holder != nullptr)
        holder->removeChangeListener (this);
}

void StandaloneHostApp::StandaloneHostWindow::putOnDesktop()
{
    setConstrainer (&sizeLimits);
    setResizable (true, true);

    // On the desktop but not yet shown: the window manager tells the frame
    // it will draw, and the window is placed with it, whole from its first
    // picture (a manager places the frame where the window asks to be).
    addToDesktop();
    LoadingScreen::learnFrame (*this);

    // Centred on the main screen, and no larger than it leaves room for
    // with the window manager's frame: on a small screen the title bar and
    // its buttons stay on it, and the editor lays itself out at what is left.
    const auto area = screenRoom (WindowPlacement::usableScreenArea (juce::Point<int>()));
    setBounds (area.withSizeKeepingCentre (juce::jmin (getWidth(), area.getWidth()), juce::jmin (getHeight(), area.getHeight())));
    LoadingScreen::showWithPicture (*this);
}

juce::Rectangle<int> StandaloneHostApp::StandaloneHostWindow::screenRoom (juce::Rectangle<int> screenArea) const
{
    if (! isUsingNativeTitleBar())
        return screenArea;

    // The frame the window manager said it draws, or, before it said so,
    // room for a title bar above and a thin edge around.
    auto frame = getPeer() != nullptr ? getPeer()->getFrameSize() : juce::BorderSize<int>();

    if (frame.getTopAndBottom() == 0 && frame.getLeftAndRight() == 0)
        frame = {titleBarRoom, edgeRoom, edgeRoom, edgeRoom};

    return frame.subtractedFrom (screenArea);
}

void StandaloneHostApp::StandaloneHostWindow::showEditor (PlexaProcessor& processor, const juce::StringArray& arguments)
{
    jassert (holder == nullptr);

    // The window keeps its place; its size follows the holder's.
    holder = new HostEditorHolder (processor, arguments);
    setContentOwned (holder, true);
    takeSize ({getWidth(), getHeight()});
    holder->addChangeListener (this);
}

void StandaloneHostApp::StandaloneHostWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void StandaloneHostApp::StandaloneHostWindow::moved()
{
    juce::DocumentWindow::moved();
    sizeLimits.followFrame (getPeer());
}

void StandaloneHostApp::StandaloneHostWindow::resized()
{
    juce::DocumentWindow::resized();
    sizeLimits.followFrame (getPeer());
}

//==============================================================================
StandaloneHostApp::StandaloneHostWindow::SizeLimits::SizeLimits (int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight)
    : minWidth (minimumWidth)
    , minHeight (minimumHeight)
    , maxWidth (maximumWidth)
    , maxHeight (maximumHeight)
{
    setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // As the framework's windows keep themselves on the screen.
    setMinimumOnscreenAmounts (0x10000, 16, 24, 16);
}

void StandaloneHostApp::StandaloneHostWindow::SizeLimits::followFrame (const juce::ComponentPeer* peer)
{
    const auto frame = peer != nullptr ? peer->getFrameSize() : juce::BorderSize<int>();

    // The window manager reads them at the window's next move or resize.
    setSizeLimits (minWidth + frame.getLeftAndRight(),
                   minHeight + frame.getTopAndBottom(),
                   maxWidth + frame.getLeftAndRight(),
                   maxHeight + frame.getTopAndBottom());
}

//==============================================================================
void StandaloneHostApp::StandaloneHostWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (holder == nullptr)
        return;

    takeSize ({holder->getWidth(), holder->getHeight()});
}

void StandaloneHostApp::StandaloneHostWindow::takeSize (juce::Point<int> size)
{
    // As far as the screen the window is on lets it.
    const auto area = screenRoom (WindowPlacement::usableScreenArea (getScreenBounds().getCentre()));
    setBounds (WindowPlacement::fitInside (getPosition(), size, area));
}
