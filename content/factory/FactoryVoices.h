#pragma once

#include "FactoryCurves.h"
#include "FactoryInstruments.h"
#include "PatchBuilder.h"

// The parts the factory patches share: the sampler's settings each
// instrument is played with, the layers that play them, and the effects most
// patches use.
namespace FactoryVoices
{
using Settings = PatchBuilder::Settings;

// The voices: the sampler's settings each instrument is played with.
// The piano's tone darkens over the note as its filter's envelope falls,
// and opens further the harder the key is struck.
extern const Settings pianoVoice;
extern const Settings brightPianoVoice;
extern const Settings tineVoice;
extern const Settings bassVoice;
extern const Settings padVoice;
extern const Settings pluckVoice;
extern const Settings drumVoice;

// A sampler layer playing set, answering the touch along velocityCurve.
InstrumentProcessor& sampler (PatchBuilder& b, const FactoryInstruments::SampleSet& set, const juce::String& title, float levelDb, float pan, Settings settings, const std::vector<CurveSegment>& velocityCurve = FactoryCurves::touch);
InstrumentProcessor& piano (PatchBuilder& b, const juce::String& title, float levelDb, float pan = 0.0f);
InstrumentProcessor& tine (PatchBuilder& b, const juce::String& title, float levelDb, float pan = 0.0f, Settings settings = tineVoice);

// A hall on AUX 1 (juce::Reverb's room), what most patches send to.
AudioFxProcessor& hall (PatchBuilder& b, float size = 0.82f);

// The master layer's gentle compression and its ceiling against peaks.
void masterGlue (PatchBuilder& b, float threshold = -12.0f);
} // namespace FactoryVoices
