// Which version of the engine this deliverable carries. The AAX build
// carries version 1.9.1, one step older than the standalone program's and the
// VST3 build's 1.10.2.
//
// The answer is fixed when a program is linked, not at run time:
// EngineEdition.cpp is compiled once for each version (plexa_edition_main and
// plexa_edition_aax), every other file once for both, and each program links
// the one its CMake target asks for with the property PLEXA_AAX_ENGINE.
#pragma once

namespace EngineEdition
{
// True in the AAX build's 1.9.1 engine. Asked only where the two versions'
// tables differ (settings positions, event numbers, the catalogue, stored
// attributes of built-ins, the slot set-up); a feature that only the newer
// engine has is asked for by name below.
extern const bool isAaxEngine;
// "1.10.2" or "1.9.1".
extern const char* const engineVersion;

// The features the newer engine added. Each is one switch that the engine
// and the editor both follow, so the AAX build's editor offers exactly what
// its engine does.
struct Features
{
    // Linking a macro by touching a plug-in parameter: the pending learn of
    // the macro knobs, the learn buttons of the macro panel, of each knob,
    // of the link editor and of its rows, and the touched parameter a
    // plug-in window reports.
    bool macroLearning;
    // Links that apply their curve in steps: the "stepped" attribute and
    // the link menu's "Set Smooth"/"Set Stepped".
    bool steppedMacroLinks;
    // The searchable plug-in selector, the "Quick ..." menu entries and the
    // right or Ctrl clicks that open it.
    bool pluginSelector;
    // "Reset GUI Position" in a slot's operations.
    bool pluginWindowReset;
    // Colour palette files and the palette grid of the layer colour menu.
    bool colourPalettes;
    // "Load .vstpreset..." hands the file to the VST3 plug-in's own preset
    // loading; without it the component state is taken from the file's
    // offset 48 (VstPresetLoading).
    bool vst3PresetLoader;
};

extern const Features features;
} // namespace EngineEdition
