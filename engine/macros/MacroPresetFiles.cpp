#include "engine/macros/MacroPresetFiles.h"

#include "core/OutsideXml.h"
#include "engine/EngineRoot.h"
#include "engine/PlexaProcessor.h"
#include "platform/UiServices.h"

namespace
{
juce::Result writePreset (const juce::XmlElement& preset, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory() || ! preset.writeTo (file))
        return juce::Result::fail ("Unable to write " + file.getFullPathName());

    return juce::Result::ok();
}

// Hands the file's root element to load when it is a tagName document;
// otherwise says what is wrong.
template <typename Load>
juce::Result readPreset (const juce::File& file, const char* tagName, const char* kindName, Load&& load)
{
    const auto xml = OutsideXml::read (file);

    if (xml == nullptr)
        return juce::Result::fail ("Not a valid XML file");

    if (! xml->hasTagName (tagName))
        return juce::Result::fail ("Selected file does not contain a valid " + juce::String (kindName) + " preset");

    load (*xml);
    return juce::Result::ok();
}
} // namespace

namespace MacroPresetFiles
{
juce::Result saveMacroPreset (const PlexaProcessor& processor, const juce::File& file)
{
    return writePreset (*processor.getMacroKnobs().createMacroPresetXml(), file);
}

juce::Result loadMacroPreset (PlexaProcessor& processor, const juce::File& file)
{
    return readPreset (file, "PlexaMacroPreset", "Macro Definitions", [&] (const juce::XmlElement& xml) { processor.getMacroKnobs().loadMacroPresetXml (xml); });
}

juce::Result saveMidiCcPreset (const PlexaProcessor& processor, const juce::File& file)
{
    return writePreset (*processor.getMacroKnobs().createMidiCcPresetXml(), file);
}

juce::Result loadMidiCcPreset (PlexaProcessor& processor, const juce::File& file)
{
    return readPreset (file, "PlexaMidiCCPreset", "MIDI CC Assignments", [&] (const juce::XmlElement& xml) { processor.getMacroKnobs().loadMidiCcPresetXml (xml); });
}

void copyAllMacroDefinitions (const PlexaProcessor& processor)
{
    processor.getRoot().getUi().copyTextToClipboard (processor.getMacroKnobs().createMacroPresetXml()->toString());
}

juce::Result pasteAllMacroDefinitions (PlexaProcessor& processor)
{
    const auto preset = OutsideXml::parse (processor.getRoot().getUi().getTextFromClipboard(), "the pasted text");

    if (preset == nullptr || ! preset->hasTagName ("PlexaMacroPreset"))
        return juce::Result::fail ("You must Copy macro definitions before you can Paste.");

    processor.getMacroKnobs().loadMacroPresetXml (*preset);
    return juce::Result::ok();
}
} // namespace MacroPresetFiles
