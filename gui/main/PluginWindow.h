#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The window of a plug-in in a layer: its own editor, or the framework's
// generic one for plug-ins without an editor and for built-ins. Its close
// button takes the editor out and sends a change message; the main editor,
// listening, remembers the position and deletes the window. Message thread
// only.
//
// It also tells its listener which of its plug-in's parameters a person
// moved last, at most once per timer tick: the plug-in reports changes on
// whatever thread it likes, so the index goes through an atomic.
class PluginWindow final : public juce::DocumentWindow,
                           public juce::ChangeBroadcaster,
                           private juce::AudioProcessorListener,
                           private juce::Timer
{
public:
    PluginWindow (juce::AudioProcessor& plugin, const juce::String& title, int x, int y, bool nativeTitleBar, bool alwaysOnTop, bool generic);
    ~PluginWindow() override;

    juce::AudioProcessor& getPlugin() const noexcept { return plugin; }
    // False once the close button was pressed.
    bool holdsPluginEditor() const noexcept { return getContentComponent() != nullptr; }

    void closeButtonPressed() override;

    // The parameter moved last (-1 none), once the change message for it
    // has been sent.
    int getLastChangedParameter() const noexcept { return lastChangedParameter.load(); }

private:
    void clearPluginEditor();
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void timerCallback() override;

    std::atomic<int> lastChangedParameter{-1};
    std::atomic<bool> parameterTouched{false};

    juce::AudioProcessor& plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
