// The "Internal" format of the graph's I/O nodes and the add-plug-in menu.
#include "ComboBoxTestSupport.h"

#include "common/TestMessageLoop.h"

#include "builtins/framework/CBInternalPluginFormat.h"
#include "builtins/framework/GraphPluginMenu.h"
#include "hosting/PluginManager.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

using namespace ComboBoxTestSupport;
using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

namespace
{
// The fields the tests compare, copied out of the menu so they can be kept in a vector after the
// iterator has moved on.
struct Item
{
    juce::String text;
    int id;
    bool enabled;
};

// Lists the top level only: a sub-menu appears as one item with its own text. Separators are left
// out, so positions in the result count real items.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;

    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        if (! i.getItem().isSeparator)
            items.push_back ({i.getItem().text, i.getItem().itemID, i.getItem().isEnabled});

    return items;
}

// Gives null when no item has the text and also when the item has no sub-menu; in the first case
// *enabled keeps its old value. The pointer belongs to the menu, which must outlive it.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text, bool* enabled = nullptr)
{
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
    {
        if (i.getItem().text == text)
        {
            if (enabled != nullptr)
                *enabled = i.getItem().isEnabled;

            return i.getItem().subMenu.get();
        }
    }

    return nullptr;
}
} // namespace

TEST (CBInternalPluginFormat, DescribesAndMakesTheFourIONodesByNameOnly)
{
    CBInternalPluginFormat format;
    const auto descriptions = format.getIONodeDescriptions();

    struct Case
    {
        const char* name;
        IOProcessor::IODeviceType type;
    };

    const Case cases[] = {{"Audio Input", IOProcessor::audioInputNode},
                          {"Audio Output", IOProcessor::audioOutputNode},
                          {"MIDI Input", IOProcessor::midiInputNode},
                          {"MIDI Output", IOProcessor::midiOutputNode}};

    ASSERT_EQ (descriptions.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (descriptions[i].name, cases[i].name);
        EXPECT_EQ (descriptions[i].pluginFormatName, "Internal");
        EXPECT_EQ (descriptions[i].category, "I/O devices");

        // Whatever format the description claims.
        auto description = descriptions[i];
        description.pluginFormatName = "VST3";
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        auto* io = dynamic_cast<IOProcessor*> (instance.get());
        // A null instance and a processor of another class both end as null after the cast, so
        // this one check covers both before io is used.
        ASSERT_NE (io, nullptr) << cases[i].name;
        EXPECT_EQ (io->getType(), cases[i].type);
        EXPECT_TRUE (error.isEmpty());
    }

    // A built-in effect's name is not one of the four I/O names, so this format gives null and a
    // reason instead of an instance.
    juce::PluginDescription other;
    other.name = "Sample Delay";
    juce::String error;
    EXPECT_EQ (format.createInstanceFromDescription (other, 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "Invalid internal plugin name");
    EXPECT_EQ (format.getName(), "Internal");
}

TEST (GraphPluginMenu, OffersOnlyTheIONodesTheGraphLacksThenThePluginKinds)
{
    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    GraphPluginMenu pluginMenu (graph);

    const auto menu = toPopupMenu (pluginMenu.createPluginMenu());

    std::vector<juce::String> topLevel;

    for (auto& item : itemsOf (menu))
        topLevel.push_back (item.text);

    EXPECT_EQ (topLevel, (std::vector<juce::String>{"Input/Output", "MIDI Effects", "Instruments", "Audio Effects"}));

    // Starts as true so that the check below can pass only if subMenu() found the item and wrote
    // its disabled state.
    bool ioEnabled = true;
    auto* io = subMenu (menu, "Input/Output", &ioEnabled);
    ASSERT_NE (io, nullptr);
    EXPECT_FALSE (ioEnabled);

    auto items = itemsOf (*io);
    ASSERT_EQ (items.size(), 4u);
    const char* texts[] = {"Audio Input (Internal)", "Audio Output (Internal)", "MIDI Input (Internal)", "MIDI Output (Internal)"};

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (items[(size_t) i].text, texts[i]);
        // Item ids run from 1 to 4 in the order of the list, which leaves 0 free for a menu closed
        // without a choice.
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_FALSE (items[(size_t) i].enabled);
    }

    // The built-ins are among the known plug-ins: the effect menu lists
    // Sample Delay under the manager's numbering.
    bool foundDelay = false;

    // The true makes the iterator descend into nested sub-menus, so the delay is found however the
    // effects are grouped. Its id goes back through getChosenPluginType(), which shows that the
    // menu and the lookup number the plug-ins alike.
    for (juce::PopupMenu::MenuItemIterator i (*subMenu (menu, "Audio Effects"), true); i.next();)
        if (i.getItem().text.contains ("Sample Delay"))
            foundDelay = pluginMenu.getChosenPluginType (i.getItem().itemID).name == "Sample Delay";

    EXPECT_TRUE (foundDelay);

    // Without its MIDI output node only that item (and so the sub-menu) is
    // offered.
    graph.removeNode (ioNode (graph, "MIDI Output"));
    // The first menu shows the graph as it was when built, so a new one is needed after the
    // removal; io then points into this one.
    const auto again = toPopupMenu (pluginMenu.createPluginMenu());
    io = subMenu (again, "Input/Output", &ioEnabled);
    EXPECT_TRUE (ioEnabled);
    items = itemsOf (*io);
    EXPECT_EQ (std::count_if (items.begin(), items.end(), [] (auto& i)
                              { return i.enabled; }),
               1);
    // Items for nodes the graph still has stay listed but disabled, so the MIDI output keeps
    // position 3 and id 4.
    EXPECT_TRUE (items[3].enabled);
}

TEST (GraphPluginMenu, ResultsNameIONodesOrKnownPluginsAndTheHandlerAddsThem)
{
    ScriptedUiServices ui;
    const UiServices::ScopedInstall install (ui);

    auto comboBox = createComboBox();
    auto& graph = comboBox->getPluginGraph();
    GraphPluginMenu pluginMenu (graph);
    auto* manager = &graph.getPluginManager();

    // Ids 1 to 4 name the I/O nodes. From menuIdBase on, the id less the base is an index into
    // allTypes, so base plus size is one past the last. That id, 0 and 5 all give an empty
    // description.
    EXPECT_EQ (pluginMenu.getChosenPluginType (2).name, "Audio Output");
    EXPECT_EQ (pluginMenu.getChosenPluginType (PluginManager::menuIdBase).name, manager->allTypes[0].name);
    EXPECT_TRUE (pluginMenu.getChosenPluginType (PluginManager::menuIdBase + manager->allTypes.size()).name.isEmpty());
    EXPECT_TRUE (pluginMenu.getChosenPluginType (0).name.isEmpty());
    EXPECT_TRUE (pluginMenu.getChosenPluginType (5).name.isEmpty());

    // The user deletes the MIDI output and picks it again from the menu,
    // then picks nothing.
    graph.removeNode (ioNode (graph, "MIDI Output"));
    // One answer for each show(): 4 is the id of the MIDI output item, 0 means nothing was picked.
    ui.menuAnswers = {4, 0};
    pluginMenu.show ({0.3, 0.8});
    pluginMenu.show ({0.5, 0.5});
    // Lets pending messages be handled before the results are checked.
    pumpMessages();

    ASSERT_EQ (ui.shown.size(), 2u);
    EXPECT_EQ (ui.shown[0].kind, "menu");
    // Three nodes were left after the removal; the answer 4 adds one and the answer 0 adds none.
    EXPECT_EQ (graph.graph.getNodes().size(), 4);
    auto midiOut = graph.findNodeByProcessorName ("MIDI Output");
    ASSERT_NE (midiOut, nullptr);
    // The node is found by its processor's plain name, while the display name it got on being
    // added carries a number.
    EXPECT_EQ (midiOut->properties["displayName"].toString(), "MIDI Output 1");
    // The position given to the first show() has to reach the node that its answer creates.
    EXPECT_EQ (graph.getNodeRelativePosition (midiOut->nodeID), juce::Point<double> (0.3, 0.8));
}
