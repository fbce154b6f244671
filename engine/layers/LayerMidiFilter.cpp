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
} // namespace

//==============================================================================
// Audio thread: no allocation (the output holds its working size), no lock.

void LayerMidiFilter::process (const juce::MidiBuffer& source,
                               int transpose,
                               const VelocityTables* velocityTables,
                               const Settings& settings,
                               juce::MidiBuffer& out) noexcept
{
    if (notesResetPending.exchange (false, std::memory_order_acq_rel))
        releaseAllNotes (out);

    const auto latchActs = settings.latch != 0;

    for (const auto event : source)
    {
        const auto* data = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;

        if (size <= 0)
            continue;

        const auto status = data[0];
        const auto inputChannel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;

        if (settings.channel > 0 && inputChannel != settings.channel)
            continue;

        const auto type = status & 0xf0;

        // Audio-effect layers, and system messages in every layer, pass as
        // they are (the channel filter above is all they get), notes moved
        // by the transpose.
        if (settings.channelOnly || inputChannel == 0)
        {
            if (inputChannel != 0 && transpose != 0 && isNoteMessage (type, size))
                addShortEvent (out, status, (juce::uint8) juce::jlimit (0, 127, data[1] + transpose), data[2], position);
            else
                out.addEvent (data, size, position);

            continue;
        }

        if (size > 3)
            continue; // a channel message is never longer: malformed

        juce::uint8 bytes[3] = { status, size > 1 ? data[1] : (juce::uint8) 0, size > 2 ? data[2] : (juce::uint8) 0 };
        const auto outputChannel = settings.convChannel > 0 ? settings.convChannel : inputChannel;
        bytes[0] = (juce::uint8) (type | (outputChannel - 1));

        if (type == 0xb0 && bytes[1] == 64)
        {
            // Latched notes must not be held on by the pedal as well.
            if (! latchActs)
                out.addEvent (bytes, size, position);

            continue;
        }

        if (type != 0x80 && type != 0x90)
        {
            activity.store (true, std::memory_order_relaxed);
            out.addEvent (bytes, size, position);
            continue;
        }

        if (size < 3)
            continue;

        // The key as it came in names the record; the note the layer plays
        // is the key transposed, then moved by the layer's offset.
        const auto key = (int) bytes[1];
        const auto received = juce::jlimit (0, 127, key + transpose);
        const auto outNote = juce::jlimit (0, 127, received + settings.keyOffset);
        const auto velocity = (int) bytes[2];
        auto endNote = [&out, position] (const KeyNotes::Note& started)
        { addShortEvent (out, (juce::uint8) (0x80 | (started.channel - 1)), (juce::uint8) started.note, 0, position); };

        if (type == 0x90 && velocity > 0)
        {
            if (settings.midiDisabled || received < settings.lowKey || received > settings.highKey
                || velocity < settings.lowVelocity || velocity > settings.highVelocity)
                continue;

            auto x = velocityTables != nullptr ? (*velocityTables)[(size_t) inputChannel - 1].get (velocity) : (float) velocity / 127.0f;
            auto y = (settings.velocityCurve != nullptr ? settings.velocityCurve->interpolateBounded (x) : x)
                     * (settings.keyFades != nullptr ? settings.keyFades->get (received) : 1.0f);
            bytes[1] = (juce::uint8) outNote;
            bytes[2] = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (juce::jmax (y, 1.0f / 127.0f) * 127.0f));

            if (settings.latch == 2)
                keyNotes.endChannelExcept (inputChannel, key, endNote);

            if (latchActs && keyNotes.count (inputChannel, key) > 0)
            {
                keyNotes.endKey (inputChannel, key, endNote);
                continue;
            }

            // A key struck more often than its record holds ends its oldest
            // note first.
            KeyNotes::Note displaced;

            if (keyNotes.push (inputChannel, key, { (juce::int8) outNote, (juce::int8) outputChannel }, displaced))
                endNote (displaced);

            activity.store (true, std::memory_order_relaxed);
            out.addEvent (bytes, 3, position);
            continue;
        }

        // A note-off (or a note-on with velocity 0) goes to the note and
        // channel its note-on was sent as, whatever the settings are now;
        // a key struck twice is released twice. Latched notes end only by a
        // toggle, monophonic latch or a notes reset.
        KeyNotes::Note started;

        if (latchActs || ! keyNotes.pop (inputChannel, key, started))
            continue;

        bytes[0] = (juce::uint8) (type | (started.channel - 1));
        bytes[1] = (juce::uint8) started.note;
        activity.store (true, std::memory_order_relaxed);
        out.addEvent (bytes, 3, position);
    }
}

void LayerMidiFilter::releaseAllNotes (juce::MidiBuffer& out) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        addShortEvent (out, (juce::uint8) (0xb0 | channel), 64, 0, 0);

    keyNotes.endAll ([&out] (const KeyNotes::Note& started)
                     { addShortEvent (out, (juce::uint8) (0x80 | (started.channel - 1)), (juce::uint8) started.note, 0, 0); });
}
