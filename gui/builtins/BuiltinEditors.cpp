#include "gui/builtins/BuiltinEditors.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "gui/builtins/AudioFilePlayerEditor.h"
#include "gui/builtins/BandEQEditor.h"
#include "gui/builtins/CCMapperEditor.h"
#include "gui/builtins/CCSenderEditor.h"
#include "gui/builtins/CompressorEditor.h"
#include "gui/builtins/CVerbEditor.h"
#include "gui/builtins/DistortionEditor.h"
#include "gui/builtins/DoraruroPlayerEditor.h"
#include "gui/builtins/FlexFilterEditor.h"
#include "gui/builtins/JVerbEditor.h"
#include "gui/builtins/LVerbEditor.h"
#include "gui/builtins/MidiFilterEditor.h"
#include "gui/builtins/MidiMonitorEditor.h"
#include "gui/builtins/ModDelayEditor.h"
#include "gui/builtins/ParametricEQEditor.h"
#include "gui/builtins/Phaser2Editor.h"
#include "gui/builtins/ReDidavEditor.h"
#include "gui/builtins/RiriReduEditor.h"
#include "gui/builtins/RudidurIvaEditor.h"
#include "gui/builtins/SampleDelayEditor.h"
#include "gui/builtins/SoundFontPlayerEditor.h"
#include "gui/builtins/StereoDelayEditor.h"
#include "gui/builtins/StereoGainEditor.h"
#include "gui/builtins/StereoPhaserEditor.h"
#include "gui/builtins/VeroRidEditor.h"
#include "gui/builtins/VeskSamplerEditor.h"
#include "gui/builtins/VodeZazEditor.h"
#include "gui/builtins/VoduReverEditor.h"
#include "gui/builtins/VuravuDedEditor.h"
#include "gui/builtins/ZVerbEditor.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"

namespace
{
// The catalogue only makes Builtin for its row, so the cast is safe.
template <typename Builtin, typename Editor>
juce::AudioProcessorEditor* makeEditor (juce::AudioProcessor& processor)
{
    auto* builtin = dynamic_cast<Builtin*> (&processor);
    jassert (builtin != nullptr);
    return builtin != nullptr ? new Editor (*builtin) : nullptr;
}
} // namespace

void installBuiltinEditors()
{
    BuiltinCatalogue::setEditorMaker ("ComboBox", &makeEditor<ComboBoxProcessor, ComboBoxEditor>);
    BuiltinCatalogue::setEditorMaker ("Sample Delay", &makeEditor<SampleDelay, SampleDelayEditor>);
    BuiltinCatalogue::setEditorMaker ("Stereo Gain", &makeEditor<StereoGainProcessor, StereoGainEditor>);
    BuiltinCatalogue::setEditorMaker ("Vidir Avuvuv", &makeEditor<ModChorusProcessor, ModChorusEditor>);
    BuiltinCatalogue::setEditorMaker ("ZeradaZid", &makeEditor<ModFlangerProcessor, ModFlangerEditor>);
    BuiltinCatalogue::setEditorMaker ("Vodu Rever", &makeEditor<VoduReverProcessor, VoduReverEditor>);
    BuiltinCatalogue::setEditorMaker ("DizoVaz", &makeEditor<DistortionProcessor, DistortionEditor>);
    BuiltinCatalogue::setEditorMaker ("Zozedarada", &makeEditor<BandEQProcessor, BandEQEditor>);
    BuiltinCatalogue::setEditorMaker ("VoraVA", &makeEditor<ParametricEQProcessor, ParametricEQEditor>);
    BuiltinCatalogue::setEditorMaker ("ZavoroDuz", &makeEditor<FlexFilterProcessor, FlexFilterEditor>);
    BuiltinCatalogue::setEditorMaker ("Rezuvada", &makeEditor<CompressorProcessor, CompressorEditor>);
    BuiltinCatalogue::setEditorMaker ("Dudir Adiru", &makeEditor<StereoDelayProcessor, StereoDelayEditor>);
    BuiltinCatalogue::setEditorMaker ("ViravIze", &makeEditor<StereoPhaserProcessor, StereoPhaserEditor>);
    BuiltinCatalogue::setEditorMaker ("VazarEDOR", &makeEditor<Phaser2Processor, Phaser2Editor>);
    BuiltinCatalogue::setEditorMaker ("RurUviv", &makeEditor<ZVerbProcessor, ZVerbEditor>);
    BuiltinCatalogue::setEditorMaker ("DudiRevo", &makeEditor<JVerbProcessor, JVerbEditor>);
    BuiltinCatalogue::setEditorMaker ("RuvozEdod", &makeEditor<CVerbProcessor, CVerbEditor>);
    BuiltinCatalogue::setEditorMaker ("ZeVove", &makeEditor<LVerbProcessor, LVerbEditor>);
    BuiltinCatalogue::setEditorMaker ("Audio File Player", &makeEditor<AudioFilePlayer, AudioFilePlayerEditor>);
    BuiltinCatalogue::setEditorMaker ("SoundFont Player", &makeEditor<SoundFontPlayer, SoundFontPlayerEditor>);
    BuiltinCatalogue::setEditorMaker ("Vesk Sampler", &makeEditor<VeskSamplerProcessor, VeskSamplerEditor>);
    BuiltinCatalogue::setEditorMaker ("MIDI Filter", &makeEditor<MidiFilter, MidiFilterEditor>);
    BuiltinCatalogue::setEditorMaker ("VodeZaz", &makeEditor<VodeZaz, VodeZazEditor>);
    BuiltinCatalogue::setEditorMaker ("VuravuDed", &makeEditor<VuravuDed, VuravuDedEditor>);
    BuiltinCatalogue::setEditorMaker ("RudidurIva", &makeEditor<RudidurIva, RudidurIvaEditor>);
    BuiltinCatalogue::setEditorMaker ("VERORid", &makeEditor<VeroRid, VeroRidEditor>);
    BuiltinCatalogue::setEditorMaker ("MIDI Monitor", &makeEditor<MidiMonitor, MidiMonitorEditor>);
    BuiltinCatalogue::setEditorMaker ("Doraruro Player", &makeEditor<DoraruroPlayer, DoraruroPlayerEditor>);
    BuiltinCatalogue::setEditorMaker ("CC Mapper", &makeEditor<CCMate, CCMateEditor>);
    BuiltinCatalogue::setEditorMaker ("RE Didav", &makeEditor<CCRiderProcessor, CCRiderEditor>);

    // The AAX build's older engine has no CC Sender and no RiriRedu.
    if (BuiltinCatalogue::find ("CC Sender") != nullptr)
        BuiltinCatalogue::setEditorMaker ("CC Sender", &makeEditor<CCSenderProcessor, CCSenderEditor>);

    if (BuiltinCatalogue::find ("RiriRedu") != nullptr)
        BuiltinCatalogue::setEditorMaker ("RiriRedu", &makeEditor<RiriReduProcessor, RiriReduEditor>);
}
