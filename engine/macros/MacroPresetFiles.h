#pragma once

#include <juce_core/juce_core.h>

class MacroKnobs;
class UiServices;

// The macro-definition and controller-assignment presets as files (the
// "Macro Presets" and "Midi Controller Presets" folders hold them) and as
// the text of the system clipboard. Files are XML text in the framework's
// default format (a declaration, CR LF line ends, attributes wrapped at 60
// characters). A failed result carries the text to show the user.
//
// Message thread. They work on the knobs alone (and the clipboard of the
// UI services they are handed), so any owner of knobs keeps presets.
namespace MacroPresetFiles
{
// "PlexaMacroPreset": every macro's definition and links.
juce::Result saveMacroPreset (const MacroKnobs& knobs, const juce::File& file);
juce::Result loadMacroPreset (MacroKnobs& knobs, const juce::File& file);

// "PlexaMidiCCPreset": every macro's controller.
juce::Result saveMidiCcPreset (const MacroKnobs& knobs, const juce::File& file);
juce::Result loadMidiCcPreset (MacroKnobs& knobs, const juce::File& file);

// Every macro's definition to and from the clipboard.
void copyAllMacroDefinitions (const MacroKnobs& knobs, UiServices& ui);
juce::Result pasteAllMacroDefinitions (MacroKnobs& knobs, UiServices& ui);
} // namespace MacroPresetFiles
