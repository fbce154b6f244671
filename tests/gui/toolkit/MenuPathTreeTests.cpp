// Path-tree menus: item ids over the leaves depth first, and the name and
// position paths they map back to, on small trees and on a real patch with
// nested ComboBoxes and an embedded engine, where both forms must name the
// same parameter.
#include "gui/toolkit/MenuPathTree.h"

#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "builtins/ComboBoxTestSupport.h"
#include "core/ParameterAddressing.h"
#include "engine/processor/PlexaProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A tree from an indented outline: two spaces per level.
std::unique_ptr<NamePathTree> treeFrom (const juce::StringArray& outline)
{
    auto root = std::make_unique<NamePathTree> ("root");
    // Entry d is the node that a line of depth d hangs from, so the root stands at index 0.
    juce::Array<NamePathTree*> parents{root.get()};

    for (const auto& line : outline)
    {
        const auto depth = (line.length() - line.trimStart().length()) / 2;
        // Cuts the list back to the ancestors of this line. Before "Pan" it holds root, inst, 1:
        // Piano and Volume; depth 2 keeps three of them, and 1: Piano becomes the parent. A line
        // may go only one level deeper than the one before, as a larger step would pad the list
        // with null pointers.
        parents.resize (depth + 1);
        parents.add (&parents[depth]->addLeaf (line.trimStart()));
    }

    return root;
}

// Item texts with their ids, sub-menus as "name >" with their items indented.
void describeMenu (const juce::PopupMenu& menu, const juce::String& indent, juce::StringArray& lines)
{
    // The iterator stays on one level by default; the recursion below visits the sub-menus, so
    // that their items can be indented.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Checked here so that any test describing a menu also proves its entries can be chosen.
        EXPECT_TRUE (item.isEnabled) << item.text;

        if (item.subMenu != nullptr)
        {
            lines.add (indent + item.text + " >");
            describeMenu (*item.subMenu, indent + "  ", lines);
        }
        else
        {
            lines.add (indent + item.text + " = " + juce::String (item.itemID));
        }
    }
}

juce::StringArray describeMenu (const MenuPathTree& tree)
{
    juce::PopupMenu menu;
    tree.addToPopupMenu (menu);
    juce::StringArray lines;
    describeMenu (menu, {}, lines);
    return lines;
}

juce::StringArray positionPaths (const MenuPathTree& tree, int count)
{
    juce::StringArray paths;

    // getPathForItemId counts from 0, while the ids in the menu start at 1, since PopupMenu uses 0
    // for a dismissed menu.
    for (int i = 0; i < count; ++i)
        paths.add (tree.getPathForItemId (i));

    return paths;
}
} // namespace

TEST (MenuPathTree, ItemIdsMapToNamePathsAndPositionPaths)
{
    struct Case
    {
        const char* what;
        juce::StringArray outline;
        juce::StringArray menu;
        juce::StringArray namePaths;
        juce::StringArray positionPaths;
    };

    // In a name path a node is cut at its colon, "1: Piano" becoming "1", unless it is quoted. A
    // position path replaces the last part by the number of leaves that come before it under the
    // same parent, those in sub-menus included. So "mute" is #5, after mixLevel, two sends and two
    // plug-in parameters, and not #3 as a count of direct children would give.
    const Case cases[] = {
        {"a layer with two parameters",
         {"inst", "  1: Piano", "    Volume", "    Pan"},
         {"inst >", "  1: Piano >", "    Volume = 1", "    Pan = 2"},
         {"inst/1/Volume", "inst/1/Pan"},
         {"inst/1/#0", "inst/1/#1"}},
        {"leaves under the root",
         {"variation", "inst", "  1: Lead", "    mixLevel", "embed"},
         {"variation = 1", "inst >", "  1: Lead >", "    mixLevel = 2", "embed = 3"},
         {"variation", "inst/1/mixLevel", "embed"},
         {"#0", "inst/1/#0", "#2"}},
        {"nested leaves count among their parent's",
         {"1: Pad", "  mixLevel", "  auxSend", "    1", "    2", "  plugin: Synth", "    Cutoff", "    'Mix:Wet'", "  mute"},
         {"1: Pad >", "  mixLevel = 1", "  auxSend >", "    1 = 2", "    2 = 3", "  plugin: Synth >", "    Cutoff = 4", "    'Mix:Wet' = 5", "  mute = 6"},
         {"1/mixLevel", "1/auxSend/1", "1/auxSend/2", "1/plugin/Cutoff", "1/plugin/'Mix:Wet'", "1/mute"},
         {"1/#0", "1/auxSend/#0", "1/auxSend/#1", "1/plugin/#0", "1/plugin/#1", "1/#5"}},
        {"a quoted node with a colon is whole in names, cut in positions",
         {"plugin", "  'A:B'", "    x"},
         {"plugin >", "  'A:B' >", "    x = 1"},
         {"plugin/'A:B'/x"},
         {"plugin/'A/#0"}},
        {"an empty tree",
         {},
         {},
         {},
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MenuPathTree tree (treeFrom (c.outline));
        EXPECT_EQ (describeMenu (tree), c.menu);

        // The old entry must vanish, which shows that getAllPaths replaces the list instead of
        // adding to it. For the empty tree this is what proves that anything was done.
        juce::StringArray names{"stale"};
        tree.getAllPaths (names);
        EXPECT_EQ (names, c.namePaths);
        EXPECT_EQ (positionPaths (tree, c.positionPaths.size()), c.positionPaths);

        // Past the last leaf, or before the first, there is no path.
        EXPECT_EQ (tree.getPathForItemId (c.namePaths.size()), juce::String());
        EXPECT_EQ (tree.getPathForItemId (-1), juce::String());
    }
}

TEST (MenuPathTree, PathsOfAPatchWithNestedComboBoxesAndAnEmbeddedEngine)
{
    using namespace ComboBoxTestSupport;
    using LayerTestPlugins::ParameterPlugin;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // INST 1 plays a ComboBox holding a knob box and a ComboBox with
    // another knob box; INST 2 is an embedded engine.
    auto instrument = createComboBox();
    // The raw pointer is kept because ownership moves into the graph on the next line; it serves
    // below to check which instance a path resolves to.
    auto* knobs = new ParameterPlugin ("Knobs", {"Cutoff", "Depth"});
    addInstance (instrument->getPluginGraph(), std::unique_ptr<juce::AudioPluginInstance> (knobs));
    auto inner = createComboBox();
    // Same plug-in name and a same-named first parameter as in the outer box, so only the full
    // path can tell the two apart.
    auto* innerKnobs = new ParameterPlugin ("Knobs", {"Cutoff", "Mix:Wet"});
    addInstance (inner->getPluginGraph(), std::unique_ptr<juce::AudioPluginInstance> (innerKnobs));
    // Done after the inner box has been filled, because inner is empty once moved from.
    addInstance (instrument->getPluginGraph(), std::move (inner));
    processor.getLayers().getInstrumentLayers()[0]->setMainPlugin (std::move (instrument), nullptr, false);
    auto& embedded = ProcessorTestSupport::addEmbeddedInstanceLayer (processor);

    MenuPathTree tree (processor.getParameterPaths().buildParameterTree ("root"));
    juce::StringArray names;
    tree.getAllPaths (names);

    juce::PopupMenu menu;
    tree.addToPopupMenu (menu);
    auto items = 0;
    // A std::function, since the lambda has to call itself by name for the sub-menus.
    std::function<void (const juce::PopupMenu&)> count = [&] (const juce::PopupMenu& m)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (it.getItem().subMenu != nullptr)
                count (*it.getItem().subMenu);
            else
                EXPECT_EQ (it.getItem().itemID, ++items);
    };
    count (menu);
    // Together with the running check on the ids this shows they go from 1 to the number of names
    // without gaps, in the order of the tree.
    EXPECT_EQ (items, names.size());

    // Every name path names something the engine resolves.
    for (const auto& path : names)
        EXPECT_TRUE (parameterPathExists (processor, path)) << path;

    struct Case
    {
        const char* namePath;
        const char* positionPath;
        juce::AudioProcessor* plugin;
        int index;
    };

    // Both boxes number their contents separately, so "Knobs 1" appears in each. Macro3 has index
    // 2 because the names count from 1 and the positions from 0.
    const Case cases[] = {
        {"inst/1/plugin/Knobs 1/Depth", "inst/1/plugin/Knobs 1/#1", knobs, 1},
        {"inst/1/plugin/ComboBox 1/Knobs 1/Cutoff", "inst/1/plugin/ComboBox 1/Knobs 1/#0", innerKnobs, 0},
        {"inst/1/plugin/ComboBox 1/Knobs 1/'Mix:Wet'", "inst/1/plugin/ComboBox 1/Knobs 1/#1", innerKnobs, 1},
        // The embedded engine is offered as a plug-in with its knobs.
        {"inst/2/plugin/Macro3", "inst/2/plugin/#2", &embedded, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.namePath);
        // indexOf gives -1 for a missing name, which turns into id 0 and is stopped by the ASSERT
        // below, with the names printed for comparison.
        const auto id = names.indexOf (c.namePath) + 1;
        ASSERT_GT (id, 0) << names.joinIntoString ("\n");
        EXPECT_EQ (tree.getPathForItemId (id - 1), c.positionPath);

        for (const auto& path : {juce::String (c.namePath), tree.getPathForItemId (id - 1)})
        {
            // Fresh for each of the two path forms, so a result left from the name path cannot
            // make the position path pass.
            MyParameter* parameter = nullptr;
            juce::AudioProcessor* plugin = nullptr;
            int index = -1;
            EXPECT_EQ (resolveParameterFromPath (processor, path, parameter, plugin, index), ParametersManager::resolvedPluginParameter) << path;
            EXPECT_EQ (plugin, c.plugin) << path;
            EXPECT_EQ (index, c.index) << path;
        }
    }
}
