#pragma once

#include "builtins/framework/ParameterTable.h"

// The rows of the MIDI effects' parameter tables. Their values show as plain
// numbers: integers as decimal integers, floats in the shortest decimal form
// of up to six significant digits ("100", "0.5", "-12.5"), cut to the length
// the host allows; typed text is read as a leading integer or decimal number.
// Display names go through the translation lookup.
namespace MidiEffectParameters
{
EffectParameterInfo decimal (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* label = "");
EffectParameterInfo whole (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* label = "");
} // namespace MidiEffectParameters
