#include "builtins/midi/MidiEffectParameters.h"

#include <cstdio>

namespace
{
// The value in the shortest decimal form of up to six significant digits
// ("100", "0.5", "-12.5"), cut to the length the caller allows.
juce::String floatToText (float value, int maximumLength)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) value);
    juce::String result (text);
    return maximumLength > 0 ? result.substring (0, maximumLength) : result;
}

juce::String intToText (int value, int maximumLength)
{
    juce::String result (value);
    return maximumLength > 0 ? result.substring (0, maximumLength) : result;
}

// The leading decimal number of the text; 0 when there is none.
float textToFloat (const juce::String& text)
{
    return text.trimStart().getFloatValue();
}

int textToInt (const juce::String& text)
{
    return text.trimStart().getIntValue();
}

} // namespace

std::unique_ptr<juce::RangedAudioParameter> MidiEffectParameters::floatParameter (const char* id,
                                                                                  const char* name,
                                                                                  juce::NormalisableRange<float> range,
                                                                                  float defaultValue,
                                                                                  const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{id, 1},
                                                        TRANS (name),
                                                        range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withLabel (label)
                                                            .withStringFromValueFunction (floatToText)
                                                            .withValueFromStringFunction (textToFloat));
}

std::unique_ptr<juce::RangedAudioParameter> MidiEffectParameters::intParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterInt> (juce::ParameterID{id, 1},
                                                      TRANS (name),
                                                      minimum,
                                                      maximum,
                                                      defaultValue,
                                                      juce::AudioParameterIntAttributes()
                                                          .withLabel (label)
                                                          .withStringFromValueFunction (intToText)
                                                          .withValueFromStringFunction (textToInt));
}
