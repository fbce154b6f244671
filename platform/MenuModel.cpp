/*
 * Builds a menu row by row, in the order of the calls, each appending at most one item.
 */
#include "platform/MenuModel.h"

void MenuModel::addItem (int id, const juce::String& text, bool enabled, bool ticked)
{
    Item item;
    item.id = id;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    items.push_back (std::move (item));
}

void MenuModel::addSubMenu (const juce::String& text, MenuModel subMenu, bool enabled, bool ticked)
{
    Item item;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    // Copies of this menu share the one const sub-menu rather than copying its rows.
    item.subMenu = std::make_shared<const MenuModel> (std::move (subMenu));
    items.push_back (std::move (item));
}

void MenuModel::addSeparator()
{
    // Emptiness is tested first, as back() needs an item; a separator added last stays as the
    // final row.
    if (items.empty() || items.back().separator)
        return;

    Item item;
    item.separator = true;
    items.push_back (std::move (item));
}
