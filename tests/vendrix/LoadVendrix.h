// Loading Vendrix through JUCE inside a test: a failure of the test when it
// does not load.
#pragma once

#include "JuceHostedVendrix.h"

#include <gtest/gtest.h>

inline std::unique_ptr<juce::AudioPluginInstance> loadVendrix (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = JuceHostedVendrix::load (sampleRate, blockSize, error);

    if (plugin == nullptr)
        ADD_FAILURE() << "could not load Vendrix: " << error;

    return plugin;
}
