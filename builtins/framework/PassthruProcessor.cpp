#include "builtins/framework/PassthruProcessor.h"

#include "builtins/framework/BuiltinCatalogue.h"

juce::PluginDescription PassthruProcessor::getDescription()
{
    return BuiltinCatalogue::describe ("PassThru");
}

PassthruProcessor::PassthruProcessor (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    acceptsMidiFlag = true;
    producesMidiFlag = true;
}
