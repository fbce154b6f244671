// Every LV2 world in the program (the framework's LV2 hosting makes its own,
// out of reach) is made with dynamic manifests off and reads no folder of
// bundles by itself: a bundle's dynamic manifest is a library that would run
// inside the program just for being listed, and listing a folder reads every
// manifest in it, any of which may be a pipe that never ends. A world learns
// only the bundles it is given one by one (Lv2PluginFormat gives the
// framework's world those of the plug-ins it makes).
//
// This is done where the LV2 libraries the framework carries are linked:
// every program that links the framework calls lilv_world_new and
// lilv_world_load_all through the functions below (the linker's --wrap, set
// up with the framework's library in cmake/PlexaJuce.cmake), since the
// framework sets its world up and reads the default folders inside its own
// constructor.
#pragma once

struct LilvWorldImpl;

namespace Lv2Worlds
{
// The last world made on this thread, taken once: how the maker of the
// framework's LV2 format finds that format's world.
LilvWorldImpl* takeWorldMadeOnThisThread();
} // namespace Lv2Worlds
