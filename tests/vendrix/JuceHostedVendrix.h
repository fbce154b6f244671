// The built Vendrix64.so loaded the way Plexa loads any VST2 plug-in:
// through JUCE's VST2 hosting. Nothing here links the plug-in's code.
#pragma once

#include "LoudMaterial.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace JuceHostedVendrix
{
enum Parameter
{
    thresh,
    output,
    faderLink,
    ispDetection,
    largeGui
};

// Loaded and prepared; null with the reason when it does not load.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize, juce::String& error);

inline juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, int index)
{
    return *plugin.getParameters()[index];
}

// Runs a stereo signal through in blocks of blockSize, in place.
void process (juce::AudioPluginInstance& plugin, StereoSignal& s, int blockSize);
} // namespace JuceHostedVendrix
