// Plug-in state presets: the "pluginPreset" element that carries one plug-in
// instance's state through the clipboard and through plugin-state files, and
// how the state bytes are taken from and given back to each format of
// plug-in. The layer strip's slot menu shows the dialogs and messages.
// Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class UserSettings;

namespace PluginStatePresets
{
// Who the state is for: the plug-in's format (whose record says which state
// stands for a program, PluginFormats::ProgramFiles) and the name of its
// description as the layer keeps it.
struct Identity
{
    juce::String formatName;
    juce::String descriptionName;
};

// The state bytes for the clipboard: a VST3 plug-in's whole state, any
// other's current-program state. The program as a VST 2 "Plexa" returns it
// is unwrapped to the engine's plain binary-XML state when its chunk holds
// one (otherwise the program is kept as it came).
juce::MemoryBlock getClipboardState (juce::AudioProcessor& plugin, const Identity& who);

// The state bytes for a file: a VST3 plug-in's component state only, any
// other's current-program state.
juce::MemoryBlock getFileState (juce::AudioProcessor& plugin, const Identity& who);

// "pluginPreset" with pluginName, stateInformation, currentProgram and
// programName, in that order.
std::unique_ptr<juce::XmlElement> createPreset (juce::AudioProcessor& plugin, const juce::String& pluginName, const juce::MemoryBlock& state);

// The clipboard's and the files' text: declaration, 60-column lines, CRLF.
juce::String toText (const juce::XmlElement& preset);

// Copy and paste. paste returns the message to show (empty when the state
// was taken); the plug-in is unchanged when it fails.
juce::String copyText (juce::AudioProcessor& plugin, const Identity& who);
juce::String paste (juce::AudioProcessor& plugin, const Identity& who, const juce::String& clipboardText);

// Files. save and load return the message to show (empty when the file was
// written, or the state taken). A state that would make the file too large
// to load again is not written, and a file it would replace stays as it was.
juce::String save (juce::AudioProcessor& plugin, const Identity& who, const juce::File& file);
juce::String load (juce::AudioProcessor& plugin, const Identity& who, const juce::File& file);

// "Plugin States" in "Presets" of the settings' data folder.
juce::File getFolder (const UserSettings& settings);
} // namespace PluginStatePresets
