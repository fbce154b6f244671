#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A menu as plain data: what the engine and the plug-in lists offer, built
// without any GUI class, and shown by UiServices (which turns it into the
// framework's menu with the same item ids, so a chosen id means what the
// builder gave it). Sub-menus are fixed once added.
class MenuModel
{
public:
    struct Item
    {
        // 0 for a separator or a sub-menu's own row.
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        bool separator = false;
        std::shared_ptr<const MenuModel> subMenu;
    };

    void addItem (int id, const juce::String& text, bool enabled = true, bool ticked = false);
    void addSubMenu (const juce::String& text, MenuModel subMenu, bool enabled = true, bool ticked = false);
    // As the framework's menus do, a separator at the top or after another
    // one is left out.
    void addSeparator();

    const std::vector<Item>& getItems() const noexcept { return items; }
    bool isEmpty() const noexcept { return items.empty(); }

private:
    std::vector<Item> items;
};
