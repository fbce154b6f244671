#include "hosting/PluginStatePresets.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"
#include "core/UserSettings.h"
#include "core/XmlWriter.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginPrograms.h"
#include "hosting/PluginStateCheck.h"
#include "hosting/VstPresetFile.h"

namespace PluginStatePresets
{
namespace
{
const juce::String presetTag ("pluginPreset");

PluginFormats::ProgramFiles programFilesOf (const Identity& who)
{
    auto* record = PluginFormats::find (who.formatName);
    return record != nullptr ? record->programFiles : PluginFormats::ProgramFiles::none;
}

// A VST 3 plug-in's clipboard state is its whole state, its file state the
// component's.
bool isVst3 (const Identity& who) { return programFilesOf (who) == PluginFormats::ProgramFiles::vstPreset; }

// The engine hosted as a VST 2 plug-in, whose programs wrap its plain state.
bool isEngineAsVst2 (const Identity& who)
{
    return programFilesOf (who) == PluginFormats::ProgramFiles::fxpAndFxb && who.descriptionName == "Plexa";
}

// What a VST3 component state file holds: the "IComponent" part of the
// framework's VST3 state (binary XML "VST3PluginState").
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& wholeState)
{
    juce::MemoryBlock component;
    juce::String error;

    if (auto xml = parseBinaryPatchXml (wholeState.getData(), wholeState.getSize(), &error))
        if (auto* child = xml->getChildByName ("IComponent"))
            decodeStateText (child->getAllSubText(), component, error);

    return component;
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    return OutsideXml::parse (text, "the preset");
}

// Gives the preset's program, state and program name to the plug-in; a
// message when its state cannot be given (the plug-in is then unchanged).
juce::String apply (juce::AudioProcessor& plugin, const Identity& who, const juce::XmlElement& preset, bool wholeVst3State)
{
    if (PluginFormats::find (who.formatName) == nullptr)
        return "No state is given to " + who.descriptionName + ": " + PluginFormats::refusalFor (who.formatName) + ".";

    juce::MemoryBlock state;
    juce::String error;

    if (! decodeStateText (preset.getStringAttribute ("stateInformation"), state, error))
        return "The stored plug-in state is damaged: " + error;

    // A copy from the engine hosted as VST 2 holds its plain state, not the
    // program it came in; wrapped again, it pastes back into it.
    if (isEngineAsVst2 (who) && ! state.isEmpty()
        && parseBinaryPatchXml (state.getData(), state.getSize()) != nullptr)
        state = FxpFile::writeChunkProgram ({}, 1, preset.getStringAttribute ("programName"), state);

    // The framework's hosting trusts what it reads: only a state that checks
    // out for the plug-in's format is handed over. A VST3 file's component
    // state goes into a preset file this program writes, read by the SDK.
    if (! isVst3 (who) || wholeVst3State)
    {
        auto safe = PluginStateCheck::makeSafe (who.formatName, state, error, PluginStateCheck::identifierOf (plugin));

        if (! safe.has_value())
            return "The stored plug-in state is damaged: " + error;

        state = std::move (*safe);
    }

    const auto program = OutsideNumbers::intAttribute (preset, "currentProgram", 0);
    setCurrentProgramIfValid (plugin, program);

    if (isVst3 (who) && wholeVst3State)
    {
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }
    else if (isVst3 (who))
    {
        // A file holds the component state alone. The SDK's preset reader
        // gives it to the component and to its controller, as a preset of
        // the plug-in's own class.
        const auto preset3 = VstPresetFile::write (VstPresetFile::classIdOf (plugin), state, nullptr);

        if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin))
        {
            MyVst3PresetLoader loader (preset3);
            instance->getExtensions (loader);
        }
    }
    else
    {
        plugin.setCurrentProgramStateInformation (state.getData(), (int) state.getSize());
    }

    // Like the program number, a stored number the plug-in does not have
    // is not passed on to it.
    if ((unsigned int) program < (unsigned int) plugin.getNumPrograms())
        plugin.changeProgramName (program, preset.getStringAttribute ("programName"));

    // Only a state that moved the plug-in to another program is set back:
    // plug-ins that load a program's values when it is chosen would
    // otherwise drop the state just given.
    if (plugin.getCurrentProgram() != program)
        setCurrentProgramIfValid (plugin, program);
    return {};
}
} // namespace

juce::MemoryBlock getClipboardState (juce::AudioProcessor& plugin, const Identity& who)
{
    juce::MemoryBlock state;

    if (isVst3 (who))
    {
        plugin.getStateInformation (state);
        return state;
    }

    plugin.getCurrentProgramStateInformation (state);

    if (isEngineAsVst2 (who))
    {
        FxpFile program;

        if (auto xml = program.readXmlChunk (state))
        {
            juce::MemoryBlock plain;
            writeBinaryXml (*xml, plain);
            return plain;
        }
    }

    return state;
}

juce::MemoryBlock getFileState (juce::AudioProcessor& plugin, const Identity& who)
{
    juce::MemoryBlock state;

    if (isVst3 (who))
    {
        plugin.getStateInformation (state);
        return componentStateOf (state);
    }

    plugin.getCurrentProgramStateInformation (state);
    return state;
}

std::unique_ptr<juce::XmlElement> createPreset (juce::AudioProcessor& plugin, const juce::String& pluginName, const juce::MemoryBlock& state)
{
    auto preset = std::make_unique<juce::XmlElement> (presetTag);
    const auto program = plugin.getCurrentProgram();
    preset->setAttribute ("pluginName", pluginName);
    preset->setAttribute ("stateInformation", encodeStateText (state));
    preset->setAttribute ("currentProgram", program);
    preset->setAttribute ("programName", plugin.getProgramName (program));
    return preset;
}

juce::String toText (const juce::XmlElement& preset)
{
    return XmlWriter::toText (preset);
}

juce::String copyText (juce::AudioProcessor& plugin, const Identity& who)
{
    return toText (*createPreset (plugin, plugin.getName(), getClipboardState (plugin, who)));
}

juce::String paste (juce::AudioProcessor& plugin, const Identity& who, const juce::String& clipboardText)
{
    auto preset = parseText (clipboardText);

    if (preset == nullptr || ! preset->hasTagName (presetTag))
        return "You must Copy plug-in state before you can paste.";

    const auto storedName = preset->getStringAttribute ("pluginName");

    if (storedName != plugin.getName())
        return "Copied state data are for plug-in " + storedName.quoted() + " not " + plugin.getName().quoted();

    return apply (plugin, who, *preset, true);
}

juce::String save (juce::AudioProcessor& plugin, const Identity& who, const juce::File& file)
{
    const auto preset = createPreset (plugin, who.descriptionName, getFileState (plugin, who));
    const auto text = XmlWriter::toText (*preset);

    if (const auto refusal = OutsideXml::findLimitPassed (*preset, text.getNumBytesAsUTF8(), "the state of " + who.formatName + "/" + who.descriptionName);
        refusal.isNotEmpty())
        return refusal.substring (0, 1).toUpperCase() + refusal.substring (1) + "; nothing was written.";

    return file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()) ? juce::String() : "Could not write " + file.getFullPathName();
}

juce::String load (juce::AudioProcessor& plugin, const Identity& who, const juce::File& file)
{
    juce::String text;

    if (file.getSize() <= (juce::int64) PatchLimits::patchBytes())
        text = file.loadFileAsString();

    auto preset = parseText (text);

    if (preset == nullptr)
        return "Not a valid XML file";

    if (! preset->hasTagName (presetTag))
        return "Not a plugin-preset XML file";

    if (preset->getStringAttribute ("pluginName") != who.descriptionName)
        return "Does not contain preset data for " + who.descriptionName;

    return apply (plugin, who, *preset, false);
}

juce::File getFolder (const UserSettings& settings)
{
    return settings.getPresetsFolder().getChildFile ("Plugin States");
}
} // namespace PluginStatePresets
