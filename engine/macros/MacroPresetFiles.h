#pragma once

#include <juce_core/juce_core.h>

class PlexaProcessor;

// The macro-definition and controller-assignment presets as files (the
// "Macro Presets" and "Midi Controller Presets" folders hold them) and as
// the text of the system clipboard. Files are XML text in the framework's
// default format (a declaration, CR LF line ends, attributes wrapped at 60
// characters). A failed result carries the text to show the user.
//
// Message thread.
namespace MacroPresetFiles
{
// "PlexaMacroPreset": every macro's definition and links.
juce::Result saveMacroPreset (const PlexaProcessor& processor, const juce::File& file);
juce::Result loadMacroPreset (PlexaProcessor& processor, const juce::File& file);

// "PlexaMidiCCPreset": every macro's controller.
juce::Result saveMidiCcPreset (const PlexaProcessor& processor, const juce::File& file);
juce::Result loadMidiCcPreset (PlexaProcessor& processor, const juce::File& file);

// Every macro's definition to and from the clipboard.
void copyAllMacroDefinitions (const PlexaProcessor& processor);
juce::Result pasteAllMacroDefinitions (PlexaProcessor& processor);
} // namespace MacroPresetFiles
