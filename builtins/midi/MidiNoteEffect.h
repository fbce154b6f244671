#pragma once

#include "builtins/midi/MidiEffectBase.h"
#include "builtins/midi/SentNotes.h"

#include <atomic>

// The frame of every MIDI effect that sends notes of its own (delayed,
// moved, transformed or generated), so that they all keep the same rules
// about the notes they start:
//
// - every note the effect sends ends once per note-on, on its channel,
//   whatever happens before its key comes up (SentNotes);
// - bypassed, it ends what it sent and passes its input untouched; a note
//   that went through while it was bypassed ends with its own note-off
//   after the effect is back, which passes it on untouched;
// - a reset, a new preparation (a device or rate change) or a return from
//   bypass makes it forget its keys, records, pedal holds and waiting
//   events, and ends what it sent;
// - an All Notes Off or All Sound Off it sends on ends what it sent on that
//   channel (the effect itself drops what it holds back there);
// - once no key and no pedal is held at its input and it holds nothing of
//   its own (holdsNotes()), whatever it sent and has not ended ends, and it
//   forgets its records: what its settings, state or mode lost on the way
//   does not outlive what held it.
//
// An effect implements renderMidi, forgetNotes and, where it needs them, the
// other hooks; the framework's calls are this frame's.
class MidiNoteEffect : public MidiEffectBase
{
public:
    MidiNoteEffect (const juce::PluginDescription& description, int outputBufferBytes);

    void prepareToPlay (double sampleRate, int maximumBlockSize) final;
    void releaseResources() final {}
    void reset() final;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    using InternalPlugin::processBlock;
    using InternalPlugin::processBlockBypassed;

protected:
    // The framework's preparation (the audio thread is not rendering).
    virtual void prepareEffect (double sampleRate, int maximumBlockSize) = 0;

    // Any thread: what a host's reset means to the effect beyond forgetting
    // its notes (which the next block does).
    virtual void resetEffect() noexcept {}

    // The audio thread: one processed block. input is the block's MIDI less
    // the note-offs of notes passed while it was bypassed; what the effect
    // sends goes into output (empty at the start).
    virtual void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept = 0;

    // The audio thread, before a block after a restart: forgets keys,
    // records, pedal holds and waiting events. What sounds is ended already.
    virtual void forgetNotes() noexcept = 0;

    // The audio thread, after a block: whether the effect holds notes or
    // pedals of its own that no key or pedal at its input holds (a latch, an
    // emulated pedal or its button, notes waiting to go out, a phrase or a
    // gate playing). While it holds none and the input holds nothing, no
    // note it sent may sound.
    virtual bool holdsNotes() const noexcept = 0;

    // The audio thread: a bypassed block's MIDI after the ends of what the
    // effect sent, for what else the effect lets go of.
    virtual void bypassMidi (juce::MidiBuffer&) noexcept {}

    // Any thread: the next block starts with forgetNotes and the ends of
    // everything sent (a change of what the effect plays).
    void restart() noexcept { restartRequested.store (true); }

    SentNotes sentNotes;
    juce::MidiBuffer output;

private:
    juce::MidiBuffer work;
    std::atomic<bool> restartRequested{false};
    bool bypassed = false;

    JUCE_DECLARE_NON_COPYABLE (MidiNoteEffect)
};
