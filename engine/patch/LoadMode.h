#pragma once

// How a patch file or state is loaded: in place of the patch, all its layers
// added, its first instrument layer added; the last two load a patch file
// into a new layer around an embedded engine (PatchFiles::loadPatchFile
// only). The numbers are those of the paths' "load" command.
struct LoadModes
{
    enum LoadMode
    {
        loadReplace = 0,
        loadAddAllLayers = 1,
        loadAddFirstInstrument = 2,
        loadIntoNewLayer = 3,
        loadIntoNewLayerNoPitchShift = 4
    };
};
