#include "builtins/midi/VeroRidParameters.h"

#include "builtins/midi/MidiEffectParameters.h"

const EffectParameterTable& VeroRidParameters::parameterTable()
{
    using namespace MidiEffectParameters;

    // Timing offsets are mostly small; the skew gives the centre of the knob
    // the finer steps, symmetrically for lead and lag.
    juce::NormalisableRange<float> msecRange (-500.0f, 500.0f, 0.1f, 0.3f, true);

    static const EffectParameterTable table{
        decimal ("trackNumber", "Track number", {0.0f, 1.0f}, 0.0f),
        whole ("keyNote", "Key note", 0, 127, 60),
        decimal ("fromBar", "From bar", {0.0f, 1.0f}, 0.0f),
        decimal ("barCount", "Bar count", {0.0f, 1.0f}, 0.0f),
        whole ("loopMode", "Loop Mode", 0, 3, loopPerKey),
        whole ("ratioNumerator", "Ratio numerator", 1, 16, 1),
        whole ("ratioDenominator", "Ratio denominator", 1, 16, 1),
        decimal ("speedMultiplier", "Speed multiplier", {2.0f, 500.0f}, 100.0f, "%"),
        whole ("passNotes", "Pass notes", 0, 1, 0),
        whole ("cc127", "Note->coarse", 0, 1, 0),
        whole ("passPB", "Pass pitch bend", 0, 1, 0),
        whole ("passCC", "Pass all CCs", 0, 1, 0),
        whole ("keyTranspose", "Key transpose", 0, 2, polyTpose),
        whole ("transposeOffset", "Transpose offset", -60, 60, 0),
        whole ("minOutputNote", "Min output note", 0, 127, 0),
        whole ("maxOutputNote", "Max output note", 0, 127, 127),
        whole ("excludeRange", "Exclude range", 0, 1, 0),
        decimal ("velocityScale", "Velocity scale", {-100.0f, 200.0f}, 100.0f, "%"),
        decimal ("velocityOffset", "Velocity offset", {-100.0f, 100.0f}, 0.0f, "%"),
        decimal ("msecOffset", "Timing offset", msecRange, 0.0f, "ms"),
        whole ("prevMidi", "Prev MIDI file", 0, 1, 0),
        whole ("nextMidi", "Next MIDI file", 0, 1, 0),
        whole ("prevTrack", "Prev MIDI track", 0, 1, 0),
        whole ("nextTrack", "Next MIDI track", 0, 1, 0),
        whole ("keyVelocity", "Key velocity", 0, 1, 0),
    };
    return table;
}

VeroRidParameters::VeroRidParameters (juce::AudioProcessorValueTreeState& state,
                                      juce::AudioProcessorValueTreeState::Listener& processorListener)
    : EffectParameterRecord (state, &processorListener)
{
    useTable (parameterTable());
    listen<FloatListener> ("trackNumber", &trackNumber, 1.0f);
    listen<IntegerListener> ("keyNote", &keyNote);
    listen<FloatListener> ("fromBar", &fromBar, 1.0f);
    listen<FloatListener> ("barCount", &barCount, 1.0f);
    listen<IntegerListener> ("loopMode", &loopMode);
    listen<IntegerListener> ("ratioNumerator", &ratioNumerator);
    listen<IntegerListener> ("ratioDenominator", &ratioDenominator);
    listen<FloatListener> ("speedMultiplier", &speed, 0.01f);
    listen<FloatListener> ("msecOffset", &msecOffset, 1.0f);
    listen<BoolListener> ("passNotes", &passNotes);
    listen<BoolListener> ("cc127", &cc127);
    listen<BoolListener> ("passPB", &passPB);
    listen<BoolListener> ("passCC", &passCC);
    listen<IntegerListener> ("keyTranspose", &keyTranspose);
    listen<IntegerListener> ("transposeOffset", &transposeOffset);
    listen<IntegerListener> ("minOutputNote", &minOutputNote);
    listen<IntegerListener> ("maxOutputNote", &maxOutputNote);
    listen<BoolListener> ("excludeRange", &excludeRange);
    listen<FloatListener> ("velocityScale", &velocityScale, 0.01f);
    listen<FloatListener> ("velocityOffset", &velocityOffset, 0.01f);
    listen<BoolListener> ("keyVelocity", &velocityFromKey);
}
