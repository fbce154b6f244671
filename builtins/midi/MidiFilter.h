#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/midi/SentNotes.h"
#include "core/AudioThreadEvents.h"
#include "core/EventBus.h"
#include "core/NoteTracker.h"

#include <array>
#include <atomic>

// MIDI Filter: lets one input channel through, converts channel messages to
// another channel, keeps notes inside a key range, transposes a second key
// window, passes, drops or emulates the sustain pedal (held or latched), and
// drops pitch bend, aftertouch, system messages and listed controllers.
//
// For every incoming key (per input channel) it remembers what its last
// note-on was sent as, so the note-off follows the note-on whatever the
// transposition, the channel conversion, the key range and the channel
// filter have become in between.
//
// Threads. The settings are atomics the editor writes one at a time and the
// audio thread reads at its next event. The note record and the held notes
// are the audio thread's; the emulated pedal state is an atomic because the
// editor's pedal button sets it too. Note numbers for the note boxes'
// learning and change messages go through the filter's own
// AudioThreadEvents: the audio thread never allocates, locks or posts.
class MidiFilter : public InternalPlugin, public juce::ChangeBroadcaster
{
public:
    static constexpr int numFilteredCCs = 6;

    enum SustainMode
    {
        passSustain = 0,
        suppressSustain = 1,
        emulateSustain = 2,
        emulateSustainLatched = 3
    };

    static juce::PluginDescription getDescription();

    explicit MidiFilter (const juce::PluginDescription& description);
    ~MidiFilter() override;

    //==========================================================================
    // juce::AudioProcessor
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;
    using InternalPlugin::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // False when the emulated pedal is already in that state. A release
    // ends the notes it held at the start of the next block. Any thread.
    bool setSustainPedalDown (bool down) noexcept;
    bool isSustainPedalDown() const noexcept { return pedalDown.load(); }

    //==========================================================================
    // The settings; the editor reads and writes them directly.
    std::atomic<int> sustainMode{passSustain};
    std::atomic<int> lokey{0};
    std::atomic<int> hikey{127};
    std::atomic<int> midiChannel{0};
    std::atomic<int> convChannel{0};
    std::atomic<int> transposeOffset{0};
    std::atomic<int> tposeLokey{0};
    std::atomic<int> tposeHikey{127};
    std::atomic<bool> suppressAllNoteEvents{false};
    std::atomic<bool> suppressMultipleNoteOns{false};
    std::atomic<bool> suppressSystemMessages{true};
    std::atomic<bool> suppressPitchBend{false};
    std::atomic<bool> suppressAfterTouch{false};
    std::atomic<bool> passFilteredCCs{false};
    std::array<std::atomic<int>, numFilteredCCs> filteredCC;

    // Every incoming note number (event id = key), for the note boxes.
    EventBroadcaster noteEvents;

    // Delivers the notices raised on the audio thread; tests call
    // deliverPending() on it to have them at once.
    AudioThreadEvents& getAudioThreadEvents() noexcept { return audioThreadEvents; }

private:
    struct NoteMapEntry
    {
        juce::int8 note = -1;
        juce::int8 channel = 0;
    };

    //==========================================================================
    // The audio thread's; nothing here allocates, locks or posts.
    void handleEvent (const juce::uint8* data, int size, int position) noexcept;
    void handleSustain (bool press) noexcept;
    void handleNote (juce::uint8* bytes, int channel, int key, bool isNoteOn, int position) noexcept;
    void releasePedalHeldNotes (int position) noexcept;
    void changePedal (bool down) noexcept;
    NoteTracker& heldOn (int channel) noexcept { return heldNotes[(size_t) (channel - 1)]; }
    NoteMapEntry& recordOf (int channel, int key) noexcept { return noteMap[(size_t) ((channel - 1) * 128 + key)]; }
    void emit (const juce::uint8* data, int size, int position) noexcept;
    void emitNoteOff (const NoteMapEntry& entry, int position) noexcept;
    void record (int channel, int key, const juce::uint8* noteMessage) noexcept;
    bool isListedController (int number) const noexcept;
    void forgetNotes() noexcept;

    // Keys per input channel; the emulated pedal holds all of them alike.
    ChannelNoteTrackers heldNotes;
    std::atomic<bool> pedalDown{false};
    std::atomic<bool> pendingPedalRelease{false};
    std::array<NoteMapEntry, 16 * 128> noteMap{};
    int lastSustainMode = passSustain;
    bool bypassed = false;
    SentNotes sentNotes;
    juce::MidiBuffer output;
    int blockSize = 0;

    AudioThreadEvents audioThreadEvents{AudioThreadEvents::defaultPollIntervalMs};
    AudioThreadEvents::ChangeNotice changeNotice{audioThreadEvents, *this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFilter)
};
