#pragma once

// The one list of built-ins. A built-in is described beside its processor
// (its BuiltinInfo and its editor's class); this list names each once, in
// the catalogue's order, and everything that walks the built-ins walks it:
// the catalogue (makeBuiltinCatalogue, BuiltinRegistry.h), the GUI layer's
// editor installation and the tests. A new built-in is one line here and
// its header's include.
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
#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/CCMapper.h"
#include "builtins/midi/CCSender.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/MidiMonitor.h"
#include "builtins/midi/ReDidav.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"

// clang-format off
using BuiltinList = BuiltinTypeList<
    ComboBoxProcessor,
    MidiFilter,
    MidiMonitor,
    DoraruroPlayer,
    VodeZaz,
    VeroRid,
    VuravuDed,
    RudidurIva,
    CCMapper,
    ReDidav,
    CCSender,
    EmbeddedEngine,
    SineWaveSynth,
    VeskSamplerProcessor,
    SoundFontPlayer,
    AudioFilePlayer,
    StereoGainProcessor,
    SampleDelay,
    PassthruProcessor,
    RezuvadaProcessor,
    DudiRevoProcessor,
    ZeVoveProcessor,
    RiriReduProcessor,
    ZavoroDuzProcessor,
    VoraVAProcessor,
    ZozedaradaProcessor,
    DizoVazProcessor,
    DudirAdiruProcessor,
    VidirAvuvuvProcessor,
    ZeradaZidProcessor,
    ViravIzeProcessor,
    VazarEdorProcessor,
    RuvozEdodProcessor,
    RurUvivProcessor,
    VoduReverProcessor>;
// clang-format on
