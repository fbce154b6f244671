/*
 * Connects the preset browser to whoever sets patchChosen and places it between two side margins.
 * A choice travels from the browser through callPatchChosen(), whose bool answer goes back to the
 * browser.
 */
#include "gui/presets/SidebarComponent.h"

SidebarComponent::SidebarComponent (EditorResources& resources, juce::Component* e, PlexaProcessor* p)
    : editor (e)
    , processor (p)
    , browser (resources, p, e)
{
    browser.patchChosen = [this] (int rowId, juce::File file, juce::ModifierKeys mods)
    { return callPatchChosen (rowId, file, mods); };
    addAndMakeVisible (browser);
}

SidebarComponent::~SidebarComponent()
{
    browser.patchChosen = nullptr;
}

bool SidebarComponent::callPatchChosen (int rowId, const juce::File& file, juce::ModifierKeys mods)
{
    // Without a handler the answer is true only when no modifier flag at all is set, mouse buttons
    // included.
    if (! patchChosen)
        return mods.getRawFlags() == 0;

    return patchChosen (rowId, file, mods);
}

void SidebarComponent::refreshBrowser (bool refillFacets)
{
    browser.showBuildingOverlay (false);

    if (refillFacets)
        browser.updateFacetLists (true);

    browser.updatePresetList();
}

void SidebarComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void SidebarComponent::resized()
{
    const auto gap = theme->gap;
    // With a gap of 4 and a width of 200 the browser is 192 wide; a panel narrower than both
    // margins gives it width 0.
    browser.setBounds (gap, 0, juce::jmax (0, getWidth() - 2 * gap), juce::jmax (0, getHeight()));
}
