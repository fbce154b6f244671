#include "StandaloneHostApp.h"

#include "CommandLine.h"
#include "HostEditorHolder.h"
#include "QuitDecision.h"
#include "gui/main/PlexaEditor.h"
#include "platform/UiServices.h"

//==============================================================================
StandaloneHostApp::StandaloneHostApp() = default;

StandaloneHostApp::~StandaloneHostApp()
{
    mainWindow.reset();

    // The device manager goes before the processor: nothing of the processor
    // may reach it, or the MIDI output it owns, after this.
    processor.getMidiDevicePoll().setDeviceManager (nullptr);
    processor.getTransport().setMidiOutput (nullptr);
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
    applyGuiScaleFactor (*settings);

    processor.getMidiDevicePoll().setDeviceManager (&deviceManager);

    mainWindow.reset();
    mainWindow = std::make_unique<StandaloneHostWindow> (getApplicationName(), processor, CommandLine::getProgramArguments());
}

void StandaloneHostApp::shutdown()
{
    mainWindow.reset();
}

void StandaloneHostApp::systemRequestedQuit()
{
    ProcessorPatchChanges patch (processor);

    if (decideQuit (*settings, patch, root.getUi()))
        quit();
}

//==============================================================================
StandaloneHostApp::StandaloneHostWindow::StandaloneHostWindow (const juce::String& name,
                                                               PlexaProcessor& processor,
                                                               const juce::StringArray& arguments)
    : juce::DocumentWindow (name, juce::Colour (backgroundColour), juce::DocumentWindow::allButtons, false)
    , sizeLimits (PlexaEditor::minWidth, PlexaEditor::minHeight, PlexaEditor::maxWidth, PlexaEditor::maxHeight)
{
    // Off the desktop until the editor is in it: a window on the desktop that
    // changes its title bar is put on the screen at once, which would show
    // it empty at the framework's minimum size while the editor is built.
    setUsingNativeTitleBar (true);

    holder = new HostEditorHolder (processor, arguments);
    setContentOwned (holder, true);
    holder->addChangeListener (this);

    setConstrainer (&sizeLimits);
    setResizable (true, true);

    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

StandaloneHostApp::StandaloneHostWindow::~StandaloneHostWindow()
{
    holder->removeChangeListener (this);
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
    setBounds (getX(), getY(), holder->getWidth(), holder->getHeight());
}
