#pragma once

#include "gui/toolkit/EditorResources.h"

#include "gui/toolkit/WindowPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The window of a plug-in in a layer: its own editor, or the generic
// parameter editor for a plug-in that has parameters but no editor. A
// plug-in with neither gets an empty window that is never shown. The window
// opens wholly on its owner's screen, as near to where it was asked to be as
// that allows; an editor larger than the screen shows in a scrolled view
// (ScreenFittedContent). Its close
// button takes the editor out and sends a change message; the main editor,
// listening, remembers the position and deletes the window. The window
// never deletes the plug-in. Message thread only.
//
// It also publishes which of its plug-in's parameters a person touched
// last, at most once per timer tick and then with a change message: the
// plug-in reports changes on whatever thread it likes, so the index goes
// through an atomic.
class PluginWindow final : public CarryingWindow,
                           public juce::ChangeBroadcaster,
                           private juce::AudioProcessorListener,
                           private juce::Timer
{
public:
    static constexpr juce::uint32 backgroundColour = 0xffd3d3d3;
    static constexpr int timerIntervalMs = 100;
    static constexpr int minimumSize = 64, maximumSize = 32768;

    // resources: those of the main editor's root, which the window shows to
    // the plug-in's editor (a built-in's palettes, menus and choosers).
    // followsGlobalScale: built-ins and generic editors follow the
    // program's GUI scale; hosted plug-ins' own editors stay at scale 1.
    // screenArea: where on the desktop the window must stay (the owner's
    // screen); empty: the screen that holds (x, y). owner: the component
    // (the main editor) whose window this one belongs to, staying above it
    // (WindowPlacement::belongTo); null: none.
    PluginWindow (EditorResources& resources,
                  juce::AudioProcessor& plugin,
                  const juce::String& title,
                  int x,
                  int y,
                  bool nativeTitleBar,
                  bool alwaysOnTop,
                  bool followsGlobalScale,
                  juce::Rectangle<int> screenArea = {},
                  const juce::Component* owner = nullptr);
    ~PluginWindow() override;

    juce::AudioProcessor& getPlugin() const noexcept { return plugin; }
    juce::Component* getEditor() const noexcept { return editor.get(); }
    // The scrolled view the editor shows in while it is larger than the
    // screen; null while it is not.
    juce::Viewport* getScroller() const noexcept { return fitted.getScroller(); }
    // After the window was moved: back wholly on its screen.
    void keepOnScreen() { fitted.fit(); }
    // False once the close button was pressed.
    bool holdsPluginEditor() const noexcept { return editor != nullptr; }

    void closeButtonPressed() override;
    float getDesktopScaleFactor() const override;

    // False once the window was closed; otherwise true, with the parameter
    // published last (-1 before any was touched).
    bool getLastTouchedParameter (int& index) const noexcept;

    // The window is as narrow as its plug-in's editor, often narrower than
    // its title: a title too wide for the framework's title bar is squeezed
    // down to this share of its width, and then drawn smaller, down to
    // minimumTitleHeight, before anything of it is cut.
    static constexpr float minimumTitleScale = 0.7f, minimumTitleHeight = 10.0f;
    // The font the title bar shows the title in, and the room the bar
    // leaves the title beside its close button.
    juce::Font getTitleFont() const;
    juce::Rectangle<int> getTitleSpace() const;

private:
    class TitleBarLook;

    void deleteEditor();
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void timerCallback() override;

    std::unique_ptr<TitleBarLook> titleBarLook;
    juce::AudioProcessor& plugin;
    std::unique_ptr<juce::Component> editor;
    ScreenFittedContent fitted{*this};
    const bool fixedScale;
    juce::String pluginName;
    std::atomic<int> touchedParameter{-1};
    int lastTouchedParameter = -1;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
