#include "core/EngineEdition.h"

#ifndef PLEXA_AAX_ENGINE
#error "compiled only as part of plexa_edition_main or plexa_edition_aax"
#endif

namespace EngineEdition
{
#if PLEXA_AAX_ENGINE
extern const bool isAaxEngine = true;
extern const char* const engineVersion = "1.9.1";
// The older engine has none of the newer one's features.
extern const Features features{};
#else
extern const bool isAaxEngine = false;
extern const char* const engineVersion = "1.10.2";
extern const Features features{true, true, true, true, true, true};
static_assert (sizeof (Features) == 6 * sizeof (bool), "every feature is on in the current engine");
#endif
} // namespace EngineEdition
