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
} // namespace

PlexaProcessor* PlexaVst3Module::takeProcessorMadeHere() noexcept
{
    return std::exchange (processorMadeHere, nullptr);
}

// Each instance is a top-level plug-in instance with the module's one
// composition root, which the first instance makes and the last one takes
// with it, and shows the main editor. Message thread of the host; the
// caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installHostRunLoopTakeOver();
    processorMadeHere = new PlexaProcessor (ProgramRoot::shareProcessWide(), PlexaProcessor::Mode::plugin);
    return processorMadeHere;
}
