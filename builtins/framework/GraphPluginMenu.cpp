/*
 * Builds the menu of things that can be added to a graph, turns the chosen item id back into a
 * plug-in description and asks the graph to add it. The id is all that passes between building and
 * choosing: it is looked up again in the I/O descriptions and the plug-in manager's types as they
 * are when the choice arrives.
 */
#include "builtins/framework/GraphPluginMenu.h"

#include "builtins/framework/PluginGraph.h"
#include "platform/UiServices.h"

GraphPluginMenu::GraphPluginMenu (PluginGraph& g)
    : graph (g)
{
}

MenuModel GraphPluginMenu::createPluginMenu() const
{
    MenuModel menu;
    const auto ioNodes = graph.getIONodeFormat().getIONodeDescriptions();
    MenuModel ioMenu;
    auto anyEnabled = false;

    for (int i = 0; i < ioNodes.size(); ++i)
    {
        const auto& description = ioNodes.getReference (i);
        // Presence is judged by processor name. An I/O node already in the graph stays listed but
        // cannot be picked, and the submenu is disabled once none is missing.
        const auto missing = graph.findNodeByProcessorName (description.name) == nullptr;
        ioMenu.addItem (firstIONodeId + i, description.name + " (" + description.pluginFormatName + ")", missing);
        anyEnabled = anyEnabled || missing;
    }

    menu.addSubMenu ("Input/Output", std::move (ioMenu), anyEnabled);
    menu.addSeparator();

    MenuModel midiEffects, instruments, audioEffects;
    graph.getPluginManager().addMidiEffectSubsetsToMenu (midiEffects, {}, "All MIDI Effects: ");
    menu.addSubMenu ("MIDI Effects", std::move (midiEffects));
    menu.addSeparator();

    graph.getPluginManager().addInstrumentSubsetsToMenu (instruments, {}, "All Instruments: ");
    menu.addSubMenu ("Instruments", std::move (instruments));
    menu.addSeparator();

    graph.getPluginManager().addAudioEffectSubsetsToMenu (audioEffects, {}, "All Audio Effects: ");
    menu.addSubMenu ("Audio Effects", std::move (audioEffects));
    return menu;
}

juce::PluginDescription GraphPluginMenu::getChosenPluginType (int menuResult) const
{
    const auto ioNodes = graph.getIONodeFormat().getIONodeDescriptions();

    // Ids count from 1: with four I/O nodes, 4 gives index 3, while 5 gives index 4, is out of
    // range and goes to the plug-in manager.
    if (juce::isPositiveAndBelow (menuResult - firstIONodeId, ioNodes.size()))
        return ioNodes[menuResult - firstIONodeId];

    if (auto* type = graph.getPluginManager().getTypeChosenByMenu (menuResult))
        return *type;

    return {};
}

void GraphPluginMenu::menuItemChosen (int menuResult, juce::Point<double> relativePosition)
{
    if (menuResult <= 0)
        return;

    const auto type = getChosenPluginType (menuResult);

    // An empty name marks the empty description of an unknown result.
    if (type.name.isNotEmpty())
        graph.addPluginAsync (type, relativePosition);
}

void GraphPluginMenu::show (juce::Point<double> relativePosition)
{
    if (auto* ui = graph.getUi())
        menuItemChosen (ui->showMenu (createPluginMenu()), relativePosition);
}
