#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace TestAudio
{
// Prepares the plug-in, feeds a sine of the given frequency and amplitude
// into every channel for numBlocks blocks, releases it and returns its first
// output channel.
std::vector<float> passSineThrough (juce::AudioProcessor& plugin,
                                    double frequency,
                                    float amplitude,
                                    double sampleRate,
                                    int blockSize,
                                    int numBlocks);
} // namespace TestAudio
