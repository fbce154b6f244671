#pragma once

#include "core/Curves.h"
#include "core/KeyNotes.h"
#include "core/PedalRoutes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The MIDI filter at a layer's entry: which notes the layer plays (input
// channel, key range, velocity window, MIDI switched off), with which
// velocity (the input channel's velocity table, the layer's velocity curve,
// the key-range fades), as which note (global transpose, key offset) and on
// which channel, latching, and the record of what each key started, so that
// a note-off reaches the note and channel its note-on went out as, whatever
// the settings have become since. Pedals (sustain, sostenuto, soft) are
// recorded the same way: a pedal's release reaches every channel its press
// went out on. Releases reach their records even from a channel the filter
// no longer takes, and an All Notes Off or All Sound Off ends what came in on
// its channel, wherever it went out, and what went out where it goes out.
// Where several input channels feed one output channel, a pedal comes up
// there with the last of their releases.
//
// A pedal held at the filter's input is down where that channel's notes go:
// after a change of the conversion channel, the latch's end, a notes reset,
// a new path or a change of the layer's chain (whatever lifted it or sends
// notes elsewhere), the next block presses it there again, so a key struck meanwhile sounds on under
// it. A latch switched off ends only the notes it held: those started under
// it whose keys are up.
//
// The processor's MIDI reaches its layers with the keys as they were played.
// Two of the processor's functions are applied as a layer takes a note from
// it: the global transpose and the input channel's velocity table. A layer
// fed by a MIDI layer takes notes that layer transposed and shaped already,
// so it is handed neither. The record of a key is kept by the key as it came
// in, so a note-off finds its note whatever the transpose has become.
//
// The filter holds only what lives from block to block (the record, the
// notes-reset request and the MIDI lamp); the layer's settings are handed in
// with each block as the snapshot the layer took of them, read where they
// stand.
//
// Audio thread: process allocates nothing (but for a system-exclusive message
// beyond the output's room), takes no lock and touches no file. The two flags
// may be used from any thread.
class LayerMidiFilter
{
public:
    static constexpr int numChannels = 16;

    // The processor's velocity table of each input channel (128 entries,
    // indexed by the velocity as received).
    using VelocityTables = std::array<FunctionTable, numChannels>;

    // How a layer listens to MIDI: which channel, keys and velocities it
    // takes and from which source, as which note and channel it plays them,
    // the fades at the edges of its key range, and its latch. The fields are
    // named as the patch stores them.
    struct Settings
    {
        int midiChannel = 0;     // 1..16, 0 all channels
        int midiConvChannel = 0; // 1..16, 0 keep
        // -1 the processor's MIDI, -2 with monophonic latch, -3 or below
        // with polyphonic latch, n >= 0 the output of MIDI layer n.
        int midiSourceIndex = -1;
        int lokey = 0, hikey = 127;
        // Full gain from loFadeKey to hiFadeKey, faded towards the key
        // range's ends along the curvatures.
        int loFadeKey = 0, hiFadeKey = 127;
        float loFadeCurvature = 0.0f, hiFadeCurvature = 0.0f;
        int lovel = 0, hivel = 127;
        int keyOffset = 0;
        bool midiDisabled = false;
        bool latchEnabled = false;

        // The latch the source names: 1 polyphonic (-3 and below; each key
        // toggles its own notes), 2 monophonic (-2; a new key also ends every
        // other note of its channel), 0 off (the others).
        int latchMode() const noexcept { return midiSourceIndex < -2 ? 1 : (midiSourceIndex < -1 ? 2 : 0); }
        // The latch that acts: latchMode() while the latch is on.
        int activeLatch() const noexcept { return latchEnabled ? latchMode() : 0; }
    };

    static constexpr int velocityCurveSize = 512;

    // What a block reads: the settings, the key-range fades they give (one
    // gain per key) and the layer's velocity curve (read by interpolation
    // over 0..1), handed over whole by the message thread.
    struct Snapshot
    {
        Settings settings;
        FunctionTable keyFades{CurveTable::defaultSize};
        FunctionTable velocityCurve{velocityCurveSize};
    };

    // The processor's MIDI as its layers take it: the keys as played, with
    // the global transpose and the velocity tables still to apply.
    // The pedals held down in a MIDI stream, per channel (bit per pedal:
    // sustain, sostenuto, soft).
    using HeldPedals = std::array<juce::uint8, numChannels>;

    // Any thread that owns held: follows the pedals of a block of a stream.
    static void followPedals (const juce::MidiBuffer& midi, HeldPedals& held) noexcept;

    struct ProcessorMidi
    {
        const juce::MidiBuffer& midi;
        int transpose;
        const VelocityTables& velocityTables;
        // The pedals held in the processor's MIDI, once this block is done.
        const HeldPedals* heldPedals = nullptr;
    };

    // Audio thread: adds to out what the layer makes of source. transpose
    // moves every note (note-ons and note-offs) that comes in; velocityTables,
    // when given, shape the velocity of each note-on first. A requested
    // notes reset comes first: sustain off on all 16 channels, then a
    // note-off for every note the layer sounds and a release for every other
    // pedal it pressed, all at sample 0.
    // An audio-effect layer (channelOnly) only picks its channel: every
    // other event passes unchanged apart from the transpose.
    void process (const juce::MidiBuffer& source,
                  int transpose,
                  const VelocityTables* velocityTables,
                  const Snapshot& snapshot,
                  bool channelOnly,
                  juce::MidiBuffer& out) noexcept;

    // Any thread: the next block first releases every note the layer sounds.
    void requestNotesReset() noexcept { notesResetPending.store (true, std::memory_order_release); }

    // Any thread: the layer's chain changed (an insert added, removed,
    // replaced, moved or bypassed, a link made anew); the nodes whose MIDI
    // now comes by another path had their pedals lifted. The next block
    // presses the pedals held at the input again where they went down, so
    // they are down again at every node and at the instrument.
    void requestPedalsAgain() noexcept { pedalsAgainPending.store (true, std::memory_order_release); }

    // Any thread: the latch was switched off; the next block ends the notes it
    // held (started under it, their keys up), and nothing else.
    void requestLatchRelease() noexcept { latchReleasePending.store (true, std::memory_order_release); }

    // Audio thread: the path the layer's MIDI came by is gone (its source
    // changed, or the layer takes its first block): a note-off for every
    // note it sent and a release for every pedal it pressed, at sample 0,
    // and the records start afresh. The new source's pedals held down (once
    // its block, sourceBlock, is done), when known, are what its input
    // holds: those held before the block go down where the notes go, and
    // the block's own presses at their samples.
    void endWhatWasSent (juce::MidiBuffer& out, const HeldPedals* heldAtNewSource, const juce::MidiBuffer* sourceBlock) noexcept;

    // Any thread: whether a request waits for the next block.
    bool hasRequests() const noexcept
    {
        return notesResetPending.load (std::memory_order_acquire) || latchReleasePending.load (std::memory_order_acquire)
               || pedalsAgainPending.load (std::memory_order_acquire);
    }

    // The MIDI lamp: true when a channel message passed since the last call.
    bool takeActivity() noexcept { return activity.exchange (false, std::memory_order_relaxed); }

private:
    // What a block's messages are filtered by.
    struct Block
    {
        const Snapshot& snapshot;
        int transpose;
        const VelocityTables* velocityTables;
        int latch; // Settings::activeLatch()
    };

    // A channel message of the block as it came in (1 to 3 bytes).
    struct Incoming
    {
        const juce::uint8* data;
        int size;
        int position;
        int inputChannel;   // 1..16
        bool channelPasses; // the layer's input channel takes it
    };

    // The steps of process: the requests made since the last block, then
    // each message by what the layer is.
    void takeRequests (juce::MidiBuffer& out) noexcept;
    void passToAudioEffect (const Incoming& message, int transpose, juce::MidiBuffer& out) noexcept;
    void passToInstrument (const Block& block, const Incoming& message, juce::MidiBuffer& out) noexcept;
    // An instrument layer's messages, bytes already on the output channel.
    void passPanic (const Incoming& message, const juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept;
    void passPedal (const Block& block, const Incoming& message, const juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept;
    void passNoteOff (const Block& block, const Incoming& message, juce::uint8* bytes, juce::MidiBuffer& out) noexcept;
    void passNoteOn (const Block& block, const Incoming& message, juce::uint8* bytes, int outputChannel, juce::MidiBuffer& out) noexcept;

    void releaseAllNotes (juce::MidiBuffer& out) noexcept;
    void noteInput (const juce::uint8* data, int size) noexcept;
    void pressHeldPedals (const Settings& settings, int latch, bool channelOnly, juce::MidiBuffer& out) noexcept;
    void pressRoutedPedals (juce::MidiBuffer& out) const noexcept;
    void addReleases (int inputChannel, int pedal, const juce::uint8* bytes, int position, juce::MidiBuffer& out) noexcept;
    void endPanickedNotes (int inputChannel, int outputChannel, int position, juce::MidiBuffer& out) noexcept;

    // What each key of each input channel started, one note per strike, and
    // where each input channel's pedals went down.
    KeyNotes keyNotes;
    PedalRoutes pedalRoutes;
    // What is held at the input as it came in: keys (per channel) and pedals
    // (per channel, bit per pedal).
    OpenNotes inputKeys;
    HeldPedals inputPedals{};
    std::atomic<bool> notesResetPending{false};
    std::atomic<bool> latchReleasePending{false};
    std::atomic<bool> pedalsAgainPending{false};
    std::atomic<bool> activity{false};
};
