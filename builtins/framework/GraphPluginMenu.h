#pragma once

#include "hosting/PluginManager.h"
#include "platform/MenuModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginGraph;

// The menu from which a plug-in is added to a ComboBox's graph: the four I/O
// nodes first (each offered only while the graph lacks it), then the plug-in
// manager's MIDI effects, instruments and audio effects. Message thread.
class GraphPluginMenu
{
public:
    // Item ids 1..4: audio input, audio output, MIDI input, MIDI output.
    // The plug-in manager's items are PluginManager::menuIdBase + an index
    // into its known types.
    static constexpr int firstIONodeId = 1;

    explicit GraphPluginMenu (PluginGraph& graph);

    MenuModel createPluginMenu() const;

    // The description a menu result stands for; an empty one for 0 or for a
    // result that no longer names a known plug-in (the list can change while
    // a menu is open).
    juce::PluginDescription getChosenPluginType (int menuResult) const;

    // The menu's result handler: a chosen plug-in is made and added at the
    // relative position; 0 (dismissed) and unknown results do nothing.
    void menuItemChosen (int menuResult, juce::Point<double> relativePosition);

    // Shows the menu through the UI services of the ComboBox's root and
    // hands the result to menuItemChosen; a ComboBox without a root shows
    // none.
    void show (juce::Point<double> relativePosition);

private:
    PluginGraph& graph;

    JUCE_DECLARE_NON_COPYABLE (GraphPluginMenu)
};
