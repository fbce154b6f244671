#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The queue that carries MIDI from the GUI (footer keys and sliders, macro
// knobs sending their controller) to the audio thread. One writer, the
// message thread, and one reader, the audio thread; neither locks, and the
// reader never copies a message. 100 slots, of which at most 99 hold waiting
// messages (the framework's FIFO keeps one slot free to tell full from
// empty); a message that finds it full is dropped.
class MidiMessageFifo
{
public:
    static constexpr int numSlots = 100;

    MidiMessageFifo() = default;

    // Message thread. False when the message was dropped.
    bool push (const juce::MidiMessage& message);

    // Audio thread: calls fn for every waiting message, oldest first, and
    // frees their slots. No allocation, no lock.
    template <typename Fn>
    void drain (Fn&& fn) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            fn (static_cast<const juce::MidiMessage&> (slots[(size_t) (start1 + i)]));
        for (int i = 0; i < size2; ++i)
            fn (static_cast<const juce::MidiMessage&> (slots[(size_t) (start2 + i)]));

        fifo.finishedRead (size1 + size2);
    }

    int getNumWaiting() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{numSlots};
    std::array<juce::MidiMessage, numSlots> slots;

    JUCE_DECLARE_NON_COPYABLE (MidiMessageFifo)
};

// What the footer's MIDI display shows of the processor's input, the
// on-screen keyboard's state and the GUI queue. The display values are
// written by the audio thread and read by the GUI, hence atomics.
struct MidiInputState
{
    static constexpr int numDisplayControllers = 4;

    MidiInputState() { resetDisplay(); }

    // Sustain off, pitch bend 0, every controller value 0.
    void resetDisplay() noexcept;

    std::atomic<bool> sustainDown{false};
    std::atomic<float> pitchBend{0.0f}; // -1 .. +1
    std::array<std::atomic<float>, numDisplayControllers> controllerValues;

    // The display controllers and the numbers each is sent on as. The MIDI
    // display's bars choose them on the message thread while the audio
    // thread remaps with them.
    std::array<std::atomic<int>, numDisplayControllers> controllerNumbers{{{1}, {2}, {4}, {67}}};
    std::array<std::atomic<int>, numDisplayControllers> controllerTargets{{{1}, {2}, {4}, {67}}};

    juce::MidiKeyboardState keyboardState;
    MidiMessageFifo guiMidi;

    JUCE_DECLARE_NON_COPYABLE (MidiInputState)
};
