#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window of a plug-in in a layer: its own editor, or the framework's
// generic one for plug-ins without an editor and for built-ins. Its close
// button takes the editor out and sends a change message; the main editor,
// listening, remembers the position and deletes the window. Message thread
// only.
class PluginWindow final : public juce::DocumentWindow, public juce::ChangeBroadcaster
{
public:
    PluginWindow (juce::AudioProcessor& plugin, const juce::String& title, int x, int y, bool nativeTitleBar, bool alwaysOnTop, bool generic);
    ~PluginWindow() override;

    juce::AudioProcessor& getPlugin() const noexcept { return plugin; }
    // False once the close button was pressed.
    bool holdsPluginEditor() const noexcept { return getContentComponent() != nullptr; }

    void closeButtonPressed() override;

private:
    void clearPluginEditor();

    juce::AudioProcessor& plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
