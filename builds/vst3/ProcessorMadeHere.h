#pragma once

class PlexaProcessor;

namespace juce
{
class AudioProcessorEditor;
}

namespace PlexaVst3Module
{
// The processor createPluginFilter made last on the calling thread, handed
// out once. The framework makes the processor while it constructs a
// component, on the thread that asked the factory for it, so the module's
// factory takes it right after: the component it wraps owns it.
PlexaProcessor* takeProcessorMadeHere() noexcept;

// The processor whose editor was made last on the calling thread, handed
// out once. The framework makes the editor while it makes a view, so the
// module's controller learns which processor its new view shows.
const void* takeProcessorOfEditorMadeHere() noexcept;

// The processor is about to go: every editor view that shows it drops its
// editor first, through the handler the module's views set (the VST 3
// module's HostSafeView); without one nothing happens.
void processorGoing (const void* processor);

// Set once, as the module is loaded, before any processor is made: the code
// shared by the plug-in modules calls it, and only some have such views.
using ProcessorGoingHandler = void (*) (const void* processor);
void setProcessorGoingHandler (ProcessorGoingHandler handler) noexcept;

// A module that shows several editors of one processor names the one the
// processor counts as its own (its active editor, where the patch's plug-in
// windows go): editor, made by the processor's createEditor(), becomes it
// when the processor has none. Message thread.
void makeEditorActive (PlexaProcessor& processor, juce::AudioProcessorEditor& editor);
} // namespace PlexaVst3Module
