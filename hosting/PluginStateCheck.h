// A hosted plug-in's saved state, checked before the framework's hosting of
// its format reads it. That hosting trusts what it reads: the VST 3 host
// parses the state with the framework's own XML reader (which loops for ever
// on some text) and decodes each part with a size taken from the text (a
// negative one aborts the program, a huge one takes gigabytes); the VST 2
// host reads programs and banks by the counts in them (2^31 parameters take
// seconds, and it reads past the data). So every state from outside (patch
// files, hosts' states, graph files, the clipboard, state files) goes
// through here on its way to a plug-in: it is read with the program's own
// checked readers and handed on rebuilt from what they read, within the
// patch limits, or refused with the reason.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace PluginStateCheck
{
// The format the instance was made by (its description's); empty for a
// processor that is no plug-in instance.
juce::String formatOf (const juce::AudioProcessor& plugin);

// The identifier of the plug-in the instance is (its file, or an LV2
// plug-in's URI); empty for a processor that is no plug-in instance.
juce::String identifierOf (const juce::AudioProcessor& plugin);

// The bytes to give a plug-in of that format through setStateInformation or
// setCurrentProgramStateInformation, as the format's record checks them
// (PluginFormats); nothing, with error set to a sentence saying why, when it
// is refused. A format without a record is refused, even an empty state.
std::optional<juce::MemoryBlock> makeSafe (const juce::String& formatName, const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier = {});

// The same for this instance (of its format and identifier).
std::optional<juce::MemoryBlock> makeSafe (juce::AudioProcessor& plugin, const juce::MemoryBlock& state, juce::String& error);

// The checks the records name:
// - VST3: the framework's binary XML, read by the checked reader; its
//   "IComponent" and "IEditController" parts decoded within the limits and
//   written again as a state the framework reads in one pass.
std::optional<juce::MemoryBlock> checkVst3State (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier);
// - VST: a program or bank that FxpFile checks, made safe for the host.
std::optional<juce::MemoryBlock> checkVst2State (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier);
// - LV2: Turtle text (UTF-8, no zero byte) that Lv2StateCheck finds in the
//   shape the framework's host writes, for the plug-in identified (when one
//   is), written anew from the statements it read.
std::optional<juce::MemoryBlock> checkLv2State (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier);
// - The program's own plug-ins, which read their states with the checked
//   readers: as it is.
std::optional<juce::MemoryBlock> passOwnState (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier);
} // namespace PluginStateCheck
