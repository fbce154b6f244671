#include "engine/layers/LayerMidiFilter.h"

#include "core/MidiRoom.h"

namespace
{
void addShortEvent (juce::MidiBuffer& midi, juce::uint8 b0, juce::uint8 b1, juce::uint8 b2, int position) noexcept
{
    const juce::uint8 bytes[] = {b0, b1, b2};
    MidiRoom::add (midi, bytes, 3, position);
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
// Audio thread: no allocation (the output holds the room of MidiRoom, and a
// burst past it is cut there), no lock.

void LayerMidiFilter::process (const juce::MidiBuffer& source,
                               int transpose,
                               const VelocityTables* velocityTables,
                               const Snapshot& snapshot,
                               bool channelOnly,
                               juce::MidiBuffer& out) noexcept
{
    const auto& settings = snapshot.settings;
    const Block block{snapshot, transpose, velocityTables, settings.activeLatch()};

    takeRequests (out);
    pressHeldPedals (settings, block.latch, channelOnly, out);

    for (const auto event : source)
    {
        if (event.numBytes <= 0)
            continue;

        const auto status = event.data[0];
        const auto inputChannel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;
        const Incoming message{event.data, event.numBytes, event.samplePosition, inputChannel, settings.midiChannel == 0 || inputChannel == settings.midiChannel};

        // System messages in every layer pass as they are.
        if (inputChannel == 0)
        {
            if (message.channelPasses)
                MidiRoom::add (out, message.data, message.size, message.position);

            continue;
        }

        if (message.size > 3)
            continue; // a channel message is never longer: malformed

        noteInput (message.data, message.size);

        if (channelOnly)
            passToAudioEffect (message, transpose, out);
        else
            passToInstrument (block, message, out);
    }
}

void LayerMidiFilter::takeRequests (juce::MidiBuffer& out) noexcept
{
    if (notesResetPending.exchange (false, std::memory_order_acq_rel))
        releaseAllNotes (out);

    if (latchReleasePending.exchange (false, std::memory_order_acq_rel))
        keyNotes.releaseLatched (noteOffsInto (out, 0), [this] (int channel, int key)
                                 { return inputKeys.isOpen (channel, key); });

    if (pedalsAgainPending.exchange (false, std::memory_order_acq_rel))
        pressRoutedPedals (out);
}

void LayerMidiFilter::passToAudioEffect (const Incoming& message, int transpose, juce::MidiBuffer& out) noexcept
{
    // Audio-effect layers get the channel filter and the transpose, and the
    // same ends: a note-off reaches the note its note-on became and a
    // pedal's release the channel it went down on, whatever the channel
    // filter says by then.
    const auto* data = message.data;
    const auto size = message.size;
    const auto position = message.position;
    const auto inputChannel = message.inputChannel;
    const auto isNote = isNoteMessage (data[0] & 0xf0, size);
    const auto pedal = OpenNotes::isPedal (data, size) ? OpenNotes::pedalIndexOf (data[1]) : -1;

    if (isNote && OpenNotes::isNoteOff (data, size))
    {
        KeyNotes::Note started;

        if (keyNotes.pop (inputChannel, data[1], started))
            addShortEvent (out, data[0], (juce::uint8) started.note, data[2], position);

        return;
    }

    if (pedal >= 0 && ! OpenNotes::isPedalDown (data) && pedalRoutes.routesOf (inputChannel, pedal) != 0)
    {
        addReleases (inputChannel, pedal, data, position, out);
        return;
    }

    if (! message.channelPasses)
        return;

    if (isNote)
    {
        const auto note = juce::jlimit (0, 127, data[1] + transpose);
        KeyNotes::Note displaced;

        if (keyNotes.push (inputChannel, data[1], {(juce::int8) note, (juce::int8) inputChannel, false}, displaced))
            noteOffsInto (out, position) (displaced);

        addShortEvent (out, data[0], (juce::uint8) note, data[2], position);
        return;
    }

    if (pedal >= 0 && OpenNotes::isPedalDown (data))
        pedalRoutes.down (inputChannel, pedal, inputChannel);

    if (OpenNotes::isPanic (data, size))
        keyNotes.endChannelExcept (inputChannel, -1, noteOffsInto (out, position));

    MidiRoom::add (out, data, size, position);
}

void LayerMidiFilter::passToInstrument (const Block& block, const Incoming& message, juce::MidiBuffer& out) noexcept
{
    const auto& settings = block.snapshot.settings;
    const auto size = message.size;
    const auto type = message.data[0] & 0xf0;
    const auto outputChannel = settings.midiConvChannel > 0 ? settings.midiConvChannel : message.inputChannel;

    // The message as it goes out, on the layer's output channel.
    juce::uint8 bytes[3] = {(juce::uint8) (type | (outputChannel - 1)),
                            size > 1 ? message.data[1] : (juce::uint8) 0,
                            size > 2 ? message.data[2] : (juce::uint8) 0};

    if (OpenNotes::isPanic (bytes, size))
    {
        passPanic (message, bytes, outputChannel, out);
        return;
    }

    if (OpenNotes::isPedal (bytes, size))
    {
        passPedal (block, message, bytes, outputChannel, out);
        return;
    }

    const auto isNote = type == 0x80 || type == 0x90;

    if (isNote && size < 3)
        return;

    if (isNote && OpenNotes::isNoteOff (bytes, size))
    {
        passNoteOff (block, message, bytes, out);
        return;
    }

    if (! message.channelPasses)
        return;

    if (isNote)
    {
        passNoteOn (block, message, bytes, outputChannel, out);
        return;
    }

    activity.store (true, std::memory_order_relaxed);
    MidiRoom::add (out, bytes, size, message.position);
}

void LayerMidiFilter::passPanic (const Incoming& message, const juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept
{
    endPanickedNotes (message.inputChannel, message.channelPasses ? outputChannel : 0, message.position, out);

    if (message.channelPasses)
    {
        activity.store (true, std::memory_order_relaxed);
        MidiRoom::add (out, bytes, message.size, message.position);
    }
}

void LayerMidiFilter::passPedal (const Block& block, const Incoming& message, const juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept
{
    const auto inputChannel = message.inputChannel;
    const auto pedal = OpenNotes::pedalIndexOf (bytes[1]);

    // A release goes where the pedal went down, whatever the channel
    // settings and the latch say now.
    if (! OpenNotes::isPedalDown (bytes) && pedalRoutes.routesOf (inputChannel, pedal) != 0)
    {
        addReleases (inputChannel, pedal, bytes, message.position, out);
        return;
    }

    // Latched notes must not be held on by the pedal as well.
    if (! message.channelPasses || (block.latch != 0 && pedal == 0))
        return;

    if (OpenNotes::isPedalDown (bytes))
        pedalRoutes.down (inputChannel, pedal, outputChannel);

    // (The sustain pedal does not light the MIDI lamp.)
    if (pedal != 0)
        activity.store (true, std::memory_order_relaxed);

    MidiRoom::add (out, bytes, message.size, message.position);
}

void LayerMidiFilter::passNoteOff (const Block& block, const Incoming& message, juce::uint8* bytes, juce::MidiBuffer& out) noexcept
{
    // A note-off (or a note-on with velocity 0) goes to the note and channel
    // its note-on was sent as, whatever the settings are now, from any
    // channel; a key struck twice is released twice. Latched notes end only
    // by a toggle, monophonic latch or a notes reset, but a note started
    // before the latch ends with its key.
    const auto* oldest = keyNotes.oldest (message.inputChannel, bytes[1]);
    KeyNotes::Note started;

    if (oldest == nullptr || (block.latch != 0 && oldest->latched) || ! keyNotes.pop (message.inputChannel, bytes[1], started))
        return;

    bytes[0] = (juce::uint8) ((bytes[0] & 0xf0) | (started.channel - 1));
    bytes[1] = (juce::uint8) started.note;
    activity.store (true, std::memory_order_relaxed);
    MidiRoom::add (out, bytes, 3, message.position);
}

void LayerMidiFilter::passNoteOn (const Block& block, const Incoming& message, juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept
{
    const auto& settings = block.snapshot.settings;
    const auto inputChannel = message.inputChannel;
    const auto latchActs = block.latch != 0;

    // The key as it came in names the record; the note the layer plays is
    // the key transposed, then moved by the layer's offset.
    const auto key = (int) bytes[1];
    const auto received = juce::jlimit (0, 127, key + block.transpose);
    const auto outNote = juce::jlimit (0, 127, received + settings.keyOffset);
    const auto velocity = (int) bytes[2];

    if (settings.midiDisabled || received < settings.lokey || received > settings.hikey
        || velocity < settings.lovel || velocity > settings.hivel)
        return;

    auto x = block.velocityTables != nullptr ? (*block.velocityTables)[(size_t) inputChannel - 1].get (velocity) : (float) velocity / 127.0f;
    auto y = block.snapshot.velocityCurve.interpolateBounded (x) * block.snapshot.keyFades.get (received);
    bytes[1] = (juce::uint8) outNote;
    bytes[2] = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (juce::jmax (y, 1.0f / 127.0f) * 127.0f));

    const auto endNote = noteOffsInto (out, message.position);

    if (block.latch == 2)
        keyNotes.endChannelExcept (inputChannel, key, endNote);

    if (latchActs && keyNotes.count (inputChannel, key) > 0)
    {
        keyNotes.endKey (inputChannel, key, endNote);
        return;
    }

    // A key struck more often than its record holds ends its oldest note
    // first.
    KeyNotes::Note displaced;

    if (keyNotes.push (inputChannel, key, {(juce::int8) outNote, (juce::int8) outputChannel, latchActs}, displaced))
        endNote (displaced);

    activity.store (true, std::memory_order_relaxed);
    MidiRoom::add (out, bytes, 3, message.position);
}

void LayerMidiFilter::noteInput (const juce::uint8* data, int size) noexcept
{
    const auto channel = (data[0] & 0x0f) + 1;

    if (OpenNotes::isNoteOn (data, size) || OpenNotes::isNoteOff (data, size))
    {
        inputKeys.take (data, size);
    }
    else if (OpenNotes::isPedal (data, size))
    {
        const auto bit = 1 << OpenNotes::pedalIndexOf (data[1]);
        auto& held = inputPedals[(size_t) (channel - 1)];
        held = (juce::uint8) (OpenNotes::isPedalDown (data) ? (held | bit) : (held & ~bit));
    }
}

void LayerMidiFilter::addReleases (int inputChannel, int pedal, const juce::uint8* bytes, int position, juce::MidiBuffer& out) noexcept
{
    const auto releases = pedalRoutes.takeReleases (inputChannel, pedal);

    for (int channel = 1; channel <= 16; ++channel)
        if (releases > 0 && (releases & (1 << (channel - 1))) != 0)
            addShortEvent (out, (juce::uint8) (0xb0 | (channel - 1)), bytes[1], bytes[2], position);
}

void LayerMidiFilter::pressHeldPedals (const Settings& settings, int latch, bool channelOnly, juce::MidiBuffer& out) noexcept
{
    for (int input = 1; input <= numChannels; ++input)
    {
        const auto held = inputPedals[(size_t) (input - 1)];

        if (held == 0 || (settings.midiChannel != 0 && input != settings.midiChannel))
            continue;

        const auto output = channelOnly || settings.midiConvChannel <= 0 ? input : settings.midiConvChannel;

        for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
        {
            // The latch keeps the sustain pedal away from what it holds.
            if ((held & (1 << pedal)) == 0 || (pedal == 0 && latch != 0 && ! channelOnly)
                || (pedalRoutes.routesOf (input, pedal) & (1 << (output - 1))) != 0)
                continue;

            pedalRoutes.down (input, pedal, output);
            addShortEvent (out, (juce::uint8) (0xb0 | (output - 1)), (juce::uint8) OpenNotes::pedalController (pedal), 127, 0);
        }
    }
}

void LayerMidiFilter::pressRoutedPedals (juce::MidiBuffer& out) const noexcept
{
    for (int input = 1; input <= numChannels; ++input)
        for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
            if (const auto routes = pedalRoutes.routesOf (input, pedal); routes != 0)
                for (int output = 1; output <= 16; ++output)
                    if ((routes & (1 << (output - 1))) != 0)
                        addShortEvent (out, (juce::uint8) (0xb0 | (output - 1)), (juce::uint8) OpenNotes::pedalController (pedal), 127, 0);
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
                                up (channel, controller); });
}

void LayerMidiFilter::endWhatWasSent (juce::MidiBuffer& out, const HeldPedals* heldAtNewSource, const juce::MidiBuffer* sourceBlock) noexcept
{
    keyNotes.endAll (noteOffsInto (out, 0));
    pedalRoutes.endAll (pedalUpsInto (out));

    // What the old source held is not the new one's: its releases would
    // never come by the new path. The new source's own come by it.
    inputKeys.clear();

    if (heldAtNewSource == nullptr)
    {
        inputPedals.fill (0);
        return;
    }

    inputPedals = *heldAtNewSource;

    if (sourceBlock == nullptr)
        return;

    // A pedal the block moves was, before it, the opposite of its first
    // message there.
    HeldPedals moved{};

    for (const auto event : *sourceBlock)
    {
        if (! OpenNotes::isPedal (event.data, event.numBytes))
            continue;

        const auto channel = (size_t) (event.data[0] & 0x0f);
        const auto bit = 1 << OpenNotes::pedalIndexOf (event.data[1]);

        if ((moved[channel] & bit) != 0)
            continue;

        moved[channel] = (juce::uint8) (moved[channel] | bit);
        auto& held = inputPedals[channel];
        held = (juce::uint8) (OpenNotes::isPedalDown (event.data) ? (held & ~bit) : (held | bit));
    }
}

void LayerMidiFilter::followPedals (const juce::MidiBuffer& midi, HeldPedals& held) noexcept
{
    for (const auto event : midi)
    {
        if (! OpenNotes::isPedal (event.data, event.numBytes))
            continue;

        const auto bit = 1 << OpenNotes::pedalIndexOf (event.data[1]);
        auto& pedals = held[(size_t) (event.data[0] & 0x0f)];
        pedals = (juce::uint8) (OpenNotes::isPedalDown (event.data) ? (pedals | bit) : (pedals & ~bit));
    }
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
