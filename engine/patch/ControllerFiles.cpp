// ControllerFiles: the MIDI controller files, which map a MIDI source's
// controllers and notes to parameter paths and MIDI actions before its
// messages reach the engine.
#include "engine/patch/ControllerFiles.h"

#include "core/ParameterAddressing.h"
#include "core/UserSettings.h"
#include "engine/patch/TextNumbers.h"
#include "engine/render/MidiInputStage.h"

void ControllerFiles::loadMidiControllerFiles()
{
    const auto folder = settings.getMidiControllerFilesFolder();

    if (! folder.isDirectory())
        return;

    // Name order: between two files that map the same controller of the
    // same device, the one that sorts first decides.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.txt");
    files.sort();

    midiControllerMappings.clear();

    for (const auto& file : files)
        midiControllerMappings.push_back (MidiControllerMapping::readFile (file));
}

//==============================================================================
// Device and OSC threads. The mappings are only read here; they are written
// during construction, before any source is opened.

bool ControllerFiles::applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message)
{
    for (const auto& mapping : midiControllerMappings)
    {
        if (! mapping.appliesTo (sourceName))
            continue;

        const auto* data = message.getRawData();
        const auto status = message.getRawDataSize() > 0 ? (int) data[0] : 0xf0;

        // The channel stays converted for the mappings that follow, also
        // when this one maps nothing of the message.
        if (mapping.convChannel != 0 && status < 0xf0)
            message.setChannel (mapping.convChannel);

        const std::optional<juce::String>* target = nullptr;
        float value = 0.0f;

        if (message.isController())
        {
            const auto n = (size_t) message.getControllerNumber();
            target = &mapping.ccTargets[n];
            value = (float) message.getControllerValue() / 127.0f * mapping.ccScale[n];
        }
        else if (message.isNoteOn (false))
        {
            const auto n = (size_t) message.getNoteNumber();
            target = &mapping.noteTargets[n];
            value = mapping.noteValues[n];
        }

        if (target == nullptr || ! target->has_value())
            continue;

        if (MidiControllerMapping::isAction (**target))
            return applyMidiControllerAction (**target, message) != midiActionRewritten;

        // Consumed whether or not the path names anything: that is how a
        // target such as "suppress" drops a message.
        setParameterValueFromPath (pathRoot, **target, value);
        return true;
    }

    return false;
}

int ControllerFiles::applyMidiControllerAction (const juce::String& target, juce::MidiMessage& message)
{
    if (target == "suppress")
        return midiActionUsedUp;

    if (target == "midi/panic")
    {
        input.panic();
        return midiActionUsedUp;
    }

    const auto channel = juce::jmax (1, message.getChannel()); // system messages: channel 1
    const auto value = message.getRawDataSize() >= 3 ? (int) (message.getRawData()[2] & 0x7f) : 0;

    if (target == "midi/channelPressure")
    {
        message = juce::MidiMessage::channelPressureChange (channel, value);
        return midiActionRewritten;
    }

    if (target.startsWith ("midi/cc/"))
    {
        const auto controller = TextNumbers::readLeadingInteger (target.fromLastOccurrenceOf ("/", false, false));

        if (controller < 0 || controller > 127)
            return midiActionInvalid;

        message = juce::MidiMessage::controllerEvent (channel, controller, value);
        return midiActionRewritten;
    }

    return midiActionInvalid;
}
