// Here rather than beside its header: a root makes the engines that layers
// embed, so building one takes the whole processor, while every service
// below the processor reads its root through EngineRoot.h alone.
#include "engine/EngineRoot.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "engine/processor/PlexaProcessor.h"
#include "presets/ContentPackage.h"

EngineRoot::EngineRoot (UserSettings& settingsToUse, UiServices& uiToUse)
    : EngineRoot (Services{nullptr, settingsToUse, uiToUse})
{
}

EngineRoot::EngineRoot (Services services)
    : servicesOwner (std::move (services.owner))
    , settings (services.settings)
    , ui (services.ui)
    , pluginManager (PluginManager::shareFor (settings))
    , presetDatabase (PresetDatabase::shareFor (settings))
    , catalogue (makeBuiltinCatalogue())
{
    catalogue.setServices (settings, ui);

    // An install that a crash or a kill stopped leaves its staging folder in
    // the data folder; nothing else would ever remove it.
    if (const auto dataFolder = settings.getDataDirectoryPath(); juce::File::isAbsolutePath (dataFolder))
        ContentPackage::removeUnfinishedInstalls (juce::File (dataFolder));

    // Inside a layer the engine is always embedded; it shares its root with
    // the engine that made it.
    catalogue.setCreator (EmbeddedEngine::info, [this] (const juce::PluginDescription&) -> std::unique_ptr<juce::AudioPluginInstance>
                          { return std::make_unique<PlexaProcessor> (*this, PlexaProcessor::Mode::embedded); });

    panLaw.setTypeIndex (settings.getPanLawTypeIndex());
    settings.addListener (this);

    builtInsHanded = std::make_unique<PluginManager::ScopedBuiltIns> (*pluginManager, builtinFormat);

    if (const auto notice = pluginManager->takeListNotice(); notice.isNotEmpty())
        ui.showAlert (UiServices::AlertKind::warning, PluginManager::listNoticeTitle, notice);

    if (const auto refused = pluginManager->knownList.takeRefusals(); refused.isNotEmpty())
        ui.showAlert (UiServices::AlertKind::warning, juce::MyKnownPluginList::refusalsTitle, refused);
}

EngineRoot::~EngineRoot()
{
    builtInsHanded.reset();
    settings.removeListener (this);
}

void EngineRoot::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &settings && eventId == UserSettings::getPosition (UserSettings::SettingId::panLawTypeIndex))
        panLaw.setTypeIndex (settings.getPanLawTypeIndex());
}
