#include "builtins/framework/InternalPluginFormat.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"

InternalPluginFormat::InternalPluginFormat()
    : plexaDescription (std::make_unique<juce::PluginDescription> (BuiltinCatalogue::describe ("Plexa")))
    , sineWaveSynthDescription (std::make_unique<juce::PluginDescription> (SineWaveSynth::getDescription()))
    , passThruDescription (std::make_unique<juce::PluginDescription> (PassthruProcessor::getDescription()))
    , sampleDelayDescription (std::make_unique<juce::PluginDescription> (SampleDelay::getDescription()))
{
}

InternalPluginFormat::~InternalPluginFormat() = default;

juce::String InternalPluginFormat::getName() const
{
    return InternalPlugin::formatName;
}

void InternalPluginFormat::getAllTypes (juce::Array<juce::PluginDescription>& results) const
{
    for (auto& entry : BuiltinCatalogue::getEntries())
        results.add (BuiltinCatalogue::describe (entry));
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name) const
{
    juce::String ignored;
    return createInstanceByName (name, ignored);
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name,
                                                                                       juce::String& errorMessage) const
{
    auto* entry = BuiltinCatalogue::find (name);

    if (entry == nullptr)
    {
        errorMessage = invalidNameError;
        return nullptr;
    }

    if (entry->create == nullptr)
    {
        errorMessage = BuiltinCatalogue::unavailableError (name);
        return nullptr;
    }

    errorMessage.clear();
    return entry->create (BuiltinCatalogue::describe (*entry));
}

void InternalPluginFormat::createPluginInstance (const juce::PluginDescription& description,
                                                 double,
                                                 int,
                                                 PluginCreationCallback callback)
{
    juce::String error;
    auto instance = createInstanceByName (description.name, error);
    callback (std::move (instance), error);
}
