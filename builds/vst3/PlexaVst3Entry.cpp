// The one function the VST 3 client wrapper asks of the module: a processor
// for every component instance the host creates.
#include "HostRunLoopTakeOver.h"
#include "ProcessorMadeHere.h"
#include "engine/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"

#include <utility>

namespace
{
thread_local PlexaProcessor* processorMadeHere = nullptr;
thread_local const void* processorOfEditorMadeHere = nullptr;

// The engine as the module hands it to the framework: it says whose editor
// the framework makes, and takes its editors down before it goes, whatever
// order the host ends an instance and its views in.
class ModuleProcessor final : public PlexaProcessor
{
public:
    using PlexaProcessor::PlexaProcessor;

    ~ModuleProcessor() override
    {
        PlexaVst3Module::processorGoing (this);
    }

    juce::AudioProcessorEditor* createEditor() override
    {
        processorOfEditorMadeHere = this;
        return PlexaProcessor::createEditor();
    }
};
} // namespace

PlexaProcessor* PlexaVst3Module::takeProcessorMadeHere() noexcept
{
    return std::exchange (processorMadeHere, nullptr);
}

const void* PlexaVst3Module::takeProcessorOfEditorMadeHere() noexcept
{
    return std::exchange (processorOfEditorMadeHere, nullptr);
}

// Each instance is a top-level plug-in instance with the module's one
// composition root, which the first instance makes and the last one takes
// with it, and shows the main editor. Message thread of the host; the
// caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installHostRunLoopTakeOver();
    processorMadeHere = new ModuleProcessor (ProgramRoot::shareProcessWide(), PlexaProcessor::Mode::plugin);
    return processorMadeHere;
}
