#pragma once

#include <juce_core/juce_core.h>

// The factory library's files beside its patches: the MIDI phrases the
// phrase player plays and the key-zone set that names the drum kit's keys.
namespace SupportFiles
{
// Below the library's "MIDI Files".
constexpr const char* arpeggioFile = "Arpeggios/Up and Down Eighths.mid";
constexpr const char* bassLineFile = "Bass Lines/Octave Groove.mid";
constexpr const char* grooveFile = "Grooves/Straight Beat.mid";
// Below the library's "Key Zones".
constexpr const char* drumZonesFile = "Studio Kit.txt";

juce::File midiFilesFolder (const juce::File& libraryFolder);

// Writes the key-zone set and the phrases into libraryFolder. False, with
// the reason, when a file could not be written.
bool write (const juce::File& libraryFolder, juce::String& error);
} // namespace SupportFiles
