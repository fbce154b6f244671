#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class AudioProcessor;
}

class LayerProcessor;
class PlexaEditor;
class PopupCurveEditor;

// The windows a layer's strip opens: its plug-ins' windows, kept by the main
// editor's window set (none when the strip has no editor, as in the stack's
// own tests), and the velocity curve's pop-up, which is closed with the
// strip. Message thread only.
class LayerWindows
{
public:
    LayerWindows (LayerProcessor& layer, PlexaEditor* editor);
    ~LayerWindows();

    void showPlugin (juce::AudioProcessor* plugin);
    // forget: the window's place is not kept for the plug-in's next window
    // (a swap or removal); otherwise it is.
    void closePlugin (juce::AudioProcessor* plugin, bool forget);
    void resetPluginPosition (juce::AudioProcessor* plugin);
    // Every insert's window, and the instrument's with withInstrument.
    void closeAllPlugins (bool withInstrument);

    // A generic window shows the values it was made with: after a program
    // change it is made again in the same place and size. A plug-in with an
    // editor of its own redraws itself.
    void refreshGenericWindow (juce::AudioProcessor* plugin);

    // The velocity curve's pop-up under its button (one at a time); the
    // button is redrawn as the curve changes.
    void openCurveEditor (juce::Component& curveButton);

private:
    LayerProcessor& layer;
    PlexaEditor* const editor;
    juce::Component::SafePointer<PopupCurveEditor> curveEditor;

    JUCE_DECLARE_NON_COPYABLE (LayerWindows)
};
