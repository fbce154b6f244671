// Which version of the engine this deliverable carries. The AAX build
// carries version 1.9.1, one step older than the standalone program's and the
// VST3 build's 1.10.2; where the two differ, the code asks here.
//
// The answer is fixed when a program is linked, not at run time:
// EngineEdition.cpp is compiled once for each version (plexa_edition_main and
// plexa_edition_aax), every other file once for both, and each program links
// the one its CMake target asks for with the property PLEXA_AAX_ENGINE.
#pragma once

namespace EngineEdition
{
// True in the AAX build's 1.9.1 engine.
extern const bool isAaxEngine;
// "1.10.2" or "1.9.1".
extern const char* const engineVersion;
} // namespace EngineEdition
