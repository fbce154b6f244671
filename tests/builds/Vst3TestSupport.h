#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built Plexa.vst3 as a host sees it: loaded through the framework's VST 3
// hosting (the code the product hosts plug-ins with), played and asked for
// its state.
namespace PlexaVst3
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int leadInBlocks = 20; // about 0.2 s

// The built bundle.
juce::File bundle();

// The one type the bundle (the built one unless given) declares; fails the
// test when there is none.
juce::PluginDescription describe (const juce::File& bundleToLoad = bundle());

std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& bundleToLoad = bundle());

// Prepares the instance, runs a silent lead-in in real time, then renders
// numBlocks blocks with the notes held from their first sample and returns
// their stereo output; the notes are released after the last block.
juce::AudioBuffer<float> playNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks);

// The host wraps the module's component state in its own element; these
// reach the module's state through it: the "PlexaPreset" element the module
// keeps, and a patch given to it as the module's own binary XML.
std::unique_ptr<juce::XmlElement> readPatchState (juce::AudioPluginInstance& instance);
void writePatchState (juce::AudioPluginInstance& instance, const juce::XmlElement& patch);

// Gives the instance a patch whose first layer has Vendrix as its audio
// insert, named as a patch made on another machine names it. True when the
// instance loaded the real plug-in, which it finds only through the factory
// plug-in list of its program folder (a stand-in keeps the patch's empty
// saved state).
bool loadsFactoryVendrix (juce::AudioPluginInstance& instance);
} // namespace PlexaVst3
