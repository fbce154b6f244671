#pragma once

#include "engine/render/Transport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Drives a MIDI effect the way a layer's graph does: made through the
// built-in factory, prepared, handed the engine's play head, fed timed MIDI
// block by block (or bypassed), with the transport moving on after every
// processed block. What the effect sends is collected at absolute sample
// times, so a test states when each event must come out.
//
// Every output event is checked as it is collected: it lies inside its block
// and is one well-formed MIDI message.
class MidiEffectHarness
{
public:
    struct Event
    {
        juce::int64 time;
        juce::MidiMessage message;
    };

    // The built-in with this catalogue name (the test fails when the factory
    // cannot make it).
    explicit MidiEffectHarness (const juce::String& name);
    ~MidiEffectHarness();

    juce::AudioPluginInstance& getPlugin() { return *plugin; }

    template <typename Builtin>
    Builtin& as()
    {
        return dynamic_cast<Builtin&> (*plugin);
    }

    // Rate and largest block, as a host sets them, then prepareToPlay; the
    // play head follows the rate. The clock starts at sample 0, stopped.
    void prepare (double sampleRate, int blockSize);

    // What a host does when its device or rate changes while the effect
    // plays on: releaseResources, then the new rate and largest block and
    // prepareToPlay. The clock, the input waiting and what was collected
    // stay; the play head follows the rate.
    void restart (double sampleRate, int blockSize);

    // The transport: tempo, metre, loop (bars, 0 for none), play and stop,
    // and a jump to a position in quarter notes.
    void setTempo (double bpm);
    void setTimeSignature (int numerator, int denominator);
    void setLoopBars (int bars);
    void play();
    void stop();
    void locate (double ppq);

    // Any play head at all (another host's, or none).
    void setPlayHead (juce::AudioPlayHead* head);

    Transport::PlayHead& getPlayHead() noexcept { return playHead; }

    // The length of the blocks run() renders from now on, as a host that
    // sends shorter blocks than it prepared for (at most the prepared size).
    void setBlockLength (int length);

    // Input at an absolute sample time at or after now.
    void addInput (juce::int64 time, const juce::MidiMessage& message);

    // Renders numSamples from now in blocks of the prepared size or of the
    // length set since (the last one shorter), bypassed or not; returns what came out in them.
    std::vector<Event> run (juce::int64 numSamples, bool bypassed = false);

    // Everything collected since prepare().
    const std::vector<Event>& getOutput() const noexcept { return output; }

    // For each collected event, whether it came out of a bypassed block.
    const std::vector<bool>& getOutputBypassed() const noexcept { return outputBypassed; }

    // Note-offs the effect sent itself (outside bypassed blocks, which pass
    // their input untouched) that end no note sent before them on their
    // channel.
    static int countStrayNoteOffs (const std::vector<Event>& events, const std::vector<bool>& bypassed);

    juce::int64 getTime() const noexcept { return now; }
    int getBlockSize() const noexcept { return blockSize; }

    // Channels and notes (a pair each).
    using Notes = std::set<std::pair<int, int>>;

    // What a key still held may keep sounding: the notes named, and every
    // note started from a time on.
    struct Held
    {
        Notes notes;
        juce::int64 from = std::numeric_limits<juce::int64>::max();
    };

    // Notes a generated note-on left sounding: for each channel and note, the
    // note-ons in events minus the note-offs after them, summed over the
    // pairs that stay above 0, but for what is held.
    static int countHangingNotes (const std::vector<Event>& events, const Held& held);
    static int countHangingNotes (const std::vector<Event>& events) { return countHangingNotes (events, Held{}); }

    // For a failure message: each hanging note and the time of its note-on.
    static std::string describeHangingNotes (const std::vector<Event>& events, const Held& held);
    static std::string describeHangingNotes (const std::vector<Event>& events) { return describeHangingNotes (events, Held{}); }

    // Sustain, sostenuto and soft pedals whose last message in events holds
    // them down (64 or more), per channel; and for a failure message, each
    // with the time it went down.
    static int countHangingPedals (const std::vector<Event>& events);
    static std::string describeHangingPedals (const std::vector<Event>& events);

    // Each event's time and description, a line each.
    static std::string describe (const std::vector<Event>& events);

    // Fails the test (naming what) unless actual holds exactly the expected
    // events: the same times, the same messages, in the same order.
    static void expectEvents (const std::vector<Event>& actual, const std::vector<Event>& expected, const std::string& what);

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Transport::PlayHead playHead;
    juce::AudioPlayHead* currentHead = &playHead;
    std::vector<Event> pendingInput;
    std::vector<Event> output;
    std::vector<bool> outputBypassed;
    juce::int64 now = 0;
    int blockSize = 512;
    int blockLength = 512;
};
