#include "engine/EngineRoot.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "engine/PlexaProcessor.h"

EngineRoot::EngineRoot()
    : catalogue (makeBuiltinCatalogue())
{
    // Inside a layer the engine is always embedded; it shares its root with
    // the engine that made it.
    catalogue.setCreator (EmbeddedEngine::info, [this] (const juce::PluginDescription&) -> std::unique_ptr<juce::AudioPluginInstance>
                          { return std::make_unique<PlexaProcessor> (*this, PlexaProcessor::Mode::embedded); });

    panLaw.setTypeIndex (settings->getPanLawTypeIndex());
    settings->addListener (this);

    builtInsHanded = std::make_unique<PluginManager::ScopedBuiltIns> (*pluginManager, builtinFormat);
}

EngineRoot::~EngineRoot()
{
    builtInsHanded.reset();
    settings->removeListener (this);
}

void EngineRoot::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &settings.get() && eventId == UserSettings::getPosition (UserSettings::SettingId::panLawTypeIndex))
        panLaw.setTypeIndex (settings->getPanLawTypeIndex());
}

std::shared_ptr<EngineRoot> EngineRoot::shareDefault()
{
    return shareOnePerProcess<EngineRoot>();
}
