#include "core/EngineEdition.h"

#ifndef PLEXA_AAX_ENGINE
#error "compiled only as part of plexa_edition_main or plexa_edition_aax"
#endif

namespace EngineEdition
{
#if PLEXA_AAX_ENGINE
extern const bool isAaxEngine = true;
extern const char* const engineVersion = "1.9.1";
#else
extern const bool isAaxEngine = false;
extern const char* const engineVersion = "1.10.2";
#endif
} // namespace EngineEdition
