// LayerPlugins: the add-effect menus of a layer. Each menu is built by its
// own function and its result handled by another that takes the item id, so
// the menus can be checked without showing them. Message thread.
#include "engine/layers/LayerPlugins.h"

#include "core/EngineEdition.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerStack.h"

#include "platform/UiServices.h"

#include <optional>

namespace
{
// The common top of both add-effect menus. The quick load entry is there only in editions with the
// plug-in selector; otherwise the menu starts empty and the plug-in subsets come first.
MenuModel createAddEffectMenu()
{
    MenuModel menu;

    if (EngineEdition::features.pluginSelector)
    {
        menu.addItem (LayerPlugins::quickLoadMenuId, "Quick Load/Search [Right/Ctrl click]");
        menu.addSeparator();
    }

    return menu;
}
} // namespace

MenuModel LayerPlugins::createAudioEffectMenu() const
{
    auto menu = createAddEffectMenu();
    pluginManager.addAudioEffectSubsetsToMenu (menu, "Add: ", "Add: All Effects");
    return menu;
}

MenuModel LayerPlugins::createMidiEffectMenu() const
{
    auto menu = createAddEffectMenu();
    pluginManager.addMidiEffectSubsetsToMenu (menu, "Add: ", "Add: All Effects");
    return menu;
}

juce::AudioProcessor* LayerPlugins::showAudioEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area)
{
    // The area is not used to place the menu. It is handed on for the chooser, which opens there
    // if the quick load entry is picked.
    return audioEffectMenuChosen (layer, area, root.getUi().showMenu (createAudioEffectMenu()));
}

juce::AudioProcessor* LayerPlugins::showMidiEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area)
{
    return midiEffectMenuChosen (layer, area, root.getUi().showMenu (createMidiEffectMenu()));
}

juce::AudioProcessor* LayerPlugins::audioEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId)
{
    return effectMenuChosen (false, layer, area, menuId);
}

juce::AudioProcessor* LayerPlugins::midiEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId)
{
    return effectMenuChosen (true, layer, area, menuId);
}

// Returns the plug-in that was added, which the layer now owns, or null when nothing was added
// during this call.
juce::AudioProcessor* LayerPlugins::effectMenuChosen (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area, int menuId)
{
    if (menuId == quickLoadMenuId)
    {
        // The chooser adds its pick later, in its own callback, so there is no plug-in to return
        // yet.
        chooseEffectToAdd (isMidi, layer, area);
        return nullptr;
    }

    auto* type = getPluginChosenByMenu (menuId);

    if (type == nullptr || ! (isMidi ? layer.hasMidiChain() : layer.hasAudioChain()) || ! layers.contains (&layer))
        return nullptr;

    // Copied because the pointer leads into the plug-in manager's own data, which may change while
    // the plug-in loads.
    const auto chosen = *type;
    auto fromKnownList = false;
    auto plugin = loadPlugin (chosen, effectChannels (isMidi), effectChannels (isMidi), &fromKnownList);
    auto* raw = plugin.get();

    // Declared after the load, so the slow part runs without the lock. It is taken only if
    // rendering is not already muted, and the optional then holds it until the function returns.
    std::optional<juce::ScopedLock> sl;

    if (! host.isRenderMuted())
        sl.emplace (host.getRenderLock());

    layer.addInsert (isMidi, std::move (plugin), &chosen, fromKnownList);
    return raw;
}
