/*
 * Builds parameter-table rows, giving each kind of row its own pair of converters between value
 * and text.
 */
#include "builtins/midi/MidiEffectParameters.h"

#include "core/CLocaleNumbers.h"

namespace
{
juce::String cut (const juce::String& text, int maximumLength)
{
    // Zero or a negative length means no limit; a cut drops characters without rounding, so
    // "-12.5" at 4 becomes "-12.".
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// The value in the shortest decimal form of up to six significant digits
// ("100", "0.5", "-12.5").
juce::String floatToText (float value, int maximumLength)
{
    return cut (CLocaleNumbers::writeGeneral ((double) value), maximumLength);
}

juce::String wholeToText (float value, int maximumLength)
{
    // The cast drops the fraction toward zero: 2.9 shows as "2", -2.9 as "-2".
    return cut (juce::String ((int) value), maximumLength);
}

// The leading decimal number of the text; 0 when there is none.
float textToFloat (const juce::String& text)
{
    return EffectParameterText::toFloat (text);
}

float textToWhole (const juce::String& text)
{
    return (float) EffectParameterText::toInt (text);
}
} // namespace

EffectParameterInfo MidiEffectParameters::decimal (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* label)
{
    return {id, name, EffectParameterInfo::Kind::decimal, range, defaultValue, label, floatToText, textToFloat};
}

EffectParameterInfo MidiEffectParameters::whole (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* label)
{
    // The range gets only its two ends and no step, so the range itself does not snap values to
    // integers.
    return {id, name, EffectParameterInfo::Kind::whole, {(float) minimum, (float) maximum}, (float) defaultValue, label, wholeToText, textToWhole};
}
