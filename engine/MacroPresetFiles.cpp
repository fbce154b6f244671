/*
 * Saves and loads macro definitions and MIDI CC assignments as XML files, and copies and pastes
 * the macro definitions as the same XML through the clipboard. The processor makes and applies the
 * XML; the code here moves it and checks the root tag before anything is applied. Failures come
 * back as a juce::Result whose text can be shown to the user.
 */
#include "MacroPresetFiles.h"

#include "engine/PlexaProcessor.h"
#include "platform/UiServices.h"

namespace
{
juce::Result writePreset (const juce::XmlElement& preset, const juce::File& file)
{
    // An existing folder counts as created. If the folder cannot be made, the write is not tried,
    // and both failures give the same message.
    if (! file.getParentDirectory().createDirectory() || ! preset.writeTo (file))
        return juce::Result::fail ("Unable to write " + file.getFullPathName());

    return juce::Result::ok();
}

// The file's root element when it is a tagName document; otherwise the text
// that says what is wrong.
std::unique_ptr<juce::XmlElement> readPreset (const juce::File& file, const juce::String& tagName, const juce::String& kindName, juce::Result& result)
{
    // A missing or unreadable file also gives null here. On success result is left as it was, so
    // callers pass it in as ok.
    auto xml = juce::parseXML (file);

    if (xml == nullptr)
        result = juce::Result::fail ("Not a valid XML file");
    else if (! xml->hasTagName (tagName))
        result = juce::Result::fail ("Selected file does not contain a valid " + kindName + " preset");
    else
        return xml;

    return nullptr;
}
} // namespace

namespace MacroPresetFiles
{
juce::Result saveMacroPreset (const PlexaProcessor& processor, const juce::File& file)
{
    return writePreset (*processor.createMacroPresetXml(), file);
}

juce::Result loadMacroPreset (PlexaProcessor& processor, const juce::File& file)
{
    auto result = juce::Result::ok();

    // A refused file leaves the processor untouched: a PlexaMidiCCPreset file chosen here gives
    // "Selected file does not contain a valid Macro Definitions preset". An ok result means only
    // that the root tag matched.
    if (auto preset = readPreset (file, "PlexaMacroPreset", "Macro Definitions", result))
        processor.loadMacroPresetXml (*preset);

    return result;
}

juce::Result saveMidiCcPreset (const PlexaProcessor& processor, const juce::File& file)
{
    return writePreset (*processor.createMidiCcPresetXml(), file);
}

juce::Result loadMidiCcPreset (PlexaProcessor& processor, const juce::File& file)
{
    auto result = juce::Result::ok();

    if (auto preset = readPreset (file, "PlexaMidiCCPreset", "MIDI CC Assignments", result))
        processor.loadMidiCcPresetXml (*preset);

    return result;
}

void copyAllMacroDefinitions (const PlexaProcessor& processor)
{
    UiServices::get().copyTextToClipboard (processor.createMacroPresetXml()->toString());
}

juce::Result pasteAllMacroDefinitions (PlexaProcessor& processor)
{
    const auto preset = juce::parseXML (UiServices::get().getTextFromClipboard());

    // Clipboard text that is not XML parses to null, so that test must come before the tag check.
    if (preset == nullptr || ! preset->hasTagName ("PlexaMacroPreset"))
        return juce::Result::fail ("You must Copy macro definitions before you can Paste.");

    processor.loadMacroPresetXml (*preset);
    return juce::Result::ok();
}
} // namespace MacroPresetFiles
