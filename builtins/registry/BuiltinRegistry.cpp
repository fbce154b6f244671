// Hands every built-in's maker to the catalogue while the program starts.
// This library sits above the libraries of all the built-ins, so that the
// catalogue below them names none of them; a program links it whole (it
// holds nothing but this registration, which nothing calls by name).
#include "builtins/effects/dizovaz/DistortionProcessor.h"
#include "builtins/effects/dudiradiru/StereoDelayProcessor.h"
#include "builtins/effects/dudirevo/JVerbProcessor.h"
#include "builtins/effects/modchorus/ModDelayProcessor.h"
#include "builtins/effects/rezuvada/CompressorProcessor.h"
#include "builtins/effects/ririredu/RiriReduProcessor.h"
#include "builtins/effects/ruruviv/ZVerbProcessor.h"
#include "builtins/effects/ruvozedod/CVerbProcessor.h"
#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "builtins/effects/vazaredor/Phaser2Processor.h"
#include "builtins/effects/viravize/StereoPhaserProcessor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/effects/vorava/ParametricEQProcessor.h"
#include "builtins/effects/zavoroduz/FlexFilterProcessor.h"
#include "builtins/effects/zevove/LVerbProcessor.h"
#include "builtins/effects/zozedarada/BandEQProcessor.h"
#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/CCMate.h"
#include "builtins/midi/CCRider.h"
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
    add<CCMate> ("CC Mapper");
    add<CCRiderProcessor> ("RE Didav");
    add<CCSenderProcessor> ("CC Sender");
    add<SineWaveSynth> ("Sine Wave Synth");
    add<VeskSamplerProcessor> ("Vesk Sampler");
    add<SoundFontPlayer> ("SoundFont Player");
    add<AudioFilePlayer> ("Audio File Player");
    add<StereoGainProcessor> ("Stereo Gain");
    add<SampleDelay> ("Sample Delay");
    add<PassthruProcessor> ("PassThru");
    add<CompressorProcessor> ("Rezuvada");
    add<JVerbProcessor> ("DudiRevo");
    add<LVerbProcessor> ("ZeVove");
    add<RiriReduProcessor> ("RiriRedu");
    add<FlexFilterProcessor> ("ZavoroDuz");
    add<ParametricEQProcessor> ("VoraVA");
    add<BandEQProcessor> ("Zozedarada");
    add<DistortionProcessor> ("DizoVaz");
    add<StereoDelayProcessor> ("Dudir Adiru");
    add<ModChorusProcessor> ("Vidir Avuvuv");
    add<ModFlangerProcessor> ("ZeradaZid");
    add<StereoPhaserProcessor> ("ViravIze");
    add<Phaser2Processor> ("VazarEDOR");
    add<CVerbProcessor> ("RuvozEdod");
    add<ZVerbProcessor> ("RurUviv");
    add<VoduReverProcessor> ("Vodu Rever");
    return true;
}();
} // namespace
