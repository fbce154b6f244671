/*
 * Builds a built-in's plug-in description from its name, kind and channel counts.
 */
#include "builtins/framework/BuiltinInfo.h"

#include "builtins/framework/InternalPlugin.h"

juce::PluginDescription BuiltinInfo::describe() const
{
    return InternalPlugin::makeDescription (name, isInstrument(), numInputChannels, numOutputChannels);
}
