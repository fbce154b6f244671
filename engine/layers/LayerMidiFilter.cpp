#include "engine/layers/LayerMidiFilter.h"

namespace
{
void addShortEvent (juce::MidiBuffer& midi, juce::uint8 b0, juce::uint8 b1, juce::uint8 b2, int position) noexcept
{
    const juce::uint8 bytes[] = { b0, b1, b2 };
    midi.addEvent (bytes, 3, position);
}

bool isNoteMessage (int type, int size) noexcept
{
    return size == 3 && (type == 0x80 || type == 0x90);
}

// The ends of notes the layer started and of pedals it pressed.
auto noteOffsInto (juce::MidiBuffer& midi, int position) noexcept
{
    return [&midi, position] (const KeyNotes::Note& started)
    { addShortEvent (midi, (juce::uint8) (0x80 | (started.channel - 1)), (juce::uint8) started.note, 0, position); };
}

auto pedalUpsInto (juce::MidiBuffer& midi) noexcept
{
    return [&midi] (int channel, int controller)
    { addShortEvent (midi, (juce::uint8) (0xb0 | (channel - 1)), (juce::uint8) controller, 0, 0); };
}
} // namespace

//==============================================================================
// Audio thread: no allocation (the output holds its working size), no lock.

void LayerMidiFilter::process (const juce::MidiBuffer& source,
                               int transpose,
                               const VelocityTables* velocityTables,
                               const Snapshot& snapshot,
                               bool channelOnly,
                               juce::MidiBuffer& out) noexcept
{
    const auto& settings = snapshot.settings;
    const auto latch = settings.activeLatch();

    if (notesResetPending.exchange (false, std::memory_order_acq_rel))
        releaseAllNotes (out);

    const auto latchActs = latch != 0;

    for (const auto event : source)
    {
        const auto* data = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;

        if (size <= 0)
            continue;

        const auto status = data[0];
        const auto inputChannel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;

        const auto type = status & 0xf0;
        const auto channelPasses = settings.midiChannel == 0 || inputChannel == settings.midiChannel;

        // Audio-effect layers, and system messages in every layer, pass as
        // they are (the channel filter is all they get), notes moved by the
        // transpose.
        if (channelOnly || inputChannel == 0)
        {
            if (! channelPasses)
                continue;

            if (inputChannel != 0 && transpose != 0 && isNoteMessage (type, size))
                addShortEvent (out, status, (juce::uint8) juce::jlimit (0, 127, data[1] + transpose), data[2], position);
            else
                out.addEvent (data, size, position);

            continue;
        }

        if (size > 3)
            continue; // a channel message is never longer: malformed

        juce::uint8 bytes[3] = { status, size > 1 ? data[1] : (juce::uint8) 0, size > 2 ? data[2] : (juce::uint8) 0 };
        const auto outputChannel = settings.midiConvChannel > 0 ? settings.midiConvChannel : inputChannel;
        bytes[0] = (juce::uint8) (type | (outputChannel - 1));
        const auto endNote = noteOffsInto (out, position);

        if (OpenNotes::isPanic (bytes, size))
        {
            endPanickedNotes (inputChannel, channelPasses ? outputChannel : 0, position, out);

            if (channelPasses)
            {
                activity.store (true, std::memory_order_relaxed);
                out.addEvent (bytes, size, position);
            }

            continue;
        }

        if (OpenNotes::isPedal (bytes, size))
        {
            const auto pedal = OpenNotes::pedalIndexOf (bytes[1]);

            // A release goes where the pedal went down, whatever the channel
            // settings and the latch say now.
            if (! OpenNotes::isPedalDown (bytes))
            {
                if (const auto routes = pedalRoutes.takeRoutes (inputChannel, pedal); routes != 0)
                {
                    for (int channel = 1; channel <= 16; ++channel)
                        if ((routes & (1 << (channel - 1))) != 0)
                            addShortEvent (out, (juce::uint8) (0xb0 | (channel - 1)), bytes[1], bytes[2], position);

                    continue;
                }
            }

            // Latched notes must not be held on by the pedal as well.
            if (! channelPasses || (latchActs && pedal == 0))
                continue;

            if (OpenNotes::isPedalDown (bytes))
                pedalRoutes.down (inputChannel, pedal, outputChannel);

            // (The sustain pedal does not light the MIDI lamp.)
            if (pedal != 0)
                activity.store (true, std::memory_order_relaxed);

            out.addEvent (bytes, size, position);
            continue;
        }

        if ((type == 0x80 || type == 0x90) && size < 3)
            continue;

        const auto isNote = type == 0x80 || type == 0x90;

        if (isNote && OpenNotes::isNoteOff (bytes, size))
        {
            // A note-off (or a note-on with velocity 0) goes to the note and
            // channel its note-on was sent as, whatever the settings are now,
            // from any channel; a key struck twice is released twice.
            // Latched notes end only by a toggle, monophonic latch or a notes
            // reset, but a note started before the latch ends with its key.
            const auto* oldest = keyNotes.oldest (inputChannel, bytes[1]);
            KeyNotes::Note started;

            if (oldest == nullptr || (latchActs && oldest->latched) || ! keyNotes.pop (inputChannel, bytes[1], started))
                continue;

            bytes[0] = (juce::uint8) (type | (started.channel - 1));
            bytes[1] = (juce::uint8) started.note;
            activity.store (true, std::memory_order_relaxed);
            out.addEvent (bytes, 3, position);
            continue;
        }

        if (! channelPasses)
            continue;

        if (! isNote)
        {
            activity.store (true, std::memory_order_relaxed);
            out.addEvent (bytes, size, position);
            continue;
        }

        // The key as it came in names the record; the note the layer plays
        // is the key transposed, then moved by the layer's offset.
        const auto key = (int) bytes[1];
        const auto received = juce::jlimit (0, 127, key + transpose);
        const auto outNote = juce::jlimit (0, 127, received + settings.keyOffset);
        const auto velocity = (int) bytes[2];

        if (settings.midiDisabled || received < settings.lokey || received > settings.hikey
            || velocity < settings.lovel || velocity > settings.hivel)
            continue;

        auto x = velocityTables != nullptr ? (*velocityTables)[(size_t) inputChannel - 1].get (velocity) : (float) velocity / 127.0f;
        auto y = snapshot.velocityCurve.interpolateBounded (x) * snapshot.keyFades.get (received);
        bytes[1] = (juce::uint8) outNote;
        bytes[2] = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (juce::jmax (y, 1.0f / 127.0f) * 127.0f));

        if (latch == 2)
            keyNotes.endChannelExcept (inputChannel, key, endNote);

        if (latchActs && keyNotes.count (inputChannel, key) > 0)
        {
            keyNotes.endKey (inputChannel, key, endNote);
            continue;
        }

        // A key struck more often than its record holds ends its oldest
        // note first.
        KeyNotes::Note displaced;

        if (keyNotes.push (inputChannel, key, { (juce::int8) outNote, (juce::int8) outputChannel, latchActs }, displaced))
            endNote (displaced);

        activity.store (true, std::memory_order_relaxed);
        out.addEvent (bytes, 3, position);
    }
}

void LayerMidiFilter::releaseAllNotes (juce::MidiBuffer& out) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        addShortEvent (out, (juce::uint8) (0xb0 | channel), 64, 0, 0);

    keyNotes.endAll (noteOffsInto (out, 0));

    // The sustain pedals went up above.
    pedalRoutes.endAll ([up = pedalUpsInto (out)] (int channel, int controller)
                        {
                            if (controller != 64)
                                up (channel, controller);
                        });
}

void LayerMidiFilter::endWhatWasSent (juce::MidiBuffer& out) noexcept
{
    keyNotes.endAll (noteOffsInto (out, 0));
    pedalRoutes.endAll (pedalUpsInto (out));
}

void LayerMidiFilter::endPanickedNotes (int inputChannel, int outputChannel, int position, juce::MidiBuffer& out) noexcept
{
    // What came in on the panic's channel ends on the channels it went out
    // on, whatever the channel settings say now; what went out where the
    // panic goes out ends before it, so no note-off follows later.
    const auto endNote = noteOffsInto (out, position);
    keyNotes.endChannelExcept (inputChannel, -1, endNote);

    if (outputChannel > 0)
        keyNotes.endSentOn (outputChannel, endNote);
}
