/*
 * Lays out the phrase player's host parameters as one table and ties most rows to the atomic
 * fields the audio code reads. The table is shared by all instances, while the constructor binds
 * its rows to one instance's own fields. From then on a parameter change reaches the audio code
 * through those fields.
 */
#include "builtins/midi/VeroRidParameters.h"

#include "builtins/midi/MidiEffectParameters.h"

// The table is a function-local static: the first call builds it, and later calls return the same
// one.
const EffectParameterTable& VeroRidParameters::parameterTable()
{
    using namespace MidiEffectParameters;

    // Timing offsets are mostly small; the skew gives the centre of the knob
    // the finer steps, symmetrically for lead and lag.
    juce::NormalisableRange<float> msecRange (-500.0f, 500.0f, 0.1f, 0.3f, true);

    // The 0.01 factors turn percent into the factors the audio code multiplies and adds: 100 %
    // speed is stored as 1.0. Track and bar rows hold fractions because their counts depend on the
    // loaded file: with 8 bars, a fromBar of 0.5 gives index 4, and a barCount of 0 still loops
    // one bar. Three quarters of the timing knob's travel is only about +50 ms. The four
    // previous/next rows have no field, so the working copy never shows them.
    static const EffectParameterTable table{
        decimal ("trackNumber", "Track number", {0.0f, 1.0f}, 0.0f).into<&VeroRidParameters::trackNumber>(),
        whole ("keyNote", "Key note", 0, 127, 60).into<&VeroRidParameters::keyNote>(),
        decimal ("fromBar", "From bar", {0.0f, 1.0f}, 0.0f).into<&VeroRidParameters::fromBar>(),
        decimal ("barCount", "Bar count", {0.0f, 1.0f}, 0.0f).into<&VeroRidParameters::barCount>(),
        whole ("loopMode", "Loop Mode", 0, 3, loopPerKey).into<&VeroRidParameters::loopMode>(),
        whole ("ratioNumerator", "Ratio numerator", 1, 16, 1).into<&VeroRidParameters::ratioNumerator>(),
        whole ("ratioDenominator", "Ratio denominator", 1, 16, 1).into<&VeroRidParameters::ratioDenominator>(),
        decimal ("speedMultiplier", "Speed multiplier", {2.0f, 500.0f}, 100.0f, "%").into<&VeroRidParameters::speed> (0.01f),
        whole ("passNotes", "Pass notes", 0, 1, 0).into<&VeroRidParameters::passNotes>(),
        whole ("cc127", "Note->coarse", 0, 1, 0).into<&VeroRidParameters::cc127>(),
        whole ("passPB", "Pass pitch bend", 0, 1, 0).into<&VeroRidParameters::passPB>(),
        whole ("passCC", "Pass all CCs", 0, 1, 0).into<&VeroRidParameters::passCC>(),
        whole ("keyTranspose", "Key transpose", 0, 2, polyTpose).into<&VeroRidParameters::keyTranspose>(),
        whole ("transposeOffset", "Transpose offset", -60, 60, 0).into<&VeroRidParameters::transposeOffset>(),
        whole ("minOutputNote", "Min output note", 0, 127, 0).into<&VeroRidParameters::minOutputNote>(),
        whole ("maxOutputNote", "Max output note", 0, 127, 127).into<&VeroRidParameters::maxOutputNote>(),
        whole ("excludeRange", "Exclude range", 0, 1, 0).into<&VeroRidParameters::excludeRange>(),
        decimal ("velocityScale", "Velocity scale", {-100.0f, 200.0f}, 100.0f, "%").into<&VeroRidParameters::velocityScale> (0.01f),
        decimal ("velocityOffset", "Velocity offset", {-100.0f, 100.0f}, 0.0f, "%").into<&VeroRidParameters::velocityOffset> (0.01f),
        decimal ("msecOffset", "Timing offset", msecRange, 0.0f, "ms").into<&VeroRidParameters::msecOffset>(),
        whole ("prevMidi", "Prev MIDI file", 0, 1, 0),
        whole ("nextMidi", "Next MIDI file", 0, 1, 0),
        whole ("prevTrack", "Prev MIDI track", 0, 1, 0),
        whole ("nextTrack", "Next MIDI track", 0, 1, 0),
        whole ("keyVelocity", "Key velocity", 0, 1, 0).into<&VeroRidParameters::velocityFromKey>(),
    };
    return table;
}

VeroRidParameters::VeroRidParameters (juce::AudioProcessorValueTreeState& state,
                                      juce::AudioProcessorValueTreeState::Listener& processorListener)
    : EffectParameterRecord (state, &processorListener)
{
    // Must stay in the body: the fields' own initialisers run after the base constructor and would
    // reset to zero anything written earlier.
    useTable (parameterTable());
}
