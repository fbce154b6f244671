#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/UserSettings.h"

// What the note boxes of a built-in's editor follow: the settings of the
// root whose engine holds the built-in.
namespace NoteBoxSettings
{
inline int middleCOctave (const InternalPlugin& plugin)
{
    return plugin.getUserSettings().getMiddleCOctave();
}

// Whether the boxes' drag and click swap roles (the layer range is not set
// in place).
inline bool swapGestures (const InternalPlugin& plugin)
{
    return ! plugin.getUserSettings().getInPlaceLayerRangeSetting();
}
} // namespace NoteBoxSettings
