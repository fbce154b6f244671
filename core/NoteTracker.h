#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>

// Keys down, sounding notes and the sustain pedal of one MIDI channel (or of
// all channels merged), so a pedal release can end exactly the notes it held.
// Invariant: a key that is down also sounds.
//
// Note numbers outside 0..127 are rejected before anything changes: the
// operations that take one return false and leave the tracker as it was (a
// MIDI message built from an OSC packet can carry such numbers).
class NoteTracker
{
public:
    NoteTracker() = default;

    static constexpr bool isValidNote (int note) noexcept { return note >= 0 && note < 128; }

    void reset() noexcept;

    // True when the pedal is down and the note already sounds (re-struck).
    bool noteOn (int note) noexcept;

    // Pedal down: the key goes up, the note keeps sounding, false.
    // Pedal up: key up and note silent, true (the note ends now).
    bool noteOff (int note) noexcept;

    // Every note that sounds with its key up becomes silent.
    void releaseSustainedNotes() noexcept;

    bool isSustainedOnly (int note) const noexcept;
    bool isKeyDown (int note) const noexcept;
    bool isSounding (int note) const noexcept;
    bool anySounding() const noexcept;
    bool anyKeyDownInRange (int lo, int hi) const noexcept;
    bool anySustainedInRange (int lo, int hi) const noexcept;

    // Fills out with the sounding notes in ascending order; true when any.
    bool getSoundingNotes (juce::Array<int>& out) const;

    bool isPedalDown() const noexcept { return pedalDown; }
    void setPedalDown (bool down) noexcept { pedalDown = down; }

private:
    std::bitset<128> keysDown;
    std::bitset<128> sounding;
    bool pedalDown = false;
};

using ChannelNoteTrackers = std::array<NoteTracker, 16>;

bool anyPedalDown (const ChannelNoteTrackers& trackers) noexcept;
bool anyKeyDownInRangeOnAnyChannel (const ChannelNoteTrackers& trackers, int lo, int hi) noexcept;
bool anySustainedInRangeOnAnyChannel (const ChannelNoteTrackers& trackers, int lo, int hi) noexcept;
