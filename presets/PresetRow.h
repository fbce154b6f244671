#pragma once

#include "presets/ScrubRules.h"

#include <juce_core/juce_core.h>

// The values of one row of the preset database's table, built from a patch
// file: where the file lies, when it was written, its scrubbed metadata and
// the plug-ins it uses. The rating is not part of it: a new row starts at 0.
struct PresetRow
{
    juce::String folderPath; // relative to the libraries folder; "." for the folder itself
    juce::String fileName;
    int modTime = 0;
    juce::String name, library, category, tags, genre, author, comment;
    juce::String instPlugins, midiPlugins, audioPlugins;

    // The row of a patch file below librariesFolder whose XML root is
    // patchRoot. Metadata goes through the scrub rules; with
    // forceLibraryNames the library is the name of the folder that holds the
    // file's folder.
    static PresetRow build (const juce::File& librariesFolder,
                            const juce::File& patchFile,
                            int modTime,
                            const juce::XmlElement& patchRoot,
                            ScrubRules& scrubRules,
                            bool forceLibraryNames);

    // The names of the instrument, MIDI-effect and audio-effect plug-ins of
    // the patch's layers, MIDI lanes and audio-effect lanes: each list
    // distinct ignoring case (the case met first stays), sorted ignoring
    // case and joined with ",".
    struct PluginNames
    {
        juce::String instruments, midiEffects, audioEffects;
    };

    static PluginNames collectPluginNames (const juce::XmlElement& patchRoot);
};

// A patch file's last-write time in whole seconds since 2019-01-01 00:00:00
// UTC; a missing file gives -1546300800.
int getPresetFileModTime (const juce::File& file);
