/*
 * Passes a sine through a processor and collects its output, names the first missing third-party
 * plug-in, and implements a plug-in format based on files. In the format, a search turns folders
 * into paths, a path becomes a description, and a description becomes an instance that keeps a
 * copy of it. None of these steps reads a file's contents.
 */
#include "TestPlugins.h"

#include <cmath>

std::vector<float> TestAudio::passSineThrough (juce::AudioProcessor& plugin,
                                               double frequency,
                                               float amplitude,
                                               double sampleRate,
                                               int blockSize,
                                               int numBlocks)
{
    plugin.prepareToPlay (sampleRate, blockSize);

    // processBlock works in place, so the buffer needs the larger of the two channel counts, and
    // at least one channel for the read of channel 0 below.
    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    std::vector<float> out;

    for (int block = 0; block < numBlocks; ++block)
    {
        // The last block's output has overwritten the input, so it is written anew. The sample
        // index runs on across blocks (block 2 of 256 samples starts at 512), which keeps the sine
        // free of jumps.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (2.0 * M_PI * frequency * (block * blockSize + i) / sampleRate));

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    plugin.releaseResources();
    return out;
}

std::string SystemPlugins::missing (std::initializer_list<Plugin> plugins)
{
    for (const auto& plugin : plugins)
        if (! isInstalled (plugin))
            return fileOf (plugin).getFileName().toStdString() + " (Debian's " + plugin.package + ") is not installed in "
                   + fileOf (plugin).getParentDirectory().getFullPathName().toStdString();

    return {};
}

//==============================================================================
juce::PluginDescription FifthFormat::describe (const juce::File& file)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = file.getFileNameWithoutExtension();
    d.pluginFormatName = formatName;
    d.manufacturerName = "Fifth Works";
    d.category = "Effect";
    d.fileOrIdentifier = file.getFullPathName();
    // Files of the same name in different folders get equal ids; only fileOrIdentifier tells them
    // apart.
    d.uniqueId = d.deprecatedUid = d.name.hashCode();
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

void FifthFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file)
{
    if (fileMightContainThisPluginType (file) && juce::File (file).existsAsFile())
        results.add (new juce::PluginDescription (describe (juce::File (file))));
}

juce::StringArray FifthFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool)
{
    juce::StringArray files;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        for (const auto& file : folders[i].findChildFiles (juce::File::findFiles, recursive, "*.quint"))
            files.add (file.getFullPathName());

    return files;
}

void FifthFormat::createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback)
{
    // Calls back before returning, with an empty error text, and does not check that the file
    // exists.
    callback (std::make_unique<FifthFormatPlugin> (description), {});
}
