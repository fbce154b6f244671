#include "gui/toolkit/EditorResources.h"

#include "core/EngineEdition.h"
#include "core/UserSettings.h"
#include "hosting/PluginScanState.h"
#include "platform/UiOutsideAnyRoot.h"
#include "platform/UiServices.h"

EditorResources::EditorResources (UserSettings& settingsToUse, UiServices& uiToUse, LayerColourPalettes* rootPalettes)
    : settings (settingsToUse)
    , ui (uiToUse)
    , theme (rootPalettes)
    , scanState (PluginScanState::shareFor (settingsToUse))
{
    // A root's palettes are its engines', which each engine reads as it is
    // made; a theme of its own reads the data folder's here. The AAX build's
    // older engine reads no palette files.
    if (rootPalettes == nullptr && EngineEdition::features.colourPalettes)
        theme.loadColourPalettes (settings.getPresetsFolder().getChildFile ("Color Palettes"));
}

EditorResources::~EditorResources() = default;

EditorResources* EditorResources::find (const juce::Component& component) noexcept
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (auto* carrier = dynamic_cast<const Carrier*> (c))
            if (auto* resources = carrier->getCarriedResources())
                return resources;

    return nullptr;
}

UiServices& EditorResources::uiOf (const juce::Component& component)
{
    if (auto* resources = find (component))
        return resources->getUi();

    // A widget outside any editor has no root. Every window the program
    // opens carries its root's, so only a test's widget alone gets here.
    return uiOutsideAnyRoot();
}

const GuiTheme& GuiTheme::of (const juce::Component& component) noexcept
{
    return of (&component);
}

const GuiTheme& GuiTheme::of (const juce::Component* component) noexcept
{
    if (auto* resources = component != nullptr ? EditorResources::find (*component) : nullptr)
        return resources->getTheme();

    // The theme of no root: the constant layout, colours and fonts, and the
    // built-in palettes, which no data folder ever changes.
    static const GuiTheme outsideAnyEditor;
    return outsideAnyEditor;
}
