#include "BuiltinTestSupport.h"

#include "builtins/framework/InternalPluginFormat.h"

#include <gtest/gtest.h>

namespace BuiltinTestSupport
{
std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name)
{
    InternalPluginFormat format;
    juce::String error;
    auto instance = format.createInstanceByName (name, error);

    if (instance == nullptr)
        ADD_FAILURE() << "cannot create " << name << ": " << error;

    return instance;
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maximumBlockSize)
{
    plugin.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    plugin.prepareToPlay (sampleRate, maximumBlockSize);
}

int blockChannels (const juce::AudioPluginInstance& plugin)
{
    return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

juce::MidiBuffer renderInBlocks (juce::AudioPluginInstance& plugin,
                                 juce::AudioBuffer<float>& buffer,
                                 const juce::MidiBuffer& midi,
                                 int blockSize)
{
    juce::MidiBuffer midiOut;
    auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        auto length = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        juce::MidiBuffer blockMidi;
        blockMidi.addEvents (midi, start, length, -start);

        plugin.processBlock (block, blockMidi);

        for (const auto metadata : blockMidi)
        {
            EXPECT_GE (metadata.samplePosition, 0) << plugin.getName();
            EXPECT_LT (metadata.samplePosition, length) << plugin.getName();
            midiOut.addEvent (metadata.getMessage(), start + metadata.samplePosition);
        }
    }

    return midiOut;
}

std::string alphanumeric (const char* text)
{
    std::string name;

    for (auto c : std::string (text))
        if (std::isalnum ((unsigned char) c))
            name += c;

    return name;
}
} // namespace BuiltinTestSupport
