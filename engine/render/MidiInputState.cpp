/*
 * Puts GUI messages into the queue and zeroes the display values, which the state's constructor
 * relies on.
 */
#include "engine/render/MidiInputState.h"

bool MidiMessageFifo::push (const juce::MidiMessage& message)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 == 0)
        return false;

    slots[(size_t) (size1 > 0 ? start1 : start2)] = message;
    // Publishes the slot to drain, so the message must be copied in first.
    fifo.finishedWrite (1);
    return true;
}

void MidiInputState::resetDisplay() noexcept
{
    sustainDown.store (false, std::memory_order_relaxed);
    pitchBend.store (0.0f, std::memory_order_relaxed);

    for (auto& value : controllerValues)
        value.store (0.0f, std::memory_order_relaxed);
}
