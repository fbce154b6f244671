// The one function the VST 3 client wrapper asks of the module: a processor
// for every component instance the host creates.
#include "HostRunLoopTakeOver.h"
#include "engine/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"

// Each instance is a top-level plug-in instance (isEmbedded false; a plug-in
// module has no application object, so it runs in plug-in mode) and shows the
// main editor. Message thread of the host; the caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    PlexaEditor::install();
    installHostRunLoopTakeOver();
    return new PlexaProcessor (false);
}
