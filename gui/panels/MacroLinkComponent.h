#pragma once

#include "gui/panels/MacroPanelServices.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MacroLink;
class MacroLinkListBoxModel;
class MacroLinksEditorComponent;

// One row of a macro's link list: the link's curve, its target's layer and
// path (green when the path resolves, red when not; double-click to edit),
// the enable switch, and buttons to remove the link, learn a new target,
// invert the curve and open the link menu. Rows are made afresh whenever the
// list updates, so nothing of a row outlives it. Message thread only.
class MacroLinkComponent final : public juce::Component
{
    // First: the buttons below take their colours from it.
    ThemeRef theme{*this};

public:
    MacroLinkComponent (const MacroPanelServices& engine, MacroLinksEditorComponent& editor, juce::ListBox& listBox, MacroLinkListBoxModel& model, std::shared_ptr<MacroLink> link);

    static constexpr juce::uint32 selectedColour = 0xff006400;
    static constexpr juce::uint32 resolvedPathColour = 0xff00ff00;
    static constexpr juce::uint32 unresolvedPathColour = 0xffff0000;

    int row = -1;
    bool learning = false;

    MacroLink& getLink() noexcept { return link; }
    // The list makes a row afresh whenever its selection changes; only the
    // selected row's menu button works.
    void setSelected (bool selected);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    IconButton removeButton, menuButton, invertButton;
    FlashingIconButton learnButton;
    FunctionTablePlot plot;
    juce::Label targetLabel, pathLabel;
    juce::ToggleButton enableSwitch;

private:
    void setPathColour (bool resolves);

    const MacroPanelServices engine;
    MacroLinksEditorComponent& editor;
    juce::ListBox& listBox;
    MacroLinkListBoxModel& model;
    std::shared_ptr<MacroLink> linkHolder;
    MacroLink& link;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroLinkComponent)
};
