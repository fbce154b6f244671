// The MIDI controllers that drive macro knobs, the macro and controller
// presets, and one macro on the clipboard. Message thread; the controllers
// themselves move their knobs on the thread that renders, as they come
// through the MIDI input stage (MacroKnobs::controllerMoved).
#include "engine/macros/MacroKnobs.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/ParameterAddressing.h"
#include "core/PatchSchema.h"
#include "core/UserSettings.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/render/MidiInputStage.h"

#include "core/XmlWriter.h"
#include "platform/UiServices.h"

#include <cmath>

namespace
{
// The loaders below ignore an element whose tag differs from these names, so renaming one makes
// presets already saved load as nothing.
const juce::Identifier macroPresetTag ("PlexaMacroPreset");
const juce::Identifier midiCcPresetTag ("PlexaMidiCCPreset");
const juce::Identifier macroTag ("MacroParameter");

// The attribute of macro index in "MacroCcAssignments".
juce::String assignmentAttribute (int index)
{
    // Attributes count from 1 while indices count from 0: macro 0 is stored as "macro1".
    return "macro" + juce::String (index + 1);
}

// Keeps 0 to channelPressure, both included, and turns anything else into noController, so a
// number from the settings or a preset is checked before a knob takes it.
int validController (int cc) noexcept
{
    return juce::isPositiveAndNotGreaterThan (cc, (int) MacroParameter::channelPressure) ? cc : MacroParameter::noController;
}
} // namespace

//==============================================================================
// Controller assignments.

void MacroKnobs::setMacroCcNumber (int index, int cc)
{
    // The array gives null for an index out of range, so this one test covers every bad index.
    auto* macro = macros[index];

    if (macro == nullptr)
        return;

    cc = validController (cc);
    macro->midiCCnumber = cc;

    // An embedded engine keeps the assignment in its knob alone and leaves the settings as they
    // are; attach() likewise does not load them there.
    if (services.isEmbedded)
        return;

    // The whole set is read, one attribute replaced and the set written back, so the other knobs'
    // assignments survive.
    auto assignments = services.settings.getMacroMidiCcAssignments();

    if (assignments == nullptr)
        assignments = std::make_unique<juce::XmlElement> ("MacroCcAssignments");

    assignments->setAttribute (assignmentAttribute (index), juce::String (cc));
    services.settings.setMacroMidiCcAssignments (assignments.get());
}

void MacroKnobs::loadMacroCcAssignments()
{
    auto assignments = services.settings.getMacroMidiCcAssignments();

    if (assignments == nullptr)
    {
        // Modulation wheel, breath, foot controller and soft pedal.
        assignments = std::make_unique<juce::XmlElement> ("MacroCcAssignments");
        assignments->setAttribute ("macro1", "1");
        assignments->setAttribute ("macro2", "2");
        assignments->setAttribute ("macro3", "4");
        assignments->setAttribute ("macro4", "67");
        services.settings.setMacroMidiCcAssignments (assignments.get());
    }

    // Knobs without a stored attribute are given noController as the fallback: the defaults name
    // only macro1 to macro4, so a fifth knob starts without a controller.
    for (int i = 0; i < macros.size(); ++i)
        macros.getUnchecked (i)->midiCCnumber = validController (OutsideNumbers::intAttribute (*assignments, assignmentAttribute (i), MacroParameter::noController));
}

// Queues the value as a MIDI message on channel 1, as if a controller had sent it; the knob itself
// is not set here.
void MacroKnobs::sendMacroMidi (int index, float value)
{
    const auto cc = getMacroCcNumber (index);

    if (cc < 0)
        return;

    // Converting NaN to int would be undefined, and jlimit does not stop it, so a value that is
    // not finite is sent as 0.
    const auto limited = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    // Adding 0.5 rounds to the nearest step: 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives 127.5, cut
    // to 127.
    const auto data = (int) (limited * 127.0f + 0.5f) & 127;

    services.input.getState().guiMidi.push (cc == MacroParameter::channelPressure ? juce::MidiMessage::channelPressureChange (1, data)
                                                                                  : juce::MidiMessage::controllerEvent (1, cc & 127, data));
}

//==============================================================================
// Presets.

std::unique_ptr<juce::XmlElement> MacroKnobs::createMacroPresetXml() const
{
    auto preset = std::make_unique<juce::XmlElement> (macroPresetTag);

    for (int i = 0; i < macros.size(); ++i)
    {
        preset->addChildElement (macros.getUnchecked (i)->createXml (macroTag.toString(), false, i).release());
    }

    return preset;
}

void MacroKnobs::loadMacroPresetXml (const juce::XmlElement& element)
{
    if (! element.hasTagName (macroPresetTag.toString()))
        return;

    auto renamed = false;

    for (auto* child : element.getChildWithTagNameIterator (macroTag.toString()))
    {
        // The index is read from the child rather than counted, so a preset may hold only some of
        // the knobs, in any order; an entry without a matching knob is skipped.
        const auto index = PatchSchema::read (PatchSchema::macro(), *child).get (PatchSchema::macro().index);
        auto* macro = macros[index];

        if (macro == nullptr)
            continue;

        macro->restoreFromXml (*child, false, true, false);

        // The host shows the knob under the name it now has.
        if (macro->hostParameter != nullptr && macro->hostParameter->getName (10000) != macro->name)
        {
            macro->hostParameter->setName (macro->name);
            renamed = true;
        }

        // Goes through the host parameter, so the host hears of the value, and the links are
        // driven even when it has not changed.
        setMacroHostValue (index, macro->value.load());
    }

    // Once, after all the knobs are restored: their new links need the layers their paths name,
    // and targets resolved for the thread that renders.
    refreshLinkTargets();
    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);

    if (renamed)
        knobsOwner.updateHostDisplay();
}

std::unique_ptr<juce::XmlElement> MacroKnobs::createMidiCcPresetXml() const
{
    auto preset = std::make_unique<juce::XmlElement> (midiCcPresetTag);

    const auto& schema = PatchSchema::controllerAssignment();

    for (int i = 0; i < macros.size(); ++i)
    {
        PatchSchema::Values values (schema);
        values.set (schema.index, i);
        // A knob without a controller is written too, so loading the preset also clears that
        // knob's assignment.
        values.set (schema.ccNumber, macros.getUnchecked (i)->midiCCnumber.load());
        PatchSchema::write (values, *preset->createNewChildElement (schema.tag));
    }

    return preset;
}

void MacroKnobs::loadMidiCcPresetXml (const juce::XmlElement& element)
{
    if (! element.hasTagName (midiCcPresetTag.toString()))
        return;

    const auto& schema = PatchSchema::controllerAssignment();

    for (auto* child : element.getChildWithTagNameIterator (schema.tag))
    {
        const auto values = PatchSchema::read (schema, *child);
        const auto index = values.get (schema.index);

        // Through setMacroCcNumber, so the number is checked and, unless embedded, saved to the
        // settings. Knobs the preset does not name keep theirs; if it names one twice, the last
        // entry stands.
        if (juce::isPositiveAndBelow (index, macros.size()))
            setMacroCcNumber (index, values.get (schema.ccNumber));
    }
}

//==============================================================================
// The clipboard.

void MacroKnobs::copyMacroToClipboard (int index)
{
    if (auto* macro = macros[index])
        services.root.getUi().copyTextToClipboard (XmlWriter::toText (*macro->createXml (macroTag.toString(), false)));
}

void MacroKnobs::pasteMacroFromClipboard (int index, bool swap)
{
    auto* macro = macros[index];

    if (macro == nullptr)
        return;

    const auto pasted = OutsideXml::parse (services.root.getUi().getTextFromClipboard(), "the pasted text");

    if (pasted == nullptr || ! pasted->hasTagName (macroTag.toString()))
    {
        services.root.getUi().showAlert (UiServices::AlertKind::warning, "Invalid format", "Clipboard does not contain valid Link data");
        return;
    }

    // The order matters: the clipboard was read above because this copy overwrites it, and the
    // knob is copied now because the restore below overwrites it.
    if (swap)
        copyMacroToClipboard (index);

    const auto oldName = macro->name;
    macro->restoreFromXml (*pasted, true, false, false);
    refreshLinkTargets();

    if (macro->name != oldName)
    {
        if (macro->hostParameter != nullptr)
            macro->hostParameter->setName (macro->name);

        knobsOwner.updateHostDisplay();
    }

    services.broadcasters.events.sendSynchronousEvent (EngineEvents::macrosChanged);
}

void MacroKnobs::copyMacroValueToClipboard (int index)
{
    if (auto* macro = macros[index])
        services.root.getUi().copyTextToClipboard (juce::String (macro->value.load()));
}

void MacroKnobs::setMacroValueFromClipboard (int index)
{
    auto* macro = macros[index];

    if (macro == nullptr)
        return;

    const auto x = macro->limitToRange (OutsideNumbers::toLeadingFloat (services.root.getUi().getTextFromClipboard(), 0.0f));

    // Interpolated, stepped links too: this sets a value, it does not move
    // the knob.
    const auto links = macro->links.getSnapshot();

    // The loop walks a snapshot, so a target whose setting changes this knob's links does not
    // alter the list under it.
    for (auto& link : *links)
        if (link->enabled.load() && ! link->held.load())
            setParameterValueFromPath (services.pathRoot, link->getParamPath(), link->table.interpolateBounded (x));

    // Stored directly, because setMacroHostValue would drive the links a second time, through
    // evaluate().
    macro->value.store (x);
    services.broadcasters.events.sendSynchronousEvent (EngineEvents::macrosChanged);
}
