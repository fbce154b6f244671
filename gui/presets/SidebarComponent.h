#pragma once

#include "gui/presets/PresetBrowser.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PlexaProcessor;

// The editor's side panel: holds the preset browser with a margin at both
// sides and passes a chosen patch on to the editor. It lives as long as the
// editor, which hides it rather than deleting it, so the browser keeps its
// selections. Message thread only.
class SidebarComponent : public juce::Component
{
public:
    // editor receives the browser's command messages; resources: the
    // editor's, which outlive the sidebar.
    SidebarComponent (EditorResources& resources, juce::Component* editor, PlexaProcessor* processor);
    ~SidebarComponent() override;

    std::function<bool (int rowId, juce::File presetFile, juce::ModifierKeys mods)> patchChosen;

    bool callPatchChosen (int rowId, const juce::File& file, juce::ModifierKeys mods);
    // Fills the browser again after the database changed under it.
    void refreshBrowser (bool refillFacets);

    PresetBrowser& getBrowser() noexcept { return browser; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    juce::Component* editor;
    PlexaProcessor* processor;
    PresetBrowser browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarComponent)
};
