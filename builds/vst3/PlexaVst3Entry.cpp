// The one function the plug-in modules make their processors with, for every
// instance a host creates (the framework's VST 3 client, Plexa.lv2's entry
// points).
#include "ProcessorMadeHere.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"

#include <utility>

namespace
{
thread_local PlexaProcessor* processorMadeHere = nullptr;
thread_local const void* processorOfEditorMadeHere = nullptr;
PlexaVst3Module::ProcessorGoingHandler processorGoingHandler = nullptr;

// Holds the framework up (its message manager and what goes at its
// shutdown). The framework's component holds it and its controller does
// not, yet the engine goes with the last of the two: a host that ends the
// component first would otherwise take the framework down under the engine,
// whose layers then make a message manager again that nothing ends (memory
// and its queue's sockets lost at every unload).
struct FrameworkHold
{
    juce::ScopedJuceInitialiser_GUI framework;
};

// The engine as the module hands it to the framework: it says whose editor
// the framework makes, and takes its editors down before it goes, whatever
// order the host ends an instance and its views in. The hold is its first
// base, so that it goes after the engine has.
class ModuleProcessor final : private FrameworkHold, public PlexaProcessor
{
public:
    using PlexaProcessor::PlexaProcessor;

    ~ModuleProcessor() override
    {
        PlexaVst3Module::processorGoing (this);
    }

    juce::AudioProcessorEditor* createEditor() override
    {
        if (editorToAdopt != nullptr)
            return std::exchange (editorToAdopt, nullptr);

        processorOfEditorMadeHere = this;
        return PlexaProcessor::createEditor();
    }

    // Handed out by the next createEditor(), which the framework's
    // createEditorIfNeeded() makes its active editor.
    juce::AudioProcessorEditor* editorToAdopt = nullptr;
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

void PlexaVst3Module::setProcessorGoingHandler (ProcessorGoingHandler handler) noexcept
{
    processorGoingHandler = handler;
}

void PlexaVst3Module::makeEditorActive (PlexaProcessor& processor, juce::AudioProcessorEditor& editor)
{
    auto* module = dynamic_cast<ModuleProcessor*> (&processor);

    if (module == nullptr || processor.getActiveEditor() != nullptr)
        return;

    module->editorToAdopt = &editor;
    processor.createEditorIfNeeded();
    module->editorToAdopt = nullptr;
}

void PlexaVst3Module::processorGoing (const void* processor)
{
    if (processorGoingHandler != nullptr)
        processorGoingHandler (processor);
}

// Each instance is a top-level plug-in instance with the module's one
// composition root, which the first instance makes and the last one takes
// with it, and shows the main editor. Message thread of the host; the
// caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    processorMadeHere = new ModuleProcessor (ProgramRoot::shareProcessWide(), PlexaProcessor::Mode::plugin);
    return processorMadeHere;
}
