/*
 * Describes the graph's four I/O processors and makes them again from a description. The
 * constructor reads each description from a short-lived processor of that type and keeps it; a
 * later request is matched by name against the kept ones, so a saved node is found as long as its
 * name stays the same.
 */
#include "builtins/framework/CBInternalPluginFormat.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "hosting/PluginFormats.h"

using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

namespace
{
juce::PluginDescription describeIONode (IOProcessor::IODeviceType type)
{
    juce::PluginDescription description;
    IOProcessor (type).fillInPluginDescription (description);
    return description;
}
} // namespace

CBInternalPluginFormat::CBInternalPluginFormat()
    : audioInDesc (describeIONode (IOProcessor::audioInputNode))
    , audioOutDesc (describeIONode (IOProcessor::audioOutputNode))
    , midiInDesc (describeIONode (IOProcessor::midiInputNode))
    , midiOutDesc (describeIONode (IOProcessor::midiOutputNode))
{
}

CBInternalPluginFormat::~CBInternalPluginFormat() = default;

juce::String CBInternalPluginFormat::getName() const
{
    return PluginFormats::graphNodes().name;
}

juce::Array<juce::PluginDescription> CBInternalPluginFormat::getIONodeDescriptions() const
{
    return {audioInDesc, audioOutDesc, midiInDesc, midiOutDesc};
}

void CBInternalPluginFormat::createPluginInstance (const juce::PluginDescription& description,
                                                   double,
                                                   int,
                                                   PluginCreationCallback callback)
{
    const std::pair<const juce::PluginDescription*, IOProcessor::IODeviceType> types[] = {
        {&audioOutDesc, IOProcessor::audioOutputNode},
        {&audioInDesc, IOProcessor::audioInputNode},
        {&midiInDesc, IOProcessor::midiInputNode},
        {&midiOutDesc, IOProcessor::midiOutputNode},
    };

    for (auto& [known, type] : types)
    {
        if (description.name == known->name)
        {
            // The new node's ownership passes to the callback with an empty error, and the return
            // keeps the failure call below from running too.
            callback (std::make_unique<IOProcessor> (type), {});
            return;
        }
    }

    // Reached only when none of the four names matched, so the callback runs once on either path.
    callback (nullptr, InternalPluginFormat::invalidNameError);
}
