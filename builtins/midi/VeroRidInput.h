#pragma once

#include "builtins/midi/VeroRidKeys.h"
#include "builtins/midi/VeroRidNoteOutput.h"
#include "builtins/midi/VeroRidParameters.h"
#include "builtins/midi/VeroRidPhrase.h"
#include "core/NoteTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// VERORid's input: the played keys and pedal that start, transpose and end
// the phrase, how hard each key was struck, and the switches that pass or
// swallow what comes in.
//
// Audio thread: nothing here allocates, locks, touches files or posts to the
// message queue.
class VeroRidInput
{
public:
    // Where this block's keys went down and up, for the rules that start and
    // end the phrase at their samples.
    struct BlockKeys
    {
        bool noteOn = false;
        // The first and last note-on.
        int firstNoteOn = 0, lastNoteOn = 0;
        // The last key or pedal release, -1 for none.
        int lastRelease = -1;
    };

    VeroRidInput (const VeroRidParameters& parameters, VeroRidNoteOutput& notes, VeroRidPhrase& phrase) noexcept
        : parameters (parameters)
        , notes (notes)
        , phrase (phrase)
    {
        tracker.reset();
    }

    // Hears the block's messages in their order; keyDown (key) follows each
    // key that goes down.
    template <typename KeyDown>
    void take (const juce::MidiBuffer& input, KeyDown&& keyDown) noexcept
    {
        blockKeys.noteOn = false;
        blockKeys.lastRelease = -1;

        for (const auto metadata : input)
            if (hear (metadata.data, metadata.numBytes, metadata.samplePosition))
                keyDown ((int) metadata.data[1]);
    }

    const BlockKeys& thisBlock() const noexcept { return blockKeys; }

    bool anyKeyDown() const noexcept { return tracker.anyKeyDownInRange (0, 127); }
    bool anySustained() const noexcept { return tracker.anySustainedInRange (0, 127); }
    bool isPedalDown() const noexcept { return tracker.isPedalDown(); }

    // The keys a walk plays for: in Poly Tpose each key sounding, else the
    // last key.
    VeroRidKeyList keysToPlay() const noexcept;

    // A generated velocity scaled by the key that triggered it, when the
    // phrase follows its keys' velocity.
    int followingKey (int velocity, int triggerKey) const noexcept;

    // Every key up, the pedal too.
    void forget() noexcept { tracker.reset(); }

private:
    // True when a key went down.
    bool hear (const juce::uint8* data, int size, int position) noexcept;
    void pressKey (const juce::uint8* data, int size, int position) noexcept;
    void releaseKey (const juce::uint8* data, int size, int position) noexcept;
    void moveSustain (const juce::uint8* data, int size, int position) noexcept;
    void stopOnPanic (int position) noexcept;

    static std::array<juce::uint8, 128> filledWith (juce::uint8 value) noexcept
    {
        std::array<juce::uint8, 128> values;
        values.fill (value);
        return values;
    }

    const VeroRidParameters& parameters;
    VeroRidNoteOutput& notes;
    VeroRidPhrase& phrase;
    NoteTracker tracker;
    BlockKeys blockKeys;
    int lastKey = 0;
    // How hard each key and the last of them were struck, for a phrase that
    // follows the key's velocity; as written before any key.
    std::array<juce::uint8, 128> keyVelocities = filledWith (127);
    juce::uint8 lastKeyVelocity = 127;

    JUCE_DECLARE_NON_COPYABLE (VeroRidInput)
};
