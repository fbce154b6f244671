#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The room the MIDI buffers of the audio and layer threads keep, and what
// happens to a burst larger than that room.
//
// Every such buffer is reserved on the message thread for the largest burst
// one block carries whole (burstEvents short messages) and, beyond it, for
// the ends of everything one stream can hold open (a note-off for each of
// 16 x 128 keys, or of a whole burst struck and let go in one block, a
// release for each pedal, a panic per channel). Adding to it
// through add() never allocates: an event that would take the buffer past
// the burst's room is dropped and counted, but for an end (a note-off, a
// pedal's release, an All Notes Off or All Sound Off), which may take the
// room kept for ends. So a note-off is never dropped while its note-on
// passed: past the burst, note-ons go first.
//
// Any thread; nothing here allocates or locks but reserve().
namespace MidiRoom
{
// The most short messages of one block that pass whole.
constexpr int burstEvents = 4096;
// The ends kept room for beyond the burst: the note-offs of a whole burst of
// note-ons in the same block (or of every key of the 16 channels, counted
// once), a release for each pedal and a panic per channel.
constexpr int endEvents = burstEvents + 16 * 3 + 16;
// What a message of up to three bytes takes in a juce::MidiBuffer: its
// place, its size and its bytes.
constexpr int bytesPerEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;
constexpr int burstBytes = burstEvents * bytesPerEvent;
constexpr int reservedBytes = (burstEvents + endEvents) * bytesPerEvent;

// Message thread: gives the buffer its room.
void reserve (juce::MidiBuffer& buffer);

// A note-off, a pedal's release, an All Notes Off or an All Sound Off.
bool isEnd (const juce::uint8* data, int size) noexcept;

// Whether an event of that many bytes still fits: within the burst's room,
// or an end within the whole room.
bool fits (const juce::MidiBuffer& buffer, int size, bool isEnd) noexcept;

// Counts an event dropped for want of room.
void countDropped() noexcept;

// Adds the event when it fits; otherwise drops it, counts it and says so.
bool add (juce::MidiBuffer& buffer, const juce::uint8* data, int size, int position) noexcept;

// Adds source's events from start for numSamples, moved by offset, as
// juce::MidiBuffer::addEvents does, each through add().
void addAll (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int start, int numSamples, int offset) noexcept;

// The events dropped for want of room since the program started.
juce::int64 getNumDropped() noexcept;
} // namespace MidiRoom
