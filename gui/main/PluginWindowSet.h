#pragma once

#include "gui/main/PluginWindow.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class EditorResources;
class LayerProcessor;
class MacroLinksWindowSet;
class PlexaProcessor;

// The windows of the plug-ins in the layers of one editor: one record per
// plug-in that keeps where its window was (closed windows open there
// again), titles that follow the layer's name, and a pending macro learn
// taking a parameter a person moved in one. The editor it serves places
// new windows beside itself and owns the set; the resources, processor
// and link windows outlive it. Message thread only.
class PluginWindowSet final : private juce::ChangeListener, private ViewTimer
{
public:
    PluginWindowSet (juce::Component& editor, EditorResources& resources, PlexaProcessor& processor, MacroLinksWindowSet& macroLinksWindows);
    ~PluginWindowSet() override;

    // Opens the window of a plug-in in a layer slot (where it last was), or
    // brings it to the front when it is open; a plug-in of a format without
    // a record gets an alert instead.
    void show (LayerProcessor* layer, juce::AudioProcessor* plugin);
    // Closes the plug-in's window, keeping where it was unless forget.
    void close (juce::AudioProcessor* plugin, bool forget);
    void closeAll();
    // Every open window to the front (a ComboBox's with its graph's node
    // windows).
    void bringAllToFront();
    PluginWindow* find (juce::AudioProcessor* plugin) const;
    int getNumRecords() const noexcept { return (int) records.size(); }
    // Moves a plug-in's window (or where it will open) next to the editor;
    // nothing for a plug-in that never had a window.
    void resetPosition (juce::AudioProcessor* plugin);

    // The title of a plug-in's window: layer, plug-in and its format.
    static juce::String makeTitle (const LayerProcessor& layer, const juce::AudioProcessor& plugin);

private:
    struct Record
    {
        LayerProcessor* layer = nullptr;
        std::unique_ptr<PluginWindow> window;
        juce::Point<int> position;
    };

    void open (juce::AudioProcessor& plugin, Record& record);
    juce::Point<int> besideEditor() const;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // The titles follow the layers' names.
    void timerCallback() override;

    juce::Component& editor;
    EditorResources& resources;
    PlexaProcessor& processor;
    MacroLinksWindowSet& macroLinksWindows;
    std::map<juce::AudioProcessor*, Record> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindowSet)
};
