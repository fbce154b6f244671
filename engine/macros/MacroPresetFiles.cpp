/*
 * Moves knob presets between MacroKnobs and XML, which the knobs build and apply themselves.
 * Saving and copying serialise what the knobs create; loading and pasting parse outside text and
 * check its root tag before the knobs see it, so rejected input changes nothing.
 */
#include "engine/macros/MacroPresetFiles.h"

#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "engine/macros/MacroKnobs.h"
#include "platform/UiServices.h"

namespace
{
juce::Result writePreset (const juce::XmlElement& preset, const juce::File& file)
{
    // createDirectory also succeeds for a folder that already exists; if it fails, no write is
    // attempted.
    if (! file.getParentDirectory().createDirectory() || ! XmlWriter::writeToFile (preset, file))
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

    // The tag tells the two preset kinds apart: a "PlexaMacroPreset" file chosen as a controller
    // preset stops here, before load runs.
    if (! xml->hasTagName (tagName))
        return juce::Result::fail ("Selected file does not contain a valid " + juce::String (kindName) + " preset");

    // load reports nothing back, so ok means only that the root tag matched.
    load (*xml);
    return juce::Result::ok();
}
} // namespace

namespace MacroPresetFiles
{
juce::Result saveMacroPreset (const MacroKnobs& knobs, const juce::File& file)
{
    return writePreset (*knobs.createMacroPresetXml(), file);
}

juce::Result loadMacroPreset (MacroKnobs& knobs, const juce::File& file)
{
    // Capturing by reference is fine because readPreset calls the lambda before it returns.
    return readPreset (file, "PlexaMacroPreset", "Macro Definitions", [&] (const juce::XmlElement& xml)
                       { knobs.loadMacroPresetXml (xml); });
}

juce::Result saveMidiCcPreset (const MacroKnobs& knobs, const juce::File& file)
{
    return writePreset (*knobs.createMidiCcPresetXml(), file);
}

juce::Result loadMidiCcPreset (MacroKnobs& knobs, const juce::File& file)
{
    return readPreset (file, "PlexaMidiCCPreset", "MIDI CC Assignments", [&] (const juce::XmlElement& xml)
                       { knobs.loadMidiCcPresetXml (xml); });
}

void copyAllMacroDefinitions (const MacroKnobs& knobs, UiServices& ui)
{
    ui.copyTextToClipboard (XmlWriter::toText (*knobs.createMacroPresetXml()));
}

juce::Result pasteAllMacroDefinitions (MacroKnobs& knobs, UiServices& ui)
{
    const auto preset = OutsideXml::parse (ui.getTextFromClipboard(), "the pasted text");

    // Unparsable text and a foreign root give the same message. The text of a saved macro preset
    // file passes too, as it has the same root.
    if (preset == nullptr || ! preset->hasTagName ("PlexaMacroPreset"))
        return juce::Result::fail ("You must Copy macro definitions before you can Paste.");

    knobs.loadMacroPresetXml (*preset);
    return juce::Result::ok();
}
} // namespace MacroPresetFiles
