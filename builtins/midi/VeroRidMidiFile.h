#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <bitset>
#include <memory>

// A Standard MIDI File read for the VERORid phrase player: every track of the
// file with each note-on tied to the note-off that ends it, the tracks that
// hold playable events, the controllers the file uses, and the file's
// resolution, time signature and length in bars.
//
// Built on the message thread; once handed to the audio thread it is never
// changed, so the audio thread walks it without a lock.
struct VeroRidFileData
{
    struct TimeSignature
    {
        int numerator = 0;
        int denominator = 0;

        bool isSet() const noexcept { return numerator > 0 && denominator > 0; }
    };

    // All tracks of the file, in file order.
    juce::OwnedArray<juce::MidiMessageSequence> tracks;

    // For each listed track (one with an event that is not a meta event):
    // its index in tracks, its name and its first time signature (unset
    // when it has none).
    juce::Array<int> trackIndices;
    juce::StringArray trackNames;
    juce::Array<TimeSignature> firstTimeSignatures;

    std::bitset<128> controllers;
    int ticksPerQuarterNote = 480;

    // The time signature that measures the file: the last one in file order,
    // unless the first listed track has one of its own.
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;

    int numBars = 0;
    // The end of the file's last bar, in ticks.
    double fileEndTick = 0.0;

    int getNumListedTracks() const noexcept { return trackIndices.size(); }

    // The listed track at index, or null.
    const juce::MidiMessageSequence* getListedTrack (int index) const noexcept;
};

namespace VeroRidMidiFile
{
// Limits that keep a hostile file from taking the memory, or minutes of the
// message thread, that real phrase files never need (they are a few
// kilobytes, a long song a few hundred).
constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;
constexpr int maxBars = 100000;

enum class Failure
{
    none,
    notValidMidi,
    tooLarge,
    tooLong
};

// Reads a file that exists. Null with the reason when it cannot be played:
// not a Standard MIDI File (also a time format in SMPTE frames, which has no
// quarter notes to measure bars in), larger than maxFileBytes, or longer
// than maxBars.
std::unique_ptr<VeroRidFileData> read (const juce::File& file, Failure& failure);

// The same from bytes in memory.
std::unique_ptr<VeroRidFileData> read (const void* data, size_t size, Failure& failure);
} // namespace VeroRidMidiFile
