#include "builtins/framework/BuiltinCatalogue.h"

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

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPlugin.h"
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
#include "core/EngineEdition.h"

// When a built-in lands, its row gets its creator (createBuiltin<Class>, or
// the class's own creation function) and this library links the library that
// holds the class. Until then the row stays without one, so the engine's
// loader reports the failure and puts Sine Wave Synth or PassThru in its
// place instead of pretending to have the built-in.
namespace
{
std::atomic<BuiltinCatalogue::Creator> embeddedEngineMaker { nullptr };

// One per row, in the catalogue's order (the AAX build's catalogue has fewer
// rows).
constexpr size_t maxCatalogueRows = 35;
std::array<std::atomic<BuiltinCatalogue::EditorMaker>, maxCatalogueRows> editorMakers {};

std::unique_ptr<juce::AudioPluginInstance> createEmbeddedEngine (const juce::PluginDescription& description)
{
    auto maker = embeddedEngineMaker.load();
    return maker != nullptr ? maker (description) : nullptr;
}
} // namespace

bool BuiltinCatalogue::setEmbeddedEngineMaker (Creator maker) noexcept
{
    embeddedEngineMaker.store (maker);
    return true;
}

const std::vector<BuiltinCatalogue::Entry>& BuiltinCatalogue::getEntries()
{
    // clang-format off
    static const Entry allEntries[] {
        //  name                 instr  in out  acceptsMidi producesMidi creator
        { "ComboBox",            true,  2, 2,  true,  true,  &createBuiltin<ComboBoxProcessor> },
        { "MIDI Filter",         false, 0, 0,  true,  true,  &createBuiltin<MidiFilter> },
        { "MIDI Monitor",        true,  2, 2,  true,  true,  &createBuiltin<MidiMonitor> },
        { "Doraruro Player",     false, 0, 0,  true,  true,  &createBuiltin<DoraruroPlayer> },
        { "VodeZaz",             false, 0, 0,  true,  true,  &createBuiltin<VodeZaz> },
        { "VERORid",             false, 0, 0,  true,  true,  &createBuiltin<VeroRid> },
        { "VuravuDed",           false, 0, 0,  true,  true,  &createBuiltin<VuravuDed> },
        { "RudidurIva",          false, 0, 0,  true,  true,  &createBuiltin<RudidurIva> },
        { "CC Mapper",           false, 0, 0,  true,  true,  &createBuiltin<CCMate> },
        { "RE Didav",            false, 0, 0,  true,  true,  &createBuiltin<CCRiderProcessor> },
        { "CC Sender",           false, 0, 0,  true,  true,  &createBuiltin<CCSenderProcessor> },
        { "Plexa",               true,  0, 2,  true,  false, &createEmbeddedEngine },
        { "Sine Wave Synth",     true,  0, 2,  true,  false, &createBuiltin<SineWaveSynth> },
        { "Vesk Sampler",        true,  0, 2,  true,  false, &createBuiltin<VeskSamplerProcessor> },
        { "SoundFont Player",    true,  0, 2,  true,  false, &createBuiltin<SoundFontPlayer> },
        { "Audio File Player",   true,  0, 2,  true,  false, &createBuiltin<AudioFilePlayer> },
        { "Stereo Gain",         false, 2, 2,  false, false, &createBuiltin<StereoGainProcessor> },
        { "Sample Delay",        false, 2, 2,  false, false, &createBuiltin<SampleDelay> },
        { "PassThru",            false, 2, 2,  true,  true,  &createBuiltin<PassthruProcessor> },
        { "Rezuvada",            false, 2, 2,  false, false, &createBuiltin<CompressorProcessor> },
        { "DudiRevo",            false, 2, 2,  false, false, &createBuiltin<JVerbProcessor> },
        { "ZeVove",              false, 2, 2,  false, false, &createBuiltin<LVerbProcessor> },
        { "RiriRedu",            false, 2, 2,  false, false, &createBuiltin<RiriReduProcessor> },
        { "ZavoroDuz",           false, 2, 2,  false, false, &createBuiltin<FlexFilterProcessor> },
        { "VoraVA",              false, 2, 2,  false, false, &createBuiltin<ParametricEQProcessor> },
        { "Zozedarada",          false, 2, 2,  false, false, &createBuiltin<BandEQProcessor> },
        { "DizoVaz",             false, 2, 2,  false, false, &createBuiltin<DistortionProcessor> },
        { "Dudir Adiru",         false, 2, 2,  false, false, &createBuiltin<StereoDelayProcessor> },
        { "Vidir Avuvuv",        false, 2, 2,  false, false, &createBuiltin<ModChorusProcessor> },
        { "ZeradaZid",           false, 2, 2,  false, false, &createBuiltin<ModFlangerProcessor> },
        { "ViravIze",            false, 2, 2,  false, false, &createBuiltin<StereoPhaserProcessor> },
        { "VazarEDOR",           false, 2, 2,  false, false, &createBuiltin<Phaser2Processor> },
        { "RuvozEdod",           false, 2, 2,  false, false, &createBuiltin<CVerbProcessor> },
        { "RurUviv",             false, 2, 2,  false, false, &createBuiltin<ZVerbProcessor> },
        { "Vodu Rever",          false, 2, 2,  false, false, &createBuiltin<VoduReverProcessor> },
    };
    // clang-format on

    // Three built-ins came with the engine after the AAX build's.
    static const std::vector<Entry> entries = []
    {
        std::vector<Entry> list;

        for (auto& entry : allEntries)
        {
            const juce::String name (entry.name);

            if (! (EngineEdition::isAaxEngine && (name == "CC Sender" || name == "RiriRedu" || name == "VazarEDOR")))
                list.push_back (entry);
        }

        jassert (list.size() <= maxCatalogueRows);
        return list;
    }();

    return entries;
}

const BuiltinCatalogue::Entry* BuiltinCatalogue::find (const juce::String& name)
{
    for (auto& entry : getEntries())
        if (name == entry.name)
            return &entry;

    return nullptr;
}

juce::PluginDescription BuiltinCatalogue::describe (const Entry& entry)
{
    return InternalPlugin::makeDescription (entry.name, entry.isInstrument, entry.numInputChannels, entry.numOutputChannels);
}

juce::PluginDescription BuiltinCatalogue::describe (const juce::String& name)
{
    auto* entry = find (name);
    jassert (entry != nullptr);
    return entry != nullptr ? describe (*entry) : juce::PluginDescription();
}

juce::String BuiltinCatalogue::unavailableError (const juce::String& name)
{
    return "The built-in plug-in \"" + name + "\" is not available in this version of Plexa";
}

void BuiltinCatalogue::setEditorMaker (const juce::String& name, EditorMaker maker) noexcept
{
    if (auto* entry = find (name))
        editorMakers[(size_t) (entry - getEntries().data())].store (maker);
    else
        jassertfalse; // not a built-in
}

BuiltinCatalogue::EditorMaker BuiltinCatalogue::getEditorMaker (const juce::String& name) noexcept
{
    auto* entry = find (name);
    return entry != nullptr ? editorMakers[(size_t) (entry - getEntries().data())].load() : nullptr;
}
