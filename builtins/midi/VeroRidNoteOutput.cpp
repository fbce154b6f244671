// VERORid's output and the notes it has sent.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRidNoteOutput.h"

void VeroRidNoteOutput::add (const juce::uint8* data, int size, int position) noexcept
{
    output.addEvent (data, size, inBlock (position));
}

void VeroRidNoteOutput::add (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int position) noexcept
{
    const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
    add (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (status), position);
}

int VeroRidNoteOutput::lastTime() const noexcept
{
    return output.getNumEvents() > 0 ? output.getLastEventTime() : 0;
}

void VeroRidNoteOutput::sendNoteOn (int triggerKey, int fileNote, int outputNote, int velocity, int channel, const FileEvent* noteOffEvent, int position) noexcept
{
    position = inBlock (position);

    if (! notes.add ({(juce::uint8) triggerKey, (juce::uint8) fileNote, (juce::uint8) outputNote, (juce::uint8) velocity, (juce::uint8) channel, noteOffEvent, blockCounter, position}))
        return;

    add ((juce::uint8) (0x90 | juce::jlimit (0, 15, channel - 1)), (juce::uint8) outputNote, (juce::uint8) velocity, position);
}

void VeroRidNoteOutput::copyFirstNoteForKey (int key, const VeroRidKeyRules& rules) noexcept
{
    if (notes.size() == 0 || notes.hasTriggerKey (key))
        return;

    const auto first = notes[0];
    const auto outputNote = rules.outputNote (first.fileNote, key);

    // The copy goes out on the channel of the note it copies, where the
    // file's note-off (or a stop) will end it.
    const auto position = lastTime();

    if (! notes.add ({(juce::uint8) key, first.fileNote, (juce::uint8) outputNote, first.velocity, first.channel, first.noteOffEvent, blockCounter, position}))
        return;

    add ((juce::uint8) (0x90 | juce::jlimit (0, 15, first.channel - 1)), (juce::uint8) outputNote, first.velocity, position);
}

void VeroRidNoteOutput::endFileNote (int outputNote, const FileEvent& noteOff, juce::uint8 velocity, int position) noexcept
{
    const auto index = notes.find (outputNote, &noteOff);

    if (index >= 0)
    {
        endNote (notes[index], velocity, position);
        notes.remove (index);
    }
}

void VeroRidNoteOutput::endNote (const VeroRidSoundingNotes::Note& note, juce::uint8 velocity, int position) noexcept
{
    // Never ahead of its note-on: one placed at the output's last event (a
    // key's copy, a lead's catch-up) may lie after the file's note-off or a
    // stop in the same block.
    if (note.onBlock == blockCounter)
        position = juce::jmax (position, note.onPosition);

    add ((juce::uint8) (0x80 | juce::jlimit (0, 15, note.channel - 1)), note.outputNote, velocity, position);
}

void VeroRidNoteOutput::stopAll (int position) noexcept
{
    if (position < 0)
        position = lastTime();

    notes.endAll ([this, position] (const VeroRidSoundingNotes::Note& note)
                  { endNote (note, 0, position); });

    if (! parameters.passNotes.load())
        for (int channel = 0; channel < 16; ++channel)
            add ((juce::uint8) (0xb0 | channel), 64, 0, position);
}

void VeroRidNoteOutput::releaseKey (int key, int position) noexcept
{
    notes.endKey (key, [this, position] (const VeroRidSoundingNotes::Note& note)
                  { endNote (note, 0, position); });
}
