#include "engine/EngineEvents.h"

#include "core/EngineEdition.h"

// The AAX build's engine came before the event for a macro assigned by
// learning; the events after it are one lower there.
namespace
{
int eventNumber (int current) noexcept
{
    return current - (EngineEdition::isAaxEngine ? 1 : 0);
}
} // namespace

namespace EngineEvents
{
const int macroAssigned = EngineEdition::isAaxEngine ? -1 : 139;
const int audioInsertAdded = eventNumber (140);
const int midiInsertAdded = eventNumber (141);
const int patchSaved = eventNumber (142);
const int muteSoloChanged = eventNumber (143);
const int layerEnableChanged = eventNumber (144);
const int insertBypassChanged = eventNumber (145);
const int trackPropertiesChanged = eventNumber (146);
} // namespace EngineEvents
