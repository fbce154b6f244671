// PlexaProcessor: where layer and insert changes reach the macro links.
// Links address their targets by layer and insert positions, so deleting,
// moving or replacing a layer, an insert or an instrument drops or renumbers
// the links that point there. The processor has no macro links yet: these
// are the only places the layer operations call for that, and they do
// nothing until the links exist. Message thread.
#include "PlexaProcessor.h"

void PlexaProcessor::removeLinksToLayer (const LayerProcessor&) {}

void PlexaProcessor::removeInsertLinks (const LayerProcessor&, bool, int) {}

void PlexaProcessor::removeLinksToInsert (const LayerProcessor&, bool, int) {}

void PlexaProcessor::removeLinksToInstrument (const LayerProcessor&) {}

void PlexaProcessor::renumberInsertLinks (const LayerProcessor&, bool, int, int) {}

void PlexaProcessor::removeEmbeddedInstanceLinks (const LayerProcessor&) {}

void PlexaProcessor::linkEmbeddedInstanceMacros (int, PlexaProcessor&, bool, bool) {}

void PlexaProcessor::renumberMacroLinkPaths() {}

void PlexaProcessor::resetMacros() {}
