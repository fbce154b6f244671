#include "builtins/midi/SentNotes.h"

namespace
{
// Room for a block's ends of passed notes and the releases of its input.
constexpr int takenBufferBytes = 16 * 1024;

int channelOf (const juce::uint8* data) noexcept
{
    return (data[0] & 0x0f) + 1;
}

void addUp (juce::MidiBuffer& destination, int channel, int pedal, int position) noexcept
{
    const juce::uint8 up[] = {(juce::uint8) (0xb0 | (channel - 1)), (juce::uint8) OpenNotes::pedalController (pedal), 0};
    destination.addEvent (up, 3, position);
}
} // namespace

SentNotes::SentNotes (bool keepNotes)
    : keepsNotes (keepNotes)
{
    takenFromInput.ensureSize (takenBufferBytes);
}

//==============================================================================
// The audio thread: no allocation, no lock.

void SentNotes::noteInputKey (const juce::uint8* data, int size) noexcept
{
    // A panic ends the notes of its channel: what is still held there no
    // longer holds any.
    if (OpenNotes::isPanic (data, size))
        inputKeys.closeNotesOn (channelOf (data));
    else if (OpenNotes::isNoteOn (data, size) || OpenNotes::isNoteOff (data, size))
        inputKeys.take (data, size);
}

bool SentNotes::inputHoldsAnything() const noexcept
{
    if (inputKeys.getNumNotes() > 0)
        return true;

    for (auto held : inputPedals)
        if (held != 0)
            return true;

    return false;
}

int SentNotes::heldPedalAnywhere (int pedalIndex) const noexcept
{
    auto channels = 0;

    for (int channel = 1; channel <= 16; ++channel)
        if ((inputPedals[(size_t) (channel - 1)] & (1 << pedalIndex)) != 0)
            channels |= 1 << (channel - 1);

    return channels;
}

int SentNotes::heldPedalChannels (int pedalIndex) const noexcept
{
    auto channels = heldPedalAnywhere (pedalIndex);

    for (int channel = 1; channel <= 16; ++channel)
        if (passed.isPedalDown (channel, pedalIndex))
            channels &= ~(1 << (channel - 1));

    return channels;
}

bool SentNotes::endWhatNothingHolds (juce::MidiBuffer& destination) noexcept
{
    if (! keepsNotes || inputHoldsAnything())
        return false;

    auto any = sent.getNumNotes() > 0;

    for (int channel = 1; channel <= 16; ++channel)
        any = any || sent.pedalsDownOn (channel) != 0;

    if (! any)
        return false;

    auto budget = endBudget;
    sent.requestEnd (OpenNotes::allChannels);
    sent.endRequested (destination, lastPlace, budget);
    return true;
}

void SentNotes::noteInputPedal (const juce::uint8* data, int position) noexcept
{
    const auto channel = channelOf (data);
    const auto pedal = OpenNotes::pedalIndexOf (data[1]);
    auto& held = inputPedals[(size_t) (channel - 1)];

    if (OpenNotes::isPedalDown (data))
    {
        held = (juce::uint8) (held | (1 << pedal));

        // Pressed again within the block: the input did not let go of it
        // after all, here or everywhere.
        for (int i = nextCheckpoint; i < numCheckpoints; ++i)
        {
            auto& checkpoint = checkpoints[(size_t) i];

            if (checkpoint.pedal != pedal)
                continue;

            checkpoint.upEverywhere = false;

            if (checkpoint.channel == channel)
                checkpoint.pedal = pressedAgain;
        }

        return;
    }

    held = (juce::uint8) (held & ~(1 << pedal));
    const auto upEverywhere = heldPedalAnywhere (pedal) == 0;

    if (numCheckpoints < (int) checkpoints.size())
        checkpoints[(size_t) numCheckpoints++] = {position, channel, pedal, upEverywhere};
    else
        lateReleaseAt = position;
}

void SentNotes::takeInput (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept
{
    takenFromInput.clear();
    numCheckpoints = nextCheckpoint = 0;
    lateReleaseAt = -1;
    lastPlace = 0;

    // A restart ends everything before this block's input is looked at: a
    // release that comes in now is not one of what passed before it.
    if (endAllRequested.exchange (false))
    {
        sent.requestEnd (OpenNotes::allChannels);
        passed.requestEnd (OpenNotes::allChannels);
    }

    auto budget = endBudget;
    passed.endRequested (takenFromInput, 0, budget);

    work.clear();
    auto took = false;
    // Nothing passed while bypassed sounds: the input stays as it is.
    const auto mayTake = ! passed.isEmpty();

    for (const auto metadata : input)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;
        const auto position = metadata.samplePosition;
        lastPlace = juce::jmax (lastPlace, position);
        noteInputKey (data, size);

        if (OpenNotes::isNoteOff (data, size) && passed.closeNote (channelOf (data), data[1]))
        {
            takenFromInput.addEvent (data, size, position);
            took = true;
            continue;
        }

        if (OpenNotes::isPedal (data, size))
        {
            noteInputPedal (data, position);

            // A pedal that went down while the effect was bypassed is the
            // input's own until it comes up.
            const auto pedal = OpenNotes::pedalIndexOf (data[1]);

            if (passed.isPedalDown (channelOf (data), pedal))
            {
                passed.setPedal (channelOf (data), pedal, OpenNotes::isPedalDown (data));
                takenFromInput.addEvent (data, size, position);
                took = true;
                continue;
            }
        }

        if (OpenNotes::isPanic (data, size))
        {
            passed.requestEndOfNotes (OpenNotes::channelBit (data));
            passed.endRequested (takenFromInput, position, budget);

            if (numCheckpoints < (int) checkpoints.size())
                checkpoints[(size_t) numCheckpoints++] = {position, channelOf (data), -1, false};
        }

        if (mayTake)
            work.addEvent (data, size, position);
    }

    // The input's own buffer held all of it, so it holds what is left.
    if (took)
    {
        input.clear();
        input.addEvents (work, 0, -1, 0);
    }

    work.clear();
}

void SentNotes::letGoAt (const Checkpoint& checkpoint, juce::MidiBuffer& destination, int& budget) noexcept
{
    const auto position = checkpoint.position;

    if (checkpoint.pedal == pressedAgain)
        return;

    if (checkpoint.pedal < 0)
    {
        sent.requestEndOfNotes (1 << (checkpoint.channel - 1));
        sent.endRequested (destination, position, budget);
        return;
    }

    // The effect kept the pedal down where the input let go of it.
    const auto ownChannel = mergesChannels ? 0 : checkpoint.channel;

    for (int channel = 1; channel <= 16; ++channel)
    {
        if ((channel == ownChannel || checkpoint.upEverywhere) && sent.isPedalDown (channel, checkpoint.pedal))
        {
            sent.setPedal (channel, checkpoint.pedal, false);
            addUp (destination, channel, checkpoint.pedal, position);
        }
    }
}

void SentNotes::reachCheckpoints (int position, bool beforeEvent, juce::MidiBuffer& destination, int& budget) noexcept
{
    // A panic ends what was sent before it, ahead of what comes out at its
    // place; a pedal's release waits for what the effect sends at its place.
    while (nextCheckpoint < numCheckpoints)
    {
        const auto& checkpoint = checkpoints[(size_t) nextCheckpoint];
        const auto due = checkpoint.pedal == -1 ? checkpoint.position <= position : checkpoint.position < position;

        if (beforeEvent && ! due)
            break;

        letGoAt (checkpoint, destination, budget);
        ++nextCheckpoint;
    }

    if (! beforeEvent && lateReleaseAt >= 0)
    {
        for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
        {
            const auto upEverywhere = heldPedalAnywhere (pedal) == 0;

            for (int channel = 1; channel <= 16; ++channel)
                if ((inputPedals[(size_t) (channel - 1)] & (1 << pedal)) == 0)
                    letGoAt ({lateReleaseAt, channel, pedal, upEverywhere}, destination, budget);
        }

        lateReleaseAt = -1;
    }
}

void SentNotes::pass (const juce::MidiBuffer& source, juce::MidiBuffer& destination) noexcept
{
    destination.clear();
    auto budget = endBudget;

    if (endSentRequested.exchange (false))
        sent.requestEndOfNotes (OpenNotes::allChannels);

    sent.endRequested (destination, 0, budget);

    auto next = source.cbegin();
    auto taken = takenFromInput.cbegin();

    while (next != source.cend() || taken != takenFromInput.cend())
    {
        // What was taken from the input first where both have an event at
        // one sample: it ends what the effect did not start.
        if (taken != takenFromInput.cend() && (next == source.cend() || (*taken).samplePosition <= (*next).samplePosition))
        {
            const auto metadata = *taken++;
            reachCheckpoints (metadata.samplePosition, true, destination, budget);
            destination.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            lastPlace = juce::jmax (lastPlace, metadata.samplePosition);
            continue;
        }

        const auto metadata = *next++;
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;
        const auto position = metadata.samplePosition;
        reachCheckpoints (position, true, destination, budget);

        if (OpenNotes::isPanic (data, size))
        {
            sent.requestEndOfNotes (OpenNotes::channelBit (data));
            sent.endRequested (destination, position, budget);
        }
        else if (OpenNotes::isPedal (data, size) || keepsNotes)
        {
            if (sent.take (data, size) == OpenNotes::Taken::strayNoteOff)
                continue;
        }

        destination.addEvent (data, size, position);
        lastPlace = juce::jmax (lastPlace, position);
    }

    reachCheckpoints (0, false, destination, budget);
    takenFromInput.clear();
}

void SentNotes::pressHeldPedalsAgain (juce::MidiBuffer& input, juce::MidiBuffer& work) noexcept
{
    work.clear();

    for (int channel = 1; channel <= 16; ++channel)
        for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
            if ((inputPedals[(size_t) (channel - 1)] & (1 << pedal)) != 0)
            {
                const juce::uint8 down[] = {(juce::uint8) (0xb0 | (channel - 1)), (juce::uint8) OpenNotes::pedalController (pedal), 127};
                work.addEvent (down, 3, 0);
            }

    if (work.isEmpty())
        return;

    work.addEvents (input, 0, -1, 0);
    input.clear();
    input.addEvents (work, 0, -1, 0);
    work.clear();
}

void SentNotes::passBypassed (juce::MidiBuffer& midi, juce::MidiBuffer& work) noexcept
{
    // A pedal the effect sent that is still held at its input carries on
    // through the bypass, as if passed; the rest of what it sent ends.
    for (int channel = 1; channel <= 16; ++channel)
        for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
            if (sent.isPedalDown (channel, pedal) && (inputPedals[(size_t) (channel - 1)] & (1 << pedal)) != 0)
            {
                sent.setPedal (channel, pedal, false);
                passed.setPedal (channel, pedal, true);
            }

    sent.requestEnd (OpenNotes::allChannels);
    endSentRequested.store (false);

    if (endAllRequested.exchange (false))
        passed.requestEnd (OpenNotes::allChannels);

    work.clear();
    auto budget = endBudget;
    passed.endRequested (work, 0, budget);
    sent.endRequested (work, 0, budget);

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        noteInputKey (data, size);

        if (OpenNotes::isPedal (data, size))
        {
            noteInputPedal (data, metadata.samplePosition);
            passed.take (data, size);
        }
        else if (keepsNotes)
        {
            passed.take (data, size);
        }
    }

    // (Its releases passed on untouched: nothing to check.)
    numCheckpoints = 0;
    lateReleaseAt = -1;

    if (work.getNumEvents() > 0)
    {
        work.addEvents (midi, 0, -1, 0);
        midi.clear();
        midi.addEvents (work, 0, -1, 0);
    }

    work.clear();
}
