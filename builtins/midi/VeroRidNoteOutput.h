#pragma once

#include "builtins/midi/VeroRidKeys.h"
#include "builtins/midi/VeroRidParameters.h"
#include "builtins/midi/VeroRidSoundingNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What VERORid sends in a block and the generated notes that sound: each
// note-on is kept until its file's note-off, a stop or its key's release
// ends it, so that no note hangs, and nothing goes out after the block's
// last sample.
//
// Audio thread: nothing here allocates, locks, touches files or posts to the
// message queue.
class VeroRidNoteOutput
{
public:
    using FileEvent = VeroRidSoundingNotes::FileEvent;

    // output is the processor's block output, which the frame empties before
    // each block.
    VeroRidNoteOutput (juce::MidiBuffer& output, const VeroRidParameters& parameters) noexcept
        : output (output)
        , parameters (parameters)
    {
    }

    void startBlock (int numSamples) noexcept
    {
        blockSize = numSamples;
        ++blockCounter;
    }

    // A position inside the block: nothing goes out after its last sample.
    int inBlock (int position) const noexcept { return juce::jlimit (0, juce::jmax (0, blockSize - 1), position); }

    void add (const juce::uint8* data, int size, int position) noexcept;
    void add (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int position) noexcept;

    // The sample of the last event sent in this block, 0 for none.
    int lastTime() const noexcept;

    const VeroRidSoundingNotes& sounding() const noexcept { return notes; }

    // Sends and keeps the note, unless it sounds already or the room is full.
    void sendNoteOn (int triggerKey, int fileNote, int outputNote, int velocity, int channel, const FileEvent* noteOffEvent, int position) noexcept;

    // Poly Tpose: a key that joins a sounding phrase starts a copy of its
    // first sounding note at once, at the output's last event.
    void copyFirstNoteForKey (int key, const VeroRidKeyRules& rules) noexcept;

    // The note sent as outputNote that the file's noteOff ends, if it sounds.
    void endFileNote (int outputNote, const FileEvent& noteOff, juce::uint8 velocity, int position) noexcept;

    // Ends every note (at the output's last event for a position below 0)
    // and, unless notes pass, lifts the sustain on all channels.
    void stopAll (int position) noexcept;

    // Ends the notes the key started.
    void releaseKey (int key, int position) noexcept;

    // Forgets the notes without ending them (the frame ends what was sent).
    void forget() noexcept { notes.clear(); }

private:
    void endNote (const VeroRidSoundingNotes::Note& note, juce::uint8 velocity, int position) noexcept;

    juce::MidiBuffer& output;
    const VeroRidParameters& parameters;
    VeroRidSoundingNotes notes;
    int blockSize = 0;
    int blockCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (VeroRidNoteOutput)
};
