// The roots of engines made without one: tests, benchmarks and fuzzers,
// whose cases change the process's settings and install scripted UI services
// around them while one root serves them all. Product builds do not link
// this library, so no product engine reaches the process's settings.
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/UiServices.h"

namespace
{
struct ProcessServices
{
    juce::SharedResourcePointer<UserSettings> settings;
    const std::unique_ptr<UiServices> processUi = createProcessUiServices();
};

PlexaProcessor::Mode modeForProcess (bool isEmbedded)
{
    if (isEmbedded)
        return PlexaProcessor::Mode::embedded;

    // Plug-in builds have no application object.
    return juce::JUCEApplicationBase::createInstance == nullptr ? PlexaProcessor::Mode::plugin
                                                                : PlexaProcessor::Mode::standalone;
}
} // namespace

EngineRoot::Services EngineRoot::makeDefaultServices (UiServices* ui)
{
    auto process = std::make_shared<ProcessServices>();
    auto& settings = process->settings.get();
    auto& services = ui != nullptr ? *ui : *process->processUi;
    return {std::move (process), settings, services};
}

EngineRoot::EngineRoot()
    : EngineRoot (makeDefaultServices (nullptr))
{
}

EngineRoot::EngineRoot (UiServices& uiToUse)
    : EngineRoot (makeDefaultServices (&uiToUse))
{
}

std::shared_ptr<EngineRoot> EngineRoot::shareDefault()
{
    return shareOnePerProcess<EngineRoot>();
}

PlexaProcessor::PlexaProcessor (bool embedded)
    : PlexaProcessor (modeForProcess (embedded))
{
}

PlexaProcessor::PlexaProcessor (Mode mode)
    : PlexaProcessor (EngineRoot::shareDefault(), mode)
{
}
