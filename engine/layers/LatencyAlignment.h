#pragma once

#include <juce_core/juce_core.h>

class LayerStack;

// Latency alignment: the instrument layers' outputs line up with the slowest
// instrument layer, the AUX layers with the slowest AUX layer, and every
// instrument layer's dry output with what its AUX sends come back with. The
// processor reports the sum (plus the master layer's, while its effects run)
// to its host.
//
// Audio thread, real-time safe: it only reads latencies the layers keep and
// sets their alignment delays, whose room is made on the message thread (a
// delay longer than its room waits for it, and the processor asks the
// message thread when needsMessageThread says so).
class LatencyAlignment
{
public:
    // The check runs every 0.2 s of audio.
    void prepare (double sampleRate) noexcept { interval = (int) (sampleRate * 0.2); }

    // Counts a block; true when the check is due.
    bool advance (int numSamples) noexcept;

    // Sets every layer's alignment delay. Returns the patch's total latency
    // when any part of it changed since the last check, else -1.
    int update (const LayerStack& layers, bool masterEffectsRun) noexcept;

    // Message thread: gives every alignment delay room for what the layers'
    // latencies ask now, so the audio thread's next check finds it (a layer
    // asks after each change of its chain).
    static void reserveRoom (const LayerStack& layers);

    // After update: some delay waits for the message thread (room for a
    // longer delay, a latency to report, old buffers to free).
    bool needsMessageThread() const noexcept { return messageThreadWanted; }

private:
    bool messageThreadWanted = false;
    int counter = 0, interval = 8820;
    int lastInstrumentLatency = 0, lastAuxLatency = 0, lastMasterLatency = 0;
};
