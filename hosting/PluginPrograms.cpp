#include "hosting/PluginPrograms.h"

void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index)
{
    const auto numPrograms = plugin.getNumPrograms();

    if (numPrograms >= 2 && (unsigned int) index < (unsigned int) numPrograms)
        plugin.setCurrentProgram (index);
}

void setCurrentProgramAfterState (juce::AudioProcessor& plugin, int index)
{
    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin))
        if (instance->getPluginDescription().pluginFormatName == "LV2")
            return;

    setCurrentProgramIfValid (plugin, index);
}
