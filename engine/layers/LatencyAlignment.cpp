/*
 * Delays parallel layers so that their outputs arrive together, and works out the total latency
 * that results. advance() counts samples and says when a check is due; update() then finds the
 * slowest instrument and AUX layer and delays the others by the difference. reserveRoom() repeats
 * the same sums on the message thread but only makes room in the delays, so both must keep the
 * same formulas.
 */
#include "engine/layers/LatencyAlignment.h"

#include "builtins/framework/SampleDelay.h"
#include "engine/layers/LayerStack.h"

bool LatencyAlignment::advance (int numSamples) noexcept
{
    // The remainder is carried over, so checks keep their average spacing. With an interval of
    // 8820 and blocks of 512, the 18th block reaches 9216, which makes the check due and leaves
    // 396.
    counter += numSamples;

    if (counter <= interval)
        return false;

    counter -= interval;
    return true;
}

int LatencyAlignment::update (const LayerStack& layers, bool masterEffectsRun) noexcept
{
    const auto& instrumentLayers = layers.getInstrumentLayers();
    const auto& audioFxLayers = layers.getAudioFxLayers();
    auto changed = false;

    auto instrumentLatency = 0;

    for (auto* layer : instrumentLayers)
        instrumentLatency = juce::jmax (instrumentLatency, layer->getLatencySamples());

    // Each layer gets what it lacks to the slowest one: latencies of 100 and 300 samples give
    // delays of 200 and 0. The difference is never negative, because the maximum was taken over
    // the same layers.
    for (auto* layer : instrumentLayers)
        layer->setAlignmentDelay (instrumentLatency - layer->getLatencySamples());

    changed = changed || instrumentLatency != lastInstrumentLatency;
    lastInstrumentLatency = instrumentLatency;

    auto auxLatency = 0;

    // Index 0 is the master layer, which runs in series after the others; its latency is added to
    // the total below, not aligned here.
    for (int i = 1; i < audioFxLayers.size(); ++i)
        auxLatency = juce::jmax (auxLatency, audioFxLayers.getUnchecked (i)->getLatencySamples());

    for (int i = 1; i < audioFxLayers.size(); ++i)
        audioFxLayers.getUnchecked (i)->setAlignmentDelay (auxLatency - audioFxLayers.getUnchecked (i)->getLatencySamples());

    changed = changed || auxLatency != lastAuxLatency;
    lastAuxLatency = auxLatency;

    // The dry output waits as long as the slowest AUX layer takes, and with no AUX layers the
    // delay is 0.
    for (auto* layer : instrumentLayers)
        layer->outputDelay.setDelaySamples (auxLatency);

    auto total = instrumentLatency + auxLatency;

    if (masterEffectsRun)
    {
        if (auto* master = layers.getMasterLayer())
        {
            auto masterLatency = master->getLatencySamples();
            changed = changed || masterLatency != lastMasterLatency;
            lastMasterLatency = masterLatency;
            total += masterLatency;
        }
    }

    auto waiting = [] (const SampleDelay* delay)
    { return delay != nullptr && delay->needsMessageThread(); };
    // Worked out afresh at each check, so a request ends once no delay needs the message thread
    // any more.
    messageThreadWanted = false;

    for (auto* layer : instrumentLayers)
        messageThreadWanted = messageThreadWanted || waiting (layer->getAlignmentDelay()) || waiting (&layer->outputDelay);

    for (int i = 1; i < audioFxLayers.size(); ++i)
        messageThreadWanted = messageThreadWanted || waiting (audioFxLayers.getUnchecked (i)->getAlignmentDelay());

    // 0 is a valid total, so -1 stands for no change.
    return changed ? total : -1;
}

void LatencyAlignment::reserveRoom (const LayerStack& layers)
{
    auto instrumentLatency = 0, auxLatency = 0;
    const auto& audioFxLayers = layers.getAudioFxLayers();

    for (auto* layer : layers.getInstrumentLayers())
        instrumentLatency = juce::jmax (instrumentLatency, layer->getLatencySamples());

    for (int i = 1; i < audioFxLayers.size(); ++i)
        auxLatency = juce::jmax (auxLatency, audioFxLayers.getUnchecked (i)->getLatencySamples());

    for (auto* layer : layers.getInstrumentLayers())
    {
        // A layer may have no alignment delay, but its outputDelay is a member and needs no such
        // test.
        if (auto* delay = layer->getAlignmentDelay())
            delay->reserve (instrumentLatency - layer->getLatencySamples());

        layer->outputDelay.reserve (auxLatency);
    }

    for (int i = 1; i < audioFxLayers.size(); ++i)
        if (auto* delay = audioFxLayers.getUnchecked (i)->getAlignmentDelay())
            delay->reserve (auxLatency - audioFxLayers.getUnchecked (i)->getLatencySamples());
}
