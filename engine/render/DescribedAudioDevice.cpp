/*
 * Fills in what the device tells a callback about its channels: the active sets and the names,
 * both derived from the channel counts.
 */
#include "engine/render/DescribedAudioDevice.h"

DescribedAudioDevice::DescribedAudioDevice (const juce::String& deviceName, const juce::String& typeName, int ins, int outs, double sampleRate, int blockSize)
    : juce::AudioIODevice (deviceName, typeName)
    , numInputs (ins)
    , numOutputs (outs)
    , rate (sampleRate)
    , block (blockSize)
{
    // Every channel is active: 2 inputs set bits 0 and 1.
    inputs.setRange (0, numInputs, true);
    outputs.setRange (0, numOutputs, true);
}

juce::StringArray DescribedAudioDevice::namesOf (int numChannels)
{
    if (numChannels == 2)
        return {"Left", "Right"};

    juce::StringArray names;

    // Counted from 1; no channels give an empty list.
    for (int i = 1; i <= numChannels; ++i)
        names.add (juce::String (i));

    return names;
}
