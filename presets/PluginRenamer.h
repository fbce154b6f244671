#pragma once

#include "core/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>

// Applies the rename list "RenamePlugins.xml" of the data folder to the
// stored files that name plug-ins: every patch below the libraries folder,
// every layer preset and every plug-in subset file, rewritten in place.
//
// The list's children are plug-in descriptions ("PLUGIN" elements) with an
// extra attribute "oldName": a stored plug-in of that name gets the new
// description. A built-in plug-in's state names the plug-in in its root
// element, so that name follows too; states of hosted plug-ins are never
// touched. Which formats' states name their plug-in is the caller's to say
// (the formats' records, which live beside this library). Message thread.
class PluginRenamer
{
public:
    static constexpr const char* renameListFileName = "RenamePlugins.xml";

    // Whether the states of a format carry their plug-in's name.
    using StatesNamePlugin = std::function<bool (const juce::String& formatName)>;

    PluginRenamer (UserSettings& settings, StatesNamePlugin statesNamePlugin);

    // Reads the list and rewrites the files; true when any file changed.
    static bool applyRenameList (UserSettings& settings, StatesNamePlugin statesNamePlugin);

    // False when the file is missing or not XML. Children that are not
    // "PLUGIN" elements are skipped: read as descriptions they would be
    // empty and blank out the plug-ins they name.
    bool readRenameList (const juce::File& file);

    bool renameInFiles();
    bool renameInPresetXml (const juce::File& file);
    bool renameInLayerXml (const juce::File& file);
    bool renameInSubsetFile (const juce::File& file);
    bool renamePluginElement (juce::XmlElement& place);

private:
    bool renameInLayerElement (juce::XmlElement& layer);
    static bool writeTextXml (const juce::XmlElement& xml, const juce::File& file);

    juce::File librariesFolder, layerPresetsFolder, pluginSubsetsFolder;
    StatesNamePlugin statesNamePlugin;
    std::map<juce::String, juce::PluginDescription> renameMap;
};
