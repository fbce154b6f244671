/*
 * Keeps the description in every case and works out the kind only when asked: the embedded engine
 * is told by its description, the wrapper by the instance's name, so a null instance never counts
 * as a wrapper.
 */
#include "engine/layers/LayerPluginInfo.h"

#include "hosting/PluginFormats.h"

LayerPluginInfo::LayerPluginInfo (const juce::AudioProcessor* plugin, const juce::PluginDescription& pluginDescription, bool checkKind)
    : description (pluginDescription)
{
    if (! checkKind)
        return;

    if (description.pluginFormatName == PluginFormats::builtIns().name && description.name == "Plexa")
        kind = embeddedEngine;
    else
        kind = plugin != nullptr && plugin->getName() == "Plexshell" ? wrapper : ordinary;
}
