#pragma once

#include "builtins/framework/ParameterTable.h"
#include "builtins/midi/MidiEffectBase.h"
#include "core/LockFreeQueue.h"

#include <array>
#include <atomic>

class CCSenderEditor; // the GUI layer's (gui/builtins)

// CC Sender turns 130 automatable integer parameters into MIDI: one per
// controller 0..127, then channel pressure ("Aftertouch") and "Program
// Change". A parameter whose 7-bit value changes queues one message on the
// chosen channel, which goes out at the next processed block after the
// block's own events. Incoming MIDI passes.
//
// Threads. A parameter may change on the message thread (editor, macro
// links) or on the audio thread (host automation), so the queue is a
// lock-free one that any thread fills and the audio thread empties. It holds
// far more than any editing between two blocks makes; should it ever be
// full, the parameter is marked and its latest value goes out once the queue
// has drained, so the receiver always ends at the parameter's value.
class CCSender : public MidiEffectBase, private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr BuiltinInfo info{"CC Sender", BuiltinInfo::Kind::midiEffect, 0, 0, true, true, BuiltinInfo::Editions::currentOnly};
    using Editor = CCSenderEditor;

    static constexpr int numControllers = 128;
    static constexpr int aftertouchIndex = 128;
    static constexpr int programChangeIndex = 129;
    static constexpr int numParameters = 130;

    // What one block sends at most; the rest waits for the next block, in
    // order (the graph's MIDI buffer has room for a block's worth).
    static constexpr int maxMessagesPerBlock = 256;

    static juce::PluginDescription getDescription();

    // The parameters, in index order: "CC#0".."CC#127", "Aftertouch" and
    // "Program Change", each an integer 0..127 named by its ID.
    static const EffectParameterTable& parameterTable();

    explicit CCSender (const juce::PluginDescription& description);
    ~CCSender() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The value, then its message queued as for any other change.
    void setParameterFromAudioThread (int index, float normalised) noexcept override;
    // Each change sends its message: never.
    bool settingOnlyStores (int) const noexcept override { return false; }

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The last value queued per parameter index; -1 before the first.
    int getLastSentValue (int index) const noexcept { return lastSentValues[(size_t) index].load (std::memory_order_relaxed); }

    // The editor reads and writes it directly; a state without it sets the
    // default.
    static constexpr int defaultMidiChannel = 1;
    std::atomic<int> midiChannel{defaultMidiChannel};

private:
    struct Message
    {
        juce::uint8 bytes[3];
        juce::uint8 size;
    };

    static constexpr std::size_t queueCapacity = 16384;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Any thread; no allocation or lock.
    Message makeMessage (int index, int value) const noexcept;

    std::array<std::atomic<int>, numParameters> lastSentValues;
    LockFreeQueue<Message, queueCapacity> pendingMessages;
    std::array<std::atomic<bool>, numParameters> resendPending;
    std::atomic<bool> anyResendPending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCSender)
};
