#include "PluginWindow.h"

#include "gui/builtins/MyGenericEditor.h"

PluginWindow::PluginWindow (juce::AudioProcessor& pluginToShow,
                            const juce::String& title,
                            int x,
                            int y,
                            bool nativeTitleBar,
                            bool alwaysOnTop,
                            bool followsGlobalScale)
    : juce::DocumentWindow (title, juce::Colour (backgroundColour), juce::DocumentWindow::closeButton)
    , plugin (pluginToShow)
    , fixedScale (! followsGlobalScale)
{
    setResizeLimits (minimumSize, minimumSize, maximumSize, maximumSize);
    setName (title);
    setUsingNativeTitleBar (nativeTitleBar);

    auto resizable = false;

    if (plugin.hasEditor())
    {
        editor.reset (plugin.createEditorIfNeeded());

        if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor.get()))
            resizable = pluginEditor->isResizable();

        // Its editor can be resized although it does not say so.
        resizable = resizable || plugin.getName().startsWith ("Reason Rack");
    }
    else if (! plugin.getParameters().isEmpty())
    {
        editor = std::make_unique<MyGenericEditor> (plugin);
        resizable = true;
    }

    // Where it was asked to be, shown or not: its owner remembers the
    // position of every window.
    setTopLeftPosition (x, y);

    // No editor and nothing to edit: an empty window that is never shown.
    if (editor == nullptr)
        return;

    setResizable (resizable, false);
    // The window places the editor below its title bar and follows its size.
    setContentNonOwned (editor.get(), true);

    setAlwaysOnTop (alwaysOnTop);
    setVisible (true);

    pluginName = plugin.getName();
    plugin.addListener (this);
    listening = true;
    startTimer (timerIntervalMs);
}

PluginWindow::~PluginWindow()
{
    if (listening)
        plugin.removeListener (this);

    if (editor != nullptr)
    {
        deleteEditor();
        sendChangeMessage();
    }

    stopTimer();
}

float PluginWindow::getDesktopScaleFactor() const
{
    return fixedScale ? 1.0f : juce::Desktop::getInstance().getGlobalScaleFactor();
}

bool PluginWindow::getLastTouchedParameter (int& index) const noexcept
{
    if (editor == nullptr)
        return false;

    index = lastTouchedParameter;
    return true;
}

void PluginWindow::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    touchedParameter.store (parameterIndex);
}

void PluginWindow::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // A knob grabbed and not moved yet counts as touched: learning takes
    // the parameter a person reaches for.
    touchedParameter.store (parameterIndex);
}

void PluginWindow::timerCallback()
{
    const auto touched = touchedParameter.exchange (-1);

    if (touched < 0)
        return;

    lastTouchedParameter = touched;
    sendChangeMessage();
}

void PluginWindow::deleteEditor()
{
    // The plug-in must hear that its editor goes before it is deleted.
    clearContentComponent();

    if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor.get()))
        plugin.editorBeingDeleted (pluginEditor);

    editor.reset();
}

void PluginWindow::closeButtonPressed()
{
    deleteEditor();
    sendChangeMessage();
}
