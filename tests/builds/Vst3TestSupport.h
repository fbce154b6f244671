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

juce::File bundle();

// The one type the bundle declares; fails the test when there is none.
juce::PluginDescription describe();

std::unique_ptr<juce::AudioPluginInstance> create();

// Prepares the instance, runs a silent lead-in in real time, then renders
// numBlocks blocks with the notes held from their first sample and returns
// their stereo output; the notes are released after the last block.
juce::AudioBuffer<float> playNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks);

// The host wraps the module's component state in its own element; these
// reach the module's state through it: the "PlexaPreset" element the module
// keeps, and a patch given to it as the module's own binary XML.
std::unique_ptr<juce::XmlElement> readPatchState (juce::AudioPluginInstance& instance);
void writePatchState (juce::AudioPluginInstance& instance, const juce::XmlElement& patch);
} // namespace PlexaVst3
