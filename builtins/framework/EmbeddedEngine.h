#pragma once

#include "builtins/framework/BuiltinInfo.h"

// The catalogue's "Plexa" row: the engine itself, embedded in a layer of
// another engine. The engine's class lives in the library above the
// built-ins, so its row is described here, where the one list of built-ins
// can name it; the engine describes itself with it (PlexaProcessor::info),
// and the engine's composition root hands the catalogue the row's maker.
struct EmbeddedEngine
{
    static constexpr BuiltinInfo info { "Plexa", BuiltinInfo::Kind::instrument, 0, 2, true, false };
};
