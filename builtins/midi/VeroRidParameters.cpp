#include "builtins/midi/VeroRidParameters.h"

#include "builtins/framework/ParameterListeners.h"
#include "builtins/midi/MidiEffectParameters.h"

using MidiEffectParameters::floatParameter;
using MidiEffectParameters::intParameter;

juce::AudioProcessorValueTreeState::ParameterLayout VeroRidParameters::createParameterLayout()
{
    // Timing offsets are mostly small; the skew gives the centre of the knob
    // the finer steps, symmetrically for lead and lag.
    juce::NormalisableRange<float> msecRange (-500.0f, 500.0f, 0.1f, 0.3f, true);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParameter ("trackNumber", "Track number", {0.0f, 1.0f}, 0.0f),
                intParameter ("keyNote", "Key note", 0, 127, 60),
                floatParameter ("fromBar", "From bar", {0.0f, 1.0f}, 0.0f),
                floatParameter ("barCount", "Bar count", {0.0f, 1.0f}, 0.0f),
                intParameter ("loopMode", "Loop Mode", 0, 3, loopPerKey),
                intParameter ("ratioNumerator", "Ratio numerator", 1, 16, 1),
                intParameter ("ratioDenominator", "Ratio denominator", 1, 16, 1),
                floatParameter ("speedMultiplier", "Speed multiplier", {2.0f, 500.0f}, 100.0f, "%"),
                intParameter ("passNotes", "Pass notes", 0, 1, 0),
                intParameter ("cc127", "Note->coarse", 0, 1, 0),
                intParameter ("passPB", "Pass pitch bend", 0, 1, 0),
                intParameter ("passCC", "Pass all CCs", 0, 1, 0),
                intParameter ("keyTranspose", "Key transpose", 0, 2, polyTpose),
                intParameter ("transposeOffset", "Transpose offset", -60, 60, 0),
                intParameter ("minOutputNote", "Min output note", 0, 127, 0),
                intParameter ("maxOutputNote", "Max output note", 0, 127, 127),
                intParameter ("excludeRange", "Exclude range", 0, 1, 0),
                floatParameter ("velocityScale", "Velocity scale", {-100.0f, 200.0f}, 100.0f, "%"),
                floatParameter ("velocityOffset", "Velocity offset", {-100.0f, 100.0f}, 0.0f, "%"),
                floatParameter ("msecOffset", "Timing offset", msecRange, 0.0f, "ms"),
                intParameter ("prevMidi", "Prev MIDI file", 0, 1, 0),
                intParameter ("nextMidi", "Next MIDI file", 0, 1, 0),
                intParameter ("prevTrack", "Prev MIDI track", 0, 1, 0),
                intParameter ("nextTrack", "Next MIDI track", 0, 1, 0));
    return layout;
}

VeroRidParameters::VeroRidParameters (juce::AudioProcessorValueTreeState& state,
                                      juce::AudioProcessorValueTreeState::Listener& processorListener)
    : valueTreeState (state)
    , processor (processorListener)
{
    for (auto* id : parameterIds)
        valueTreeState.addParameterListener (id, &processor);

    auto add = [this] (const char* id, std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> listener)
    {
        valueTreeState.addParameterListener (id, listener.get());
        workingCopyListeners.push_back ({id, std::move (listener)});
    };

    add ("trackNumber", std::make_unique<FloatListener> (&trackNumber, 1.0f));
    add ("keyNote", std::make_unique<IntegerListener> (&keyNote));
    add ("fromBar", std::make_unique<FloatListener> (&fromBar, 1.0f));
    add ("barCount", std::make_unique<FloatListener> (&barCount, 1.0f));
    add ("loopMode", std::make_unique<IntegerListener> (&loopMode));
    add ("ratioNumerator", std::make_unique<IntegerListener> (&ratioNumerator));
    add ("ratioDenominator", std::make_unique<IntegerListener> (&ratioDenominator));
    add ("speedMultiplier", std::make_unique<FloatListener> (&speed, 0.01f));
    add ("msecOffset", std::make_unique<FloatListener> (&msecOffset, 1.0f));
    add ("passNotes", std::make_unique<BoolListener> (&passNotes));
    add ("cc127", std::make_unique<BoolListener> (&cc127));
    add ("passPB", std::make_unique<BoolListener> (&passPB));
    add ("passCC", std::make_unique<BoolListener> (&passCC));
    add ("keyTranspose", std::make_unique<IntegerListener> (&keyTranspose));
    add ("transposeOffset", std::make_unique<IntegerListener> (&transposeOffset));
    add ("minOutputNote", std::make_unique<IntegerListener> (&minOutputNote));
    add ("maxOutputNote", std::make_unique<IntegerListener> (&maxOutputNote));
    add ("excludeRange", std::make_unique<BoolListener> (&excludeRange));
    add ("velocityScale", std::make_unique<FloatListener> (&velocityScale, 0.01f));
    add ("velocityOffset", std::make_unique<FloatListener> (&velocityOffset, 0.01f));
}

VeroRidParameters::~VeroRidParameters()
{
    for (auto* id : parameterIds)
        valueTreeState.removeParameterListener (id, &processor);

    for (auto& binding : workingCopyListeners)
        valueTreeState.removeParameterListener (binding.parameterId, binding.listener.get());
}
