/*
 * Builds the objects that a program's engines share and keeps the pan law in step with the
 * settings. The public constructors all end in one private constructor, which picks the settings
 * and UI services, fills the catalogue, starts listening and then hands the built-in format to the
 * plug-in manager. Later setting changes arrive through eventReceived, and the destructor undoes
 * the hand-over and the listening.
 */
#include "engine/EngineRoot.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "engine/PlexaProcessor.h"
#include "platform/UiServices.h"

struct EngineRoot::SharedTestServices
{
    juce::SharedResourcePointer<UserSettings> settings;
    const std::unique_ptr<UiServices> processUi = createProcessUiServices();
};

EngineRoot::EngineRoot (UserSettings& settingsToUse, UiServices& uiToUse)
    : EngineRoot (nullptr, &settingsToUse, &uiToUse)
{
}

EngineRoot::EngineRoot()
    : EngineRoot (std::make_unique<SharedTestServices>(), nullptr, nullptr)
{
}

EngineRoot::EngineRoot (UiServices& uiToUse)
    : EngineRoot (std::make_unique<SharedTestServices>(), nullptr, &uiToUse)
{
}

// A null pointer selects the matching service from shared, so shared may be null only when both
// pointers are given.
EngineRoot::EngineRoot (std::unique_ptr<SharedTestServices> shared, UserSettings* settingsToUse, UiServices* uiToUse)
    : sharedTestServices (std::move (shared)),
      settings (settingsToUse != nullptr ? *settingsToUse : *sharedTestServices->settings),
      ui (uiToUse != nullptr ? *uiToUse : *sharedTestServices->processUi),
      pluginManager (PluginManager::shareFor (settings)),
      presetDatabase (PresetDatabase::shareFor (settings)),
      catalogue (makeBuiltinCatalogue())
{
    catalogue.setServices (settings, ui);

    // Inside a layer the engine is always embedded; it shares its root with
    // the engine that made it.
    catalogue.setCreator (EmbeddedEngine::info, [this] (const juce::PluginDescription&) -> std::unique_ptr<juce::AudioPluginInstance>
                          { return std::make_unique<PlexaProcessor> (*this, PlexaProcessor::Mode::embedded); });

    // Listening reports only later changes, so the stored value is read once here.
    panLaw.setTypeIndex (settings.getPanLawTypeIndex());
    settings.addListener (this);

    builtInsHanded = std::make_unique<PluginManager::ScopedBuiltIns> (*pluginManager, builtinFormat);

    if (const auto notice = pluginManager->takeListNotice(); notice.isNotEmpty())
        ui.showAlert (UiServices::AlertKind::warning, PluginManager::listNoticeTitle, notice);
}

EngineRoot::~EngineRoot()
{
    // The manager gives up the built-in format while the format and its catalogue still exist.
    builtInsHanded.reset();
    // The settings outlive this root and would otherwise keep a dangling listener.
    settings.removeListener (this);
}

void EngineRoot::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &settings && eventId == UserSettings::getPosition (UserSettings::SettingId::panLawTypeIndex))
        panLaw.setTypeIndex (settings.getPanLawTypeIndex());
}

std::shared_ptr<EngineRoot> EngineRoot::shareDefault()
{
    return shareOnePerProcess<EngineRoot>();
}
