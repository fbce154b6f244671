/*
 * Holds the sampler settings the patches share, and thin wrappers over PatchBuilder that make
 * layers and effects with them. piano() and tine() choose a sample set and go through sampler(),
 * which adds the set's gain and the velocity curve. A setting that a voice does not list stays at
 * the plug-in's default.
 */
#include "FactoryVoices.h"

#include "engine/layers/LayerKinds.h"

namespace FactoryVoices
{
// With ampSustain at 0 a held note dies away over its decay, and with fltSustain at 0 the filter's
// envelope has run out by the end of fltDecay.
const Settings pianoVoice{{"ampAttack", 0.0f}, {"ampDecay", 7.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.35f}, {"ampVelSens", 85.0f}, {"filterType", 1.0f}, {"filterCutoff", 700.0f}, {"filterEnvAmt", 9000.0f}, {"fltDecay", 4.5f}, {"fltSustain", 0.0f}, {"fltRelease", 0.4f}, {"filterVelSens", 70.0f}, {"filterKeyTrk", 60.0f}};
const Settings brightPianoVoice{{"ampAttack", 0.0f}, {"ampDecay", 7.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.35f}, {"ampVelSens", 85.0f}, {"filterType", 1.0f}, {"filterCutoff", 2500.0f}, {"filterEnvAmt", 16000.0f}, {"fltDecay", 5.0f}, {"fltSustain", 0.0f}, {"fltRelease", 0.4f}, {"filterVelSens", 40.0f}, {"filterKeyTrk", 60.0f}};
const Settings tineVoice{{"ampDecay", 5.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.3f}, {"ampVelSens", 80.0f}};
const Settings bassVoice{{"ampDecay", 3.0f}, {"ampSustain", 35.0f}, {"ampRelease", 0.12f}, {"ampVelSens", 60.0f}, {"polyphony", 4.0f}};
const Settings padVoice{{"ampAttack", 0.6f}, {"ampRelease", 1.6f}, {"ampVelSens", 40.0f}, {"filterType", 1.0f}, {"filterCutoff", 2400.0f}, {"filterRes", 3.0f}, {"filterEnvAmt", 0.0f}};
const Settings pluckVoice{{"ampDecay", 3.5f}, {"ampSustain", 0.0f}, {"ampRelease", 0.5f}, {"ampVelSens", 70.0f}};
const Settings drumVoice{{"ampRelease", 0.25f}, {"ampVelSens", 60.0f}, {"osc1PitchAlgo", 1.0f}};

InstrumentProcessor& sampler (PatchBuilder& b, const FactoryInstruments::SampleSet& set, const juce::String& title, float levelDb, float pan, Settings settings, const std::vector<CurveSegment>& velocityCurve)
{
    // Round Bass at -5 dB becomes -5 + 3.4 = -1.6 dB here. The curve is set afterwards because it
    // belongs to the layer this call makes.
    auto& layer = b.sampler (set.bank, set.name, title, levelDb + set.patchGainDb, pan, settings);
    b.velocityCurve (layer, velocityCurve);
    return layer;
}

InstrumentProcessor& piano (PatchBuilder& b, const juce::String& title, float levelDb, float pan)
{
    return sampler (b, FactoryInstruments::feltPiano, title, levelDb, pan, pianoVoice);
}

InstrumentProcessor& tine (PatchBuilder& b, const juce::String& title, float levelDb, float pan, Settings settings)
{
    return sampler (b, FactoryInstruments::tinePiano, title, levelDb, pan, settings);
}

AudioFxProcessor& hall (PatchBuilder& b, float size)
{
    // dryLevel is 0 since the layers that send here already play their dry sound themselves.
    return b.aux ("DudiRevo", "Hall", {{"roomSize", size}, {"damping", 0.45f}, {"wetLevel", 0.9f}, {"dryLevel", 0.0f}, {"width", 1.0f}});
}

void masterGlue (PatchBuilder& b, float threshold)
{
    b.masterEffect ("Rezuvada", {{"ratio", 3.0f}, {"attack", 10.0f}, {"release", 120.0f}, {"threshold", threshold}, {"gain", 0.0f}});
}
} // namespace FactoryVoices
