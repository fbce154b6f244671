#pragma once

#include "core/ParametersManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A tree of parameter path names (ParametersManager::buildParameterTree)
// offered as nested popup menus. Leaves are the items, numbered 1, 2, 3 ...
// depth first; a chosen id maps back to a path in two forms:
// - by names, "inst/1/plugin/Cutoff": a node's word is its name up to the
//   first ":" (so "1: Piano" gives "1" and "plugin: Synth" gives "plugin"),
//   except that a name in single quotes is a word of its own, colon and all;
// - by position, "inst/1/plugin/#3": the leaf's place among the leaves below
//   its parent, which stays valid when a plug-in renames its parameters.
class MenuPathTree
{
public:
    explicit MenuPathTree (std::unique_ptr<NamePathTree> tree);

    const NamePathTree& getTree() const noexcept { return *root; }

    // The root's children, as items and sub-menus (the root's own name is
    // never shown).
    void addToPopupMenu (juce::PopupMenu& menu) const;

    // Replaces the contents of paths by the name path of every leaf: entry k
    // is the path of menu item id k + 1.
    void getAllPaths (juce::StringArray& paths) const;

    // The position path of leaf number leafIndex (menu item id - 1); empty
    // when there is no such leaf.
    juce::String getPathForItemId (int leafIndex) const;

    // The recursive parts of the above.
    static void addNodeToMenu (juce::PopupMenu& menu, const NamePathTree& node, int& lastItemId);
    static void collectLeafPaths (const NamePathTree& node, const juce::String& prefix, juce::StringArray& paths);

private:
    static bool findPositionPath (const NamePathTree& node, juce::String prefix, int leafIndex, int& leavesBefore, juce::String& path);

    std::unique_ptr<NamePathTree> root;

    JUCE_DECLARE_NON_COPYABLE (MenuPathTree)
};
