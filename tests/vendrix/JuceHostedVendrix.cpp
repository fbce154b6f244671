/*
 * Hosts the built plug-in through JUCE's VST2 format for the tests. A scan of the module must give
 * exactly one type, which becomes a prepared instance owned by the caller; that instance then
 * processes whole signals block by block, in place.
 */
#include "JuceHostedVendrix.h"

namespace JuceHostedVendrix
{
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize, juce::String& error)
{
    const juce::File vendrixFile (VENDRIX_PLUGIN_FILE);
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vendrixFile.getFullPathName());

    // A module that cannot be scanned yields no types, so it ends here too, with "found 0".
    if (types.size() != 1)
    {
        error = "expected one plug-in in " + vendrixFile.getFullPathName() + ", found " + juce::String (types.size());
        return nullptr;
    }

    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (plugin != nullptr)
        plugin->prepareToPlay (sampleRate, blockSize);

    return plugin;
}

void process (juce::AudioPluginInstance& plugin, StereoSignal& s, int blockSize)
{
    const auto total = (int) s.left.size();
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const auto n = std::min (blockSize, total - start);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.copyFrom (0, 0, s.left.data() + start, n);
        buffer.copyFrom (1, 0, s.right.data() + start, n);
        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, s.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, s.right.begin() + start);
    }
}
} // namespace JuceHostedVendrix
