/*
 * Builds the plug-in's description from one constant and switches on both MIDI flags in the
 * constructor.
 */
#include "builtins/framework/PassthruProcessor.h"

juce::PluginDescription PassthruProcessor::getDescription()
{
    return info.describe();
}

PassthruProcessor::PassthruProcessor (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    acceptsMidiFlag = true;
    producesMidiFlag = true;
}
