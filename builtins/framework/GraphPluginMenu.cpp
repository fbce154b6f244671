#include "builtins/framework/GraphPluginMenu.h"

#include "builtins/framework/PluginGraph.h"
#include "platform/UiServices.h"

GraphPluginMenu::GraphPluginMenu (PluginGraph& g)
    : graph (g)
{
}

void GraphPluginMenu::addPluginsToMenu (juce::PopupMenu& menu) const
{
    const auto ioNodes = graph.getIONodeFormat().getIONodeDescriptions();
    juce::PopupMenu ioMenu;
    auto anyEnabled = false;

    for (int i = 0; i < ioNodes.size(); ++i)
    {
        const auto& description = ioNodes.getReference (i);
        const auto missing = graph.findNodeByProcessorName (description.name) == nullptr;
        ioMenu.addItem (firstIONodeId + i, description.name + " (" + description.pluginFormatName + ")", missing);
        anyEnabled = anyEnabled || missing;
    }

    menu.addSubMenu ("Input/Output", ioMenu, anyEnabled);
    menu.addSeparator();

    juce::PopupMenu midiEffects, instruments, audioEffects;
    pluginManager->addMidiEffectSubsetsToMenu (midiEffects, {}, "All MIDI Effects: ");
    menu.addSubMenu ("MIDI Effects", midiEffects);
    menu.addSeparator();

    pluginManager->addInstrumentSubsetsToMenu (instruments, {}, "All Instruments: ");
    menu.addSubMenu ("Instruments", instruments);
    menu.addSeparator();

    pluginManager->addAudioEffectSubsetsToMenu (audioEffects, {}, "All Audio Effects: ");
    menu.addSubMenu ("Audio Effects", audioEffects);
}

juce::PluginDescription GraphPluginMenu::getChosenPluginType (int menuResult) const
{
    const auto ioNodes = graph.getIONodeFormat().getIONodeDescriptions();

    if (juce::isPositiveAndBelow (menuResult - firstIONodeId, ioNodes.size()))
        return ioNodes[menuResult - firstIONodeId];

    if (auto* type = pluginManager->getTypeChosenByMenu (menuResult))
        return *type;

    return {};
}

void GraphPluginMenu::menuItemChosen (int menuResult, juce::Point<double> relativePosition)
{
    if (menuResult <= 0)
        return;

    const auto type = getChosenPluginType (menuResult);

    if (type.name.isNotEmpty())
        graph.addPluginAsync (type, relativePosition);
}

void GraphPluginMenu::show (juce::Point<double> relativePosition)
{
    juce::PopupMenu menu;
    addPluginsToMenu (menu);
    menuItemChosen (UiServices::get().showMenu (menu), relativePosition);
}
