#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Checks on MIDI bytes that come from outside (devices, OSC packets, the
// host's buffers) before anything reads them as a message: the trackers and
// tables index by data bytes, so a byte with its top bit set must never pass
// as a note or controller number.
namespace MidiBytes
{
// True when data holds exactly one complete message: a status byte, as many
// data bytes as that status takes, each below 0x80; a system-exclusive
// message runs from 0xF0 to a closing 0xF7 with only data bytes between.
// Real-time safe.
bool isWellFormed (const juce::uint8* data, int numBytes) noexcept;

inline bool isWellFormed (const juce::MidiMessage& message) noexcept
{
    return isWellFormed (message.getRawData(), message.getRawDataSize());
}
} // namespace MidiBytes
