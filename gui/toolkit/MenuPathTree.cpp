/*
 * Turns a tree of named nodes into nested popup menus and translates a chosen item back into a
 * path. The three recursive walks visit children in the same depth-first order and treat a node
 * without children as a leaf, and this shared order is what ties a menu id to its name path and
 * its position path. A change of order in one walk has to be made in all three.
 */
#include "gui/toolkit/MenuPathTree.h"

namespace
{
juce::String beforeColon (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (":", false, false);
}

// A parameter whose own name holds a colon is listed in quotes and keeps it.
juce::String nameWord (const juce::String& nodeName)
{
    return nodeName.startsWith ("'") ? nodeName : beforeColon (nodeName);
}
} // namespace

// A null tree becomes a single unnamed node, so root can be dereferenced everywhere and the menu
// is merely empty.
MenuPathTree::MenuPathTree (std::unique_ptr<NamePathTree> tree)
    : root (tree != nullptr ? std::move (tree) : std::make_unique<NamePathTree> (juce::String()))
{
}

void MenuPathTree::addToPopupMenu (juce::PopupMenu& menu) const
{
    auto lastItemId = 0;
    addNodeToMenu (menu, *root, lastItemId);
}

void MenuPathTree::addNodeToMenu (juce::PopupMenu& menu, const NamePathTree& node, int& lastItemId)
{
    for (auto* child : node.children)
    {
        if (child->children.isEmpty())
        {
            menu.addItem (++lastItemId, child->name, true);
        }
        else
        {
            juce::PopupMenu subMenu;
            // The counter is passed by reference, so ids run on through the sub-menu and continue
            // after it.
            addNodeToMenu (subMenu, *child, lastItemId);
            menu.addSubMenu (child->name, subMenu, true);
        }
    }
}

void MenuPathTree::getAllPaths (juce::StringArray& paths) const
{
    paths.clear();

    for (auto* child : root->children)
        collectLeafPaths (*child, {}, paths);
}

void MenuPathTree::collectLeafPaths (const NamePathTree& node, const juce::String& prefix, juce::StringArray& paths)
{
    const auto word = nameWord (node.name);
    const auto path = prefix.isEmpty() ? word : prefix + "/" + word;

    if (node.children.isEmpty())
    {
        paths.add (path);
        return;
    }

    for (auto* child : node.children)
        collectLeafPaths (*child, path, paths);
}

juce::String MenuPathTree::getPathForItemId (int leafIndex) const
{
    juce::String path;
    auto leavesBefore = 0;

    if (leafIndex >= 0 && findPositionPath (*root, {}, leafIndex, leavesBefore, path))
        return path;

    return {};
}

bool MenuPathTree::findPositionPath (const NamePathTree& node, juce::String prefix, int leafIndex, int& leavesBefore, juce::String& path)
{
    if (prefix.isNotEmpty())
        prefix << "/";

    // Leaves met so far below node, nested ones included.
    auto leavesBelow = 0;

    for (auto* child : node.children)
    {
        if (child->children.isEmpty())
        {
            if (leavesBefore == leafIndex)
            {
                path = prefix + "#" + juce::String (leavesBelow);
                return true;
            }

            ++leavesBefore;
            ++leavesBelow;
        }
        else
        {
            const auto before = leavesBefore;

            // The cut comes after joining: "inst/" and "1: Piano" become "inst/1".
            if (findPositionPath (*child, beforeColon (prefix + child->name), leafIndex, leavesBefore, path))
                return true;

            // Nested leaves use up positions here too: after a leaf and a branch of two leaves,
            // the next leaf is #3.
            leavesBelow += leavesBefore - before;
        }
    }

    return false;
}
