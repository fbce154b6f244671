#pragma once

#include "builtins/framework/ParameterTable.h"
#include "builtins/midi/MidiNoteEffect.h"
#include "builtins/midi/PendingMidiEvents.h"
#include "core/AudioThreadEvents.h"
#include "core/EventBus.h"
#include "core/KeyNotes.h"

#include <array>
#include <atomic>
#include <random>

class VuravuDedEditor; // the GUI layer's (gui/builtins)

// A uniform integer source over an inclusive range with its own generator.
class RandomIntGenerator
{
public:
    RandomIntGenerator();

    void seed (std::uint32_t value) noexcept { engine.seed (value); }
    void setRange (int lowest, int highest) noexcept { distribution = std::uniform_int_distribution<int> (lowest, highest); }
    int getLowest() const noexcept { return distribution.a(); }
    int getHighest() const noexcept { return distribution.b(); }
    int draw() noexcept { return distribution (engine); }

private:
    std::mt19937 engine;
    std::uniform_int_distribution<int> distribution{0, 2147483647};
};

// Candidate delays made of note lengths: the draw picks one of them or, with
// the same chance as each, no delay at all.
class RandomDelayTable
{
public:
    // Plain, triplet and dotted lengths for every divisor up to 64.
    static constexpr int maxDelays = 21;

    void buildNoteValueTable (double samplesPerMs, float wholeMs, float lowestMs, float highestMs, int maxDivisor, bool plain, bool triplet, bool dotted) noexcept;

    // Samples; 0 from an empty table.
    juce::int64 draw() noexcept;

    int getNumDelays() const noexcept { return numDelays; }
    float getDelayMs (int index) const noexcept { return delays[(size_t) index]; }

    RandomIntGenerator indexGenerator;

private:
    std::array<float, maxDelays> delays{};
    int numDelays = 0;
    double samplesPerMsAtBuild = 44.1;
};

// The pitch stage: notes of a trigger range replaced, at a chosen rate, by
// random notes of an output range; the others keep their key or become one
// main note. The note-off of a key follows what its note-on became.
class RandomNoteRangeGenerator
{
public:
    RandomNoteRangeGenerator();

    void seed (std::uint32_t value) noexcept;
    void updateRange() noexcept;

    // The output note for a note-on of key inside the trigger range.
    int noteFor (int key) noexcept;

    RandomIntGenerator noteGenerator;
    bool enabled = false;
    int minInputNote = 0, maxInputNote = 127;
    int mainOutputNote = -1;
    float randomFraction = 1.0f;
    int minOutputNote = 36, maxOutputNote = 96;
    float effectiveFraction = 1.0f;
    std::mt19937 coinEngine;
    std::array<int, 128> outputNoteOf;
};

// Plain mirrors of the parameters, written by their listeners and read by the
// audio thread.
class VuravuDedParameters : public EffectParameterRecord
{
public:
    VuravuDedParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener& processorListener);

    // The parameters: ID, name, range, default and text of each.
    static const EffectParameterTable& parameterTable();

    std::atomic<int> rangeIndex{};
    std::atomic<float> msMin{}, msMax{};
    // Fractions, -1..1.
    std::atomic<float> bpmMin{}, bpmMax{};
    std::atomic<int> bpmBits{}, maxBeatDiv{};
    std::atomic<bool> pitchJitterEnable{};
    std::atomic<int> minTriggerNote{}, maxTriggerNote{};
    std::atomic<bool> mainNoteEnable{};
    std::atomic<int> mainNote{}, pitchJitterPercent{};
    std::atomic<int> minOutputNote{}, maxOutputNote{};
};

// VuravuDed, the humaniser: holds every note-on back by a random delay (a
// millisecond range, or note lengths at the host tempo) and its note-off by
// the same delay, so notes keep their lengths; optionally replaces the notes
// of a trigger range by random notes of an output range. Everything else
// passes at once; an All Notes Off or All Sound Off drops what waits on its
// channel.
//
// Threads. The delay sources and the pitch stage are the audio thread's: a
// parameter change only asks for a rebuild, which the next block makes from
// the mirrors (no lock). Pending notes wait in a fixed list. Learned key
// numbers and change messages go through the effect's AudioThreadEvents: the
// audio thread never allocates, locks or posts.
class VuravuDed : public MidiNoteEffect,
                  public juce::AudioProcessorValueTreeState::Listener,
                  public EventBroadcaster
{
public:
    static constexpr BuiltinInfo info{"VuravuDed", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = VuravuDedEditor;

    static juce::PluginDescription getDescription();

    explicit VuravuDed (const juce::PluginDescription& description);
    ~VuravuDed() override;

    using EventBroadcaster::addListener;
    using EventBroadcaster::removeListener;
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterId, float newValue) override;

    // The editor's two range labels.
    juce::String minRangeText() const;
    juce::String maxRangeText() const;

    // Tests make every random source repeatable: the uniform delay takes
    // seed, the note-value table seed + 1, the note draw seed + 2 and the
    // coin seed + 3. Before the first block.
    void seedRandom (std::uint32_t seed) noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;
    VuravuDedParameters parameters;

private:
    void prepareEffect (double sampleRate, int maximumBlockSize) override;

    //==========================================================================
    // The audio thread's; nothing here allocates, locks or posts.
    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void forgetNotes() noexcept override;
    bool holdsNotes() const noexcept override { return pendingEvents.getNumPending() > 0; }
    void rebuildDelayTable() noexcept;
    void handleEvent (const juce::uint8* data, int size, int position) noexcept;
    void scheduleNoteOff (juce::uint8 status, int note, juce::uint8 velocity, juce::uint64 now, int position) noexcept;

    PendingMidiEvents pendingEvents;
    // Per input key, the notes its note-ons were sent as, so each note-off
    // ends one of them whatever the pitch stage has become.
    KeyNotes startedNotes;
    std::array<juce::int64, 128> noteDelay{};
    // When the latest note-on of each output note is due, so that no
    // note-off of that note leaves ahead of it.
    std::array<juce::uint64, 128> noteOnDue{};
    RandomIntGenerator uniformDelay;
    RandomDelayTable noteValueDelays;
    RandomNoteRangeGenerator pitchJitter;
    bool useNoteValueTable = false;

    std::atomic<bool> rebuildRequested{false};
    std::atomic<int> maxBeatDivisor{16};
    juce::uint64 sampleCounter = 0;
    double samplesPerMs = 44.1;
    double currentBpm = 120.0;
    double wholeNoteMs = 2000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuravuDed)
};
