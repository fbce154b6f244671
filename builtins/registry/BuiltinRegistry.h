#pragma once

#include "builtins/framework/BuiltinCatalogue.h"

// The catalogue of this program's engine edition made from the one list of
// built-ins (BuiltinList.h), with every built-in's maker. The embedded
// engine's row ("Plexa") has no maker until the engine's composition root
// gives it one (EngineRoot).
BuiltinCatalogue makeBuiltinCatalogue();
