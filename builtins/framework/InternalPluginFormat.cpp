/*
 * Presents a catalogue of built-in processors as a JUCE plug-in format. Listing walks the
 * catalogue's entries in order, and creation passes a name to the catalogue, which returns the
 * instance or fills in an error text. The framework's creation call and both lookups by name end
 * in the same place, so a name that fails does so alike on each path.
 */
#include "builtins/framework/InternalPluginFormat.h"

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "hosting/PluginFormats.h"

InternalPluginFormat::InternalPluginFormat (const BuiltinCatalogue& catalogueToList)
    : catalogue (catalogueToList)
{
}

InternalPluginFormat::~InternalPluginFormat() = default;

juce::String InternalPluginFormat::getName() const
{
    return PluginFormats::builtIns().name;
}

void InternalPluginFormat::getAllTypes (juce::Array<juce::PluginDescription>& results) const
{
    for (auto& entry : catalogue.getEntries())
        results.add (entry.info.describe());
}

const juce::PluginDescription& InternalPluginFormat::getSineWaveSynthDescription()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const auto description = SineWaveSynth::getDescription();
    return description;
}

const juce::PluginDescription& InternalPluginFormat::getPassThruDescription()
{
    static const auto description = PassthruProcessor::getDescription();
    return description;
}

const juce::PluginDescription& InternalPluginFormat::getSampleDelayDescription()
{
    static const auto description = SampleDelay::getDescription();
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name) const
{
    juce::String ignored;
    return createInstanceByName (name, ignored);
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name,
                                                                                       juce::String& errorMessage) const
{
    return catalogue.create (name, errorMessage);
}

void InternalPluginFormat::createPluginInstance (const juce::PluginDescription& description,
                                                 double,
                                                 int,
                                                 PluginCreationCallback callback)
{
    juce::String error;
    auto instance = createInstanceByName (description.name, error);
    // The callback takes ownership of the instance; after a failure it gets a null pointer
    // together with the reason.
    callback (std::move (instance), error);
}
