// VERORid's output and the notes it has sent: each generated note-on is
// kept until its note-off, a stop or a key's release ends it, so that no
// note hangs; the velocity and range rules of a generated note.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRid.h"

#include <cmath>

bool VeroRid::passesRange (int outputNote) const noexcept
{
    const auto outside = outputNote < parameters.minOutputNote.load() || outputNote > parameters.maxOutputNote.load();
    return outside == parameters.excludeRange.load();
}

int VeroRid::velocityFor (int fileVelocity) const noexcept
{
    auto v = velocityTable.get (juce::jlimit (0, velocityTableSize - 1, fileVelocity)) * parameters.velocityScale.load()
             + parameters.velocityOffset.load();
    v = juce::jlimit (1.0f / 127.0f, 1.0f, v);

    // Halves go to the even neighbour (the default rounding mode).
    return juce::jlimit (0, 127, (int) std::nearbyint (v * 127.0f));
}

int VeroRid::followingKey (int velocity, int triggerKey) const noexcept
{
    if (! parameters.velocityFromKey.load() || auditionPlaying.load())
        return velocity;

    // One copy of the phrase follows the last key; a copy per key, its own.
    const auto key = parameters.keyTranspose.load() == VeroRidParameters::polyTpose ? keyVelocities[(size_t) (triggerKey & 0x7f)] : lastKeyVelocity;
    return juce::jlimit (1, 127, (velocity * (int) key + 63) / 127);
}

void VeroRid::forgetNotes() noexcept
{
    notes.forget();
    noteTracker.reset();
}

void VeroRid::bypassMidi (juce::MidiBuffer& midi) noexcept
{
    // Once per bypass period the controls the file may have moved go back to
    // rest on all channels, after the input that passes untouched.
    if (bypassFlushed)
        return;

    bypassFlushed = true;

    auto append = [&midi] (juce::uint8 status, int data1, int data2)
    {
        const auto position = midi.getNumEvents() > 0 ? midi.getLastEventTime() : 0;
        const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
        midi.addEvent (bytes, 3, position);
    };

    for (int channel = 0; channel < 16; ++channel)
    {
        append ((juce::uint8) (0xe0 | channel), 0x00, 0x40);

        if (file != nullptr)
            for (int controller = 0; controller < 128; ++controller)
                if (file->controllers[(size_t) controller])
                    append ((juce::uint8) (0xb0 | channel), controller, 0);
    }
}
