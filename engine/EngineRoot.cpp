#include "engine/EngineRoot.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "engine/PlexaProcessor.h"
#include "platform/UiServices.h"

EngineRoot::EngineRoot()
    : EngineRoot (nullptr)
{
}

EngineRoot::EngineRoot (UiServices& uiToUse)
    : EngineRoot (&uiToUse)
{
}

EngineRoot::EngineRoot (UiServices* uiToUse)
    : catalogue (makeBuiltinCatalogue()),
      ui (uiToUse)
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

UiServices& EngineRoot::getUi() const noexcept
{
    return ui != nullptr ? *ui : UiServices::get();
}

std::shared_ptr<EngineRoot> EngineRoot::shareDefault()
{
    return shareOnePerProcess<EngineRoot>();
}
