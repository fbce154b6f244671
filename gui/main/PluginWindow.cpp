#include "PluginWindow.h"

PluginWindow::PluginWindow (juce::AudioProcessor& pluginToShow, const juce::String& title, int x, int y, bool nativeTitleBar, bool alwaysOnTop, bool generic)
    : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
    , plugin (pluginToShow)
{
    juce::AudioProcessorEditor* pluginEditor = nullptr;

    if (! generic)
        pluginEditor = plugin.createEditorIfNeeded();

    if (pluginEditor == nullptr)
        pluginEditor = new juce::GenericAudioProcessorEditor (plugin);

    setUsingNativeTitleBar (nativeTitleBar);
    setContentOwned (pluginEditor, true);
    setAlwaysOnTop (alwaysOnTop);
    setTopLeftPosition (x, y);
    setVisible (true);

    plugin.addListener (this);
    startTimer (100);
}

PluginWindow::~PluginWindow()
{
    stopTimer();
    plugin.removeListener (this);
    clearPluginEditor();
}

void PluginWindow::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    lastChangedParameter.store (parameterIndex);
    parameterTouched.store (true);
}

void PluginWindow::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    lastChangedParameter.store (parameterIndex);
    parameterTouched.store (true);
}

void PluginWindow::timerCallback()
{
    if (parameterTouched.exchange (false) && holdsPluginEditor())
        sendChangeMessage();
}

void PluginWindow::clearPluginEditor()
{
    // The plug-in must hear that its editor goes before it is deleted.
    if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        plugin.editorBeingDeleted (pluginEditor);

    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    clearPluginEditor();
    sendChangeMessage();
}
