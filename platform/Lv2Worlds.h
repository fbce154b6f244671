// Every LV2 world in the program (the framework's LV2 hosting makes its own,
// out of reach) is made with dynamic manifests off and reads no folder of
// bundles by itself: a bundle's dynamic manifest is a library that would run
// inside the program just for being listed, and listing a folder reads every
// manifest in it, any of which may be a pipe that never ends. A world learns
// only the bundles it is given one by one (Lv2PluginFormat gives the
// framework's world those of the plug-ins it makes).
//
// Nor does a world read a Turtle file of the bundles it is given here: every
// file it would read (a manifest, a plug-in's data files, those of its
// prototypes, of an extension it describes, of a preset or an editor the
// framework's host asks it to read) is given to it before it gets there, as
// the text a reader of the world's owner returns for it (the file read once,
// checked and written anew), and counted as read, so the world never opens
// it. A file the reader refuses is counted as read and empty: none of its
// bytes reaches the world. A world without a reader reads no file of a resource
// at all. (The LV2 core and extension descriptions the framework writes
// from its own text into a folder of its own when it makes its world, it
// has its world read itself.)
//
// This is done where the LV2 libraries the framework carries are linked:
// every program that links the framework calls lilv_world_new,
// lilv_world_load_all, lilv_world_load_resource and lilv_world_free through
// the functions below (the linker's --wrap, set up with the framework's
// library in cmake/PlexaJuce.cmake), since the framework sets its world up
// and reads the default folders inside its own constructor.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct LilvWorldImpl;

namespace Lv2Worlds
{
// The last world made on this thread, taken once: how the maker of the
// framework's LV2 format finds that format's world.
LilvWorldImpl* takeWorldMadeOnThisThread();

// What a world is given for the file at the URI: the text to read in its
// place, or nothing, with error set to why (said of the file: "is not
// text"), when the file is refused.
using FileReader = std::function<std::optional<std::string> (const std::string& fileUri, std::string& error)>;

// The reader of the files the world would read, called on the thread that
// uses the world (each world one thread at a time; worlds of several
// threads at once); kept until the world is freed.
void setFileReader (LilvWorldImpl* world, FileReader reader);

// Whether the world would read the file a URI names by itself: a "file:"
// URI of a ".ttl" file, as the LV2 libraries decide.
bool isFileTheWorldReads (const std::string& uri);

// Gives the world the bundle (its folder's "file:" URI, ending in "/"): its
// manifest through the reader, then the bundle itself. False, with error
// set, when the manifest is refused (the world then learns nothing of it).
bool loadBundle (LilvWorldImpl* world, const std::string& bundleUri, std::string& error);

// Gives the world, through the reader, every file it would read for the
// plug-in before it is used (its data files, those of its prototypes and of
// the extensions its bundle describes). False, with error set to the first
// refusal, when one is refused: the plug-in is then not to be made.
bool loadPluginFiles (LilvWorldImpl* world, const std::string& pluginUri, std::string& error);

// Whether the world has read the file, or been given it.
bool hasReadFile (LilvWorldImpl* world, const std::string& fileUri);
} // namespace Lv2Worlds
