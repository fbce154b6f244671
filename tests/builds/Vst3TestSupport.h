#pragma once

#include "common/TestPatches.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built Plexa.vst3 as a host sees it: loaded through the framework's VST 3
// hosting (the code the product hosts plug-ins with), played and asked for
// its state.
namespace PlexaVst3
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The built bundle.
juce::File bundle();

// The one type the bundle (the built one unless given) declares; fails the
// test when there is none.
juce::PluginDescription describe (const juce::File& bundleToLoad = bundle());

std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& bundleToLoad = bundle());

// Tells the instance the rate and block size, as a host does, and prepares
// it.
void prepare (juce::AudioPluginInstance& instance);

// Renders numBlocks blocks on the calling thread, the notes held from
// notePosition of the first block on, and returns their stereo output; the
// notes are released in one more block after them.
juce::AudioBuffer<float> renderNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks, int notePosition = 0);

// Prepares the instance, renders the notes from the first sample of the
// first block (renderNotes) and releases the instance.
juce::AudioBuffer<float> playNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks);

// The host-automatable parameters: the macro knobs (the wrapper's bypass
// and its hidden parameters for the MIDI controllers left out).
juce::Array<juce::AudioProcessorParameter*> knobsOf (juce::AudioPluginInstance& instance);

// Where a sine that starts at phase 0 begins in the channel: its first
// sample is 0, the next one is not.
int onsetOf (const juce::AudioBuffer<float>& out, int channel);

// The host wraps the module's component state in its own element; these
// reach the module's state through it: the "PlexaPreset" element the module
// keeps, and a patch given to it as the module's own binary XML.
std::unique_ptr<juce::XmlElement> readPatchState (juce::AudioPluginInstance& instance);
void writePatchState (juce::AudioPluginInstance& instance, const juce::XmlElement& patch);

// The module's component state that holds the patch (a raw host hands it to
// the component as it is).
juce::MemoryBlock componentStateOf (const juce::XmlElement& patch);

// The patch a fresh instance starts with, read through the framework's
// hosting.
std::unique_ptr<juce::XmlElement> readDefaultPatch();

// Inserts a copy of child (a layer of the patch) right after it and returns
// the copy.
juce::XmlElement* addCopyAfter (juce::XmlElement& patch, const juce::XmlElement& child);

// Gives the instance a patch whose first layer has Vendrix as its audio
// insert, named as a patch made on another machine names it. True when the
// instance loaded the real plug-in, which it finds only through the factory
// plug-in list of its program folder (a stand-in keeps the patch's empty
// saved state).
bool loadsFactoryVendrix (juce::AudioPluginInstance& instance);
} // namespace PlexaVst3
