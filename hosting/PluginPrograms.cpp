#include "hosting/PluginPrograms.h"

#include "hosting/PluginFormats.h"

void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index)
{
    const auto numPrograms = plugin.getNumPrograms();

    if (numPrograms >= 2 && (unsigned int) index < (unsigned int) numPrograms)
        plugin.setCurrentProgram (index);
}

void setCurrentProgramAfterState (juce::AudioProcessor& plugin, int index)
{
    // A plug-in of a format without a record was given no state either.
    auto* record = PluginFormats::of (plugin);

    if (record == nullptr || record->programsAreStates)
        return;

    setCurrentProgramIfValid (plugin, index);
}
