#include "gui/builtins/BuiltinEditors.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "gui/builtins/AudioFilePlayerEditor.h"
#include "gui/builtins/ZozedaradaEditor.h"
#include "gui/builtins/CCMapperEditor.h"
#include "gui/builtins/CCSenderEditor.h"
#include "gui/builtins/RezuvadaEditor.h"
#include "gui/builtins/RuvozEdodEditor.h"
#include "gui/builtins/DizoVazEditor.h"
#include "gui/builtins/DoraruroPlayerEditor.h"
#include "gui/builtins/ZavoroDuzEditor.h"
#include "gui/builtins/DudiRevoEditor.h"
#include "gui/builtins/ZeVoveEditor.h"
#include "gui/builtins/MidiFilterEditor.h"
#include "gui/builtins/MidiMonitorEditor.h"
#include "gui/builtins/ModDelayEditor.h"
#include "gui/builtins/VoraVAEditor.h"
#include "gui/builtins/VazarEdorEditor.h"
#include "gui/builtins/ReDidavEditor.h"
#include "gui/builtins/RiriReduEditor.h"
#include "gui/builtins/RudidurIvaEditor.h"
#include "gui/builtins/SampleDelayEditor.h"
#include "gui/builtins/SoundFontPlayerEditor.h"
#include "gui/builtins/DudirAdiruEditor.h"
#include "gui/builtins/StereoGainEditor.h"
#include "gui/builtins/ViravIzeEditor.h"
#include "gui/builtins/VeroRidEditor.h"
#include "gui/builtins/VeskSamplerEditor.h"
#include "gui/builtins/VodeZazEditor.h"
#include "gui/builtins/VoduReverEditor.h"
#include "gui/builtins/VuravuDedEditor.h"
#include "gui/builtins/RurUvivEditor.h"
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
    BuiltinCatalogue::setEditorMaker ("Vidir Avuvuv", &makeEditor<VidirAvuvuvProcessor, VidirAvuvuvEditor>);
    BuiltinCatalogue::setEditorMaker ("ZeradaZid", &makeEditor<ZeradaZidProcessor, ZeradaZidEditor>);
    BuiltinCatalogue::setEditorMaker ("Vodu Rever", &makeEditor<VoduReverProcessor, VoduReverEditor>);
    BuiltinCatalogue::setEditorMaker ("DizoVaz", &makeEditor<DizoVazProcessor, DizoVazEditor>);
    BuiltinCatalogue::setEditorMaker ("Zozedarada", &makeEditor<ZozedaradaProcessor, ZozedaradaEditor>);
    BuiltinCatalogue::setEditorMaker ("VoraVA", &makeEditor<VoraVAProcessor, VoraVAEditor>);
    BuiltinCatalogue::setEditorMaker ("ZavoroDuz", &makeEditor<ZavoroDuzProcessor, ZavoroDuzEditor>);
    BuiltinCatalogue::setEditorMaker ("Rezuvada", &makeEditor<RezuvadaProcessor, RezuvadaEditor>);
    BuiltinCatalogue::setEditorMaker ("Dudir Adiru", &makeEditor<DudirAdiruProcessor, DudirAdiruEditor>);
    BuiltinCatalogue::setEditorMaker ("ViravIze", &makeEditor<ViravIzeProcessor, ViravIzeEditor>);
    BuiltinCatalogue::setEditorMaker ("VazarEDOR", &makeEditor<VazarEdorProcessor, VazarEdorEditor>);
    BuiltinCatalogue::setEditorMaker ("RurUviv", &makeEditor<RurUvivProcessor, RurUvivEditor>);
    BuiltinCatalogue::setEditorMaker ("DudiRevo", &makeEditor<DudiRevoProcessor, DudiRevoEditor>);
    BuiltinCatalogue::setEditorMaker ("RuvozEdod", &makeEditor<RuvozEdodProcessor, RuvozEdodEditor>);
    BuiltinCatalogue::setEditorMaker ("ZeVove", &makeEditor<ZeVoveProcessor, ZeVoveEditor>);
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
    BuiltinCatalogue::setEditorMaker ("CC Mapper", &makeEditor<CCMapper, CCMapperEditor>);
    BuiltinCatalogue::setEditorMaker ("RE Didav", &makeEditor<ReDidav, ReDidavEditor>);

    // The AAX build's older engine has no CC Sender and no RiriRedu.
    if (BuiltinCatalogue::find ("CC Sender") != nullptr)
        BuiltinCatalogue::setEditorMaker ("CC Sender", &makeEditor<CCSender, CCSenderEditor>);

    if (BuiltinCatalogue::find ("RiriRedu") != nullptr)
        BuiltinCatalogue::setEditorMaker ("RiriRedu", &makeEditor<RiriReduProcessor, RiriReduEditor>);
}
