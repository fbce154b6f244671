#include "builtins/framework/InternalPluginFormat.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"

namespace
{
// Registered while the program starts, before any plug-in manager exists.
[[maybe_unused]] const bool registeredWithPluginManager = PluginManager::setBuiltInFormatMaker ([]() -> std::unique_ptr<BuiltInPluginFormat>
                                                                               { return std::make_unique<InternalPluginFormat>(); });
} // namespace

InternalPluginFormat::InternalPluginFormat() = default;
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

const juce::PluginDescription& InternalPluginFormat::getPlexaDescription()
{
    static const auto description = BuiltinCatalogue::describe ("Plexa");
    return description;
}

const juce::PluginDescription& InternalPluginFormat::getSineWaveSynthDescription()
{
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

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name)
{
    juce::String ignored;
    return createInstanceByName (name, ignored);
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceByName (const juce::String& name,
                                                                                       juce::String& errorMessage)
{
    auto* entry = BuiltinCatalogue::find (name);

    if (entry == nullptr)
    {
        errorMessage = invalidNameError;
        return nullptr;
    }

    if (BuiltinCatalogue::getCreator (*entry) == nullptr)
    {
        errorMessage = BuiltinCatalogue::unavailableError (name);
        return nullptr;
    }

    errorMessage.clear();
    auto instance = BuiltinCatalogue::getCreator (*entry) (BuiltinCatalogue::describe (*entry));

    if (instance == nullptr)
        errorMessage = BuiltinCatalogue::unavailableError (name);

    return instance;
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
