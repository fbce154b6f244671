#pragma once

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/GraphPluginMenu.h"
#include "gui/builtins/combobox/GraphEditorPanel.h"

#include <juce_gui_extra/juce_gui_extra.h>

class PluginManager;
class ComboBoxEditor;

// Holds the graph editor panel over the editor's pictures, two side panels
// that nothing shows yet, and takes plug-ins dragged from a list box
// ("PLUGIN: " and an index into the known-plug-in list). Message thread.
class GraphDocumentComponent : public juce::Component, public juce::DragAndDropTarget, public juce::DragAndDropContainer
{
public:
    GraphDocumentComponent (ComboBoxProcessor& processor, ComboBoxEditor& menuOwner);
    ~GraphDocumentComponent() override;

    void resized() override;

    // Hides the side panel opened last when both leave the graph less than
    // 150 pixels.
    void checkAvailableWidth();

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    std::unique_ptr<GraphEditorPanel> graphPanel;
    PluginGraph& graph;

private:
    juce::ListBox pluginList;
    juce::SidePanel settingsPanel{"Settings", 300, true};
    juce::SidePanel pluginsPanel{"Plugins", 250, false};
    juce::SidePanel* lastOpenedSidePanel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};

//==============================================================================
// The ComboBox's editor: its graph on a tiled background between a header
// and a footer picture, 800 x 600 and resizable by the host. Ctrl+O loads a
// ".filtergraph" file into the graph and Ctrl+S saves the graph as one.
// Closing the editor closes the windows of the graph's nodes.
class ComboBoxEditor : public juce::AudioProcessorEditor
{
public:
    explicit ComboBoxEditor (ComboBoxProcessor& processor);
    ~ComboBoxEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The add-plug-in menu: the missing I/O nodes, then the known MIDI
    // effects, instruments and audio effects.
    void addPluginsToMenu (juce::PopupMenu& menu) const;
    juce::PluginDescription getChosenPluginType (int menuResult) const;

    // Asks for a file (through UiServices) and loads or saves the graph;
    // a failure is shown in an alert. True when done.
    bool loadGraphFromUserSpecifiedFile();
    bool saveGraphAsUserSpecifiedFile();

    GraphEditorPanel* getGraphPanel() const noexcept { return graphDocument->graphPanel.get(); }
    GraphDocumentComponent& getGraphDocument() const noexcept { return *graphDocument; }
    ComboBoxProcessor& getComboBox() const noexcept { return comboBox; }

    // The three pictures, drawn once per process and kept in the image
    // cache.
    static juce::Image getHeaderImage();
    static juce::Image getFooterImage();
    static juce::Image getBackgroundTile();

private:
    ComboBoxProcessor& comboBox;
    std::unique_ptr<GraphDocumentComponent> graphDocument;
    GraphPluginMenu pluginMenu;
    juce::Image headerImage, footerImage, backgroundTile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxEditor)
};
