// Hands every built-in's maker to the catalogue while the program starts.
// This library sits above the libraries of all the built-ins, so that the
// catalogue below them names none of them; a program links it whole (it
// holds nothing but this registration, which nothing calls by name).
#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"
#include "builtins/effects/dudirevo/DudiRevoProcessor.h"
#include "builtins/effects/modchorus/ModDelayProcessor.h"
#include "builtins/effects/rezuvada/RezuvadaProcessor.h"
#include "builtins/effects/ririredu/RiriReduProcessor.h"
#include "builtins/effects/ruruviv/RurUvivProcessor.h"
#include "builtins/effects/ruvozedod/RuvozEdodProcessor.h"
#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "builtins/effects/viravize/ViravIzeProcessor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/effects/vorava/VoraVAProcessor.h"
#include "builtins/effects/zavoroduz/ZavoroDuzProcessor.h"
#include "builtins/effects/zevove/ZeVoveProcessor.h"
#include "builtins/effects/zozedarada/ZozedaradaProcessor.h"
#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/CCMapper.h"
#include "builtins/midi/ReDidav.h"
#include "builtins/midi/CCSender.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/MidiMonitor.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"

namespace
{
template <typename Builtin>
void add (const char* name)
{
    BuiltinCatalogue::setCreator (name, &createBuiltin<Builtin>);
}

// The embedded engine ("Plexa") sits above the built-ins; the engine hands
// its maker over itself.
[[maybe_unused]] const bool registered = []
{
    add<ComboBoxProcessor> ("ComboBox");
    add<MidiFilter> ("MIDI Filter");
    add<MidiMonitor> ("MIDI Monitor");
    add<DoraruroPlayer> ("Doraruro Player");
    add<VodeZaz> ("VodeZaz");
    add<VeroRid> ("VERORid");
    add<VuravuDed> ("VuravuDed");
    add<RudidurIva> ("RudidurIva");
    add<CCMapper> ("CC Mapper");
    add<ReDidav> ("RE Didav");
    add<CCSender> ("CC Sender");
    add<SineWaveSynth> ("Sine Wave Synth");
    add<VeskSamplerProcessor> ("Vesk Sampler");
    add<SoundFontPlayer> ("SoundFont Player");
    add<AudioFilePlayer> ("Audio File Player");
    add<StereoGainProcessor> ("Stereo Gain");
    add<SampleDelay> ("Sample Delay");
    add<PassthruProcessor> ("PassThru");
    add<RezuvadaProcessor> ("Rezuvada");
    add<DudiRevoProcessor> ("DudiRevo");
    add<ZeVoveProcessor> ("ZeVove");
    add<RiriReduProcessor> ("RiriRedu");
    add<ZavoroDuzProcessor> ("ZavoroDuz");
    add<VoraVAProcessor> ("VoraVA");
    add<ZozedaradaProcessor> ("Zozedarada");
    add<DizoVazProcessor> ("DizoVaz");
    add<DudirAdiruProcessor> ("Dudir Adiru");
    add<VidirAvuvuvProcessor> ("Vidir Avuvuv");
    add<ZeradaZidProcessor> ("ZeradaZid");
    add<ViravIzeProcessor> ("ViravIze");
    add<VazarEdorProcessor> ("VazarEDOR");
    add<RuvozEdodProcessor> ("RuvozEdod");
    add<RurUvivProcessor> ("RurUviv");
    add<VoduReverProcessor> ("Vodu Rever");
    return true;
}();
} // namespace
