/*
 * Turns a plug-in pick into one scripted popup menu: launch fills the menu with the known types a
 * kind admits, maps the returned id back to a type and passes a copy of it to the callback from a
 * later message, and a dismissed menu ends there without a call.
 */
#include "KnownPluginMenuChooser.h"

#include "platform/UiServices.h"

bool KnownPluginMenuChooser::admits (Kind kind, const juce::PluginDescription& type)
{
    if (kind == instruments)
        return type.isInstrument;

    // The two built-ins named here count as effects even when they report themselves as
    // instruments, in which case both kinds list them.
    if (kind == effects)
        return ! type.isInstrument || type.name == "ComboBox" || type.name == "MIDI Monitor";

    return true;
}

juce::PopupMenu KnownPluginMenuChooser::createMenu (Kind kind) const
{
    juce::PopupMenu menu;

    for (const auto& entry : pluginManager->sortedTypes)
        if (admits (kind, entry.description))
            menu.addItem (PluginManager::menuIdBase + entry.typeIndex, entry.description.descriptiveName.isNotEmpty() ? entry.description.descriptiveName : entry.description.name);

    return menu;
}

const juce::PluginDescription* KnownPluginMenuChooser::getChosenType (int menuId) const
{
    return menuId == 0 ? nullptr : pluginManager->getTypeChosenByMenu (menuId);
}

void KnownPluginMenuChooser::launch (Kind kind, juce::Rectangle<int>, PickCallback onPick)
{
    const auto* chosen = getChosenType (UiServices::get().showMenu (createMenu (kind)));

    if (chosen == nullptr || onPick == nullptr)
        return;

    // The pick arrives later, as the selector's would.
    juce::MessageManager::callAsync ([type = *chosen, onPick = std::move (onPick)]
                                     { onPick (type); });
}
