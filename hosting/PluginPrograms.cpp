#include "hosting/PluginPrograms.h"

void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index)
{
    const auto numPrograms = plugin.getNumPrograms();

    if (numPrograms >= 2 && (unsigned int) index < (unsigned int) numPrograms)
        plugin.setCurrentProgram (index);
}
