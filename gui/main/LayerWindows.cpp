// The windows and the pop-up a layer's strip opens. Message thread.
#include "LayerWindows.h"

#include "PlexaEditor.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/toolkit/PopupCurveEditor.h"

LayerWindows::LayerWindows (LayerProcessor& layerToUse, PlexaEditor* editorToUse)
    : layer (layerToUse)
    , editor (editorToUse)
{
}

LayerWindows::~LayerWindows()
{
    // The pop-up works on the layer's own curve and table through pointers, so it must not stay
    // open on its own. The safe pointer gives null if none was opened or it has already gone.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());
}

void LayerWindows::showPlugin (juce::AudioProcessor* plugin)
{
    if (editor != nullptr)
        editor->showPluginWindow (&layer, plugin);
}

void LayerWindows::closePlugin (juce::AudioProcessor* plugin, bool forget)
{
    if (editor != nullptr)
        editor->closePluginWindow (plugin, forget);
}

void LayerWindows::resetPluginPosition (juce::AudioProcessor* plugin)
{
    if (editor != nullptr)
        editor->resetPluginWindowPosition (plugin);
}

void LayerWindows::closeAllPlugins (bool withInstrument)
{
    if (editor == nullptr)
        return;

    // MIDI inserts first, then audio ones. Passing false for forget keeps each window's place for
    // its next opening.
    for (auto isMidi : {true, false})
        for (int i = 0; i < layer.getNumInserts (isMidi); ++i)
            editor->closePluginWindow (layer.getInsertPlugin (isMidi, i), false);

    if (withInstrument)
        editor->closePluginWindow (layer.getMainPlugin(), false);
}

void LayerWindows::refreshGenericWindow (juce::AudioProcessor* plugin)
{
    if (editor == nullptr || plugin == nullptr || plugin->hasEditor())
        return;

    // Null when no window is open for the plug-in; a refresh then opens none.
    if (auto* window = editor->getPluginWindow (plugin))
    {
        // Read before the close, after which window must not be used. The new window is therefore
        // looked up again, and may be missing.
        const auto bounds = window->getBounds();
        editor->closePluginWindow (plugin, false);
        editor->showPluginWindow (&layer, plugin);

        if (auto* reopened = editor->getPluginWindow (plugin))
            reopened->setBounds (bounds);
    }
}

void LayerWindows::openCurveEditor (juce::Component& curveButton)
{
    // The pointer turns null by itself when the pop-up is deleted, so a later click can open a new
    // one.
    if (curveEditor != nullptr)
        return;

    curveEditor = PopupCurveEditor::show (&layer.velocityCurve.curve, "Velocity Curve", "Velocity Curves", &layer.velocityCurve.table, &curveButton, 0, 0, nullptr, [button = juce::Component::SafePointer<juce::Component> (&curveButton)]
                                          {
                                              // The callback can outlive the button, so it holds a
                                              // safe pointer and not the reference passed in.
                                              if (button != nullptr)
                                                  button->repaint(); });
}
