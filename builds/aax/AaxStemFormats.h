#pragma once

#include "builds/aax/AaxInterfaces.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The stem formats the module tries, in their list order: position 0 is no
// stem, 1 mono, 2 stereo, then the surround and ambisonic layouts. A
// layout's position in this list also makes the component's plug-in ids.
namespace AaxStemFormats
{
constexpr int count = 18;

juce::AudioChannelSet channelSet (int position);
Aax::StemFormat format (int position);

// The position of a layout, 0 for one that is not in the list.
int positionOf (const juce::AudioChannelSet& layout);

// A host's list decides; a host without one is taken to support no stem,
// mono and stereo only.
bool hostSupports (Aax::StemFormat format, const Aax::StemFormatList* hostList);
} // namespace AaxStemFormats
