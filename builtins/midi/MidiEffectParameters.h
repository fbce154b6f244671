#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The parameters of the MIDI effects show their values as plain numbers:
// integers as decimal integers, floats in the shortest decimal form of up to
// six significant digits ("100", "0.5", "-12.5"), cut to the length the host
// allows; typed text is read as a leading integer or decimal number. Display
// names go through the translation lookup.
namespace MidiEffectParameters
{
std::unique_ptr<juce::RangedAudioParameter> floatParameter (const char* id,
                                                            const char* name,
                                                            juce::NormalisableRange<float> range,
                                                            float defaultValue,
                                                            const char* label = "");

std::unique_ptr<juce::RangedAudioParameter> intParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* label = "");
} // namespace MidiEffectParameters
