#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

// Standard MIDI Files made in the tests: tracks written by the framework's
// writer, and raw chunks for files no writer would make.
namespace MidiFileFixtures
{
struct Note
{
    int tick;
    int note;
    int length;
    int velocity = 100;
    int channel = 1;
};

// A track of notes (and nothing else), ticks as given.
juce::MidiMessageSequence notes (std::initializer_list<Note> list);

// A conductor track: a name, a time signature at tick 0 and a tempo change
// at each given tick (120, 90, 140 ... beats per minute).
juce::MidiMessageSequence conductor (int numerator, int denominator, std::initializer_list<int> tempoChangeTicks = {0});

// The bytes of a file holding tracks, in format 1 (format 0 takes one track).
juce::MemoryBlock write (const std::vector<juce::MidiMessageSequence>& tracks, int ticksPerQuarterNote, int format = 1);

juce::File writeFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int ticksPerQuarterNote, int format = 1);

// Raw pieces: a header chunk and a track chunk with the bytes given (the
// length field says what the bytes are, unless declaredLength is given).
juce::MemoryBlock header (int format, int numTracks, int division, int declaredLength = 6);
juce::MemoryBlock track (std::initializer_list<int> bytes, int declaredLength = -1);
juce::MemoryBlock track (const juce::MemoryBlock& bytes, int declaredLength = -1);
juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts);
} // namespace MidiFileFixtures
