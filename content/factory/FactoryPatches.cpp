#include "FactoryPatches.h"

#include "FactoryInstruments.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/VeroRid.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/layers/LayerKinds.h"

#include <stdexcept>

namespace FactoryPatches
{
namespace
{
using FactoryInstruments::SampleSet;

// A parameter by its ID (or, failing that, its name) and the plain value to
// give it.
using Settings = std::initializer_list<std::pair<const char*, float>>;

struct Link
{
    juce::String path;
    std::vector<CurveSegment> curve; // empty: the rising line
};

struct Metadata
{
    juce::String category, name, tags, comment;
    juce::String keyZones = {};
};

[[noreturn]] void fail (const juce::String& why)
{
    throw std::runtime_error (why.toStdString());
}

float gainOf (float decibels)
{
    return juce::Decibels::decibelsToGain (decibels);
}

void setParameters (juce::AudioProcessor& plugin, Settings settings)
{
    for (const auto& [id, value] : settings)
    {
        juce::RangedAudioParameter* found = nullptr;

        for (auto* parameter : plugin.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id || (found == nullptr && ranged->getName (100) == id))
                    found = ranged;

        if (found == nullptr)
            fail (plugin.getName() + " has no parameter " + id);

        found->setValueNotifyingHost (found->convertTo0to1 (value));
    }
}

// Changes a built-in's state through its own reader: the state's element
// as the built-in writes it, edited, and read back.
void editState (juce::AudioProcessor& plugin, const std::function<void (juce::XmlElement&)>& edit)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto xml = parseBinaryPatchXml (state.getData(), state.getSize());

    if (xml == nullptr)
        fail (plugin.getName() + " has no XML state");

    edit (*xml);
    juce::MemoryBlock edited;
    writeBinaryXml (*xml, edited);
    plugin.setStateInformation (edited.getData(), (int) edited.getSize());
}

// One patch at a time on one engine, made as the user makes it.
class Builder
{
public:
    Builder (PlexaProcessor& p, const juce::File& library)
        : processor (p)
        , libraryFolder (library)
    {
    }

    // An INIT without its Sine Wave Synth: the master layer alone.
    void start()
    {
        processor.getMacroKnobs().resetMacros();
        processor.getPatchState().initPatch (false);
        processor.getPatchState().clearLoadErrors();
        processor.getLayerCommands().deleteInstrumentLayer (0);
    }

    InstrumentProcessor& sampler (const SampleSet& set, const juce::String& title, float levelDb, float pan, Settings settings = {})
    {
        auto plugin = builtin (VeskSamplerProcessor::info.name);
        auto& sampler = dynamic_cast<VeskSamplerProcessor&> (*plugin);
        const auto bank = libraryFolder.getChildFile ("Samples").getChildFile (set.bank);

        if (! sampler.loadSampleSet (bank.getFullPathName(), libraryName, set.name) || ! sampler.waitForSampleSetLoad() || sampler.lastError.isNotEmpty())
            fail ("the sample set " + set.name + " did not load: " + sampler.lastError);

        setParameters (sampler, settings);
        const auto description = plugin->getPluginDescription();
        auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (plugin), &description, true, gainOf (levelDb), (pan + 1.0f) * 0.5f);

        if (layer == nullptr)
            fail ("no layer for " + set.name);

        layer->setTitle (title);
        processor.getLayers().activate (*layer);
        return *layer;
    }

    // An AUX layer around one effect.
    AudioFxProcessor& aux (const juce::String& effect, const juce::String& title, Settings settings)
    {
        auto* layer = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);

        if (layer == nullptr || layer->isMasterLayer())
            fail ("no AUX layer for " + title);

        layer->setTitle (title);
        processor.getLayers().activate (*layer);
        audioInsert (*layer, effect, settings);
        return *layer;
    }

    void masterEffect (const juce::String& effect, Settings settings)
    {
        audioInsert (*processor.getLayers().getMasterLayer(), effect, settings);
    }

    juce::AudioProcessor& audioInsert (LayerProcessor& layer, const juce::String& effect, Settings settings)
    {
        return insert (layer, false, effect, settings);
    }

    juce::AudioProcessor& midiInsert (LayerProcessor& layer, const juce::String& effect, Settings settings = {})
    {
        return insert (layer, true, effect, settings);
    }

    // The send into AUX layer aux (1..4).
    void send (LayerProcessor& layer, int aux, float decibels)
    {
        layer.setSendGain (aux, gainOf (decibels));
    }

    // Plays keys lo..hi, at full level from loFade to hiFade.
    void keys (LayerProcessor& layer, int lo, int loFade, int hiFade, int hi, float curvature = 0.0f)
    {
        layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                                  {
                                      s.lokey = lo;
                                      s.loFadeKey = loFade;
                                      s.hiFadeKey = hiFade;
                                      s.hikey = hi;
                                      s.loFadeCurvature = s.hiFadeCurvature = curvature; });
    }

    void keyOffset (LayerProcessor& layer, int semitones)
    {
        layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                                  { s.keyOffset = semitones; });
    }

    // The layer's velocity curve: what it plays at the softest and the
    // hardest touch (0..1), bent by curvature. A falling curve against a
    // rising one crossfades two layers by velocity.
    void velocityCurve (LayerProcessor& layer, float soft, float hard, float curvature)
    {
        layer.velocityCurve.curve.setSegments ({{0.0f, 1.0f, soft, hard, curvature}});
        layer.setMidiSettings (layer.getMidiSettings());
    }

    void macro (int index, const juce::String& name, float value, const std::vector<Link>& links)
    {
        auto& knobs = processor.getMacroKnobs();
        auto* macro = knobs.getMacro (index);

        if (macro == nullptr)
            fail ("no macro " + juce::String (index + 1));

        knobs.setMacroName (index, name);

        for (const auto& link : links)
        {
            auto* added = macro->links.add (std::make_unique<MacroLink> (nullptr, pathByName (link.path)));
            if (! link.curve.empty())
                added->curve.setSegments (link.curve);
        }

        knobs.refreshLinkTargets();
        const auto before = macro->links.size();
        knobs.removeUnresolvableLinks();

        if (macro->links.size() != before)
            fail (name + ": a link names no parameter");

        knobs.resolveLinkTargets();
        knobs.setMacroHostValue (index, value);
    }

    juce::File save (const Metadata& meta)
    {
        auto& metadata = processor.getPatchState().getMetadata();
        metadata.name = meta.name;
        metadata.library = libraryName;
        metadata.category = meta.category;
        metadata.tags = meta.tags;
        metadata.author = author;
        metadata.comment = meta.comment;
        metadata.keyZonesFilePath = meta.keyZones;

        const auto& errors = processor.getPatchState().getLoadErrors();
        if (! errors.isEmpty())
            fail (meta.name + ": " + errors.joinIntoString ("; "));

        const auto file = libraryFolder.getChildFile ("Patches").getChildFile (meta.category).getChildFile (meta.name + ".plexa");
        file.getParentDirectory().createDirectory();

        if (! processor.getPatchFiles().savePatchStateToFile (file))
            fail ("cannot write " + file.getFullPathName());

        return file;
    }

    // A layer as a layer preset of its kind's folder.
    void saveLayerPreset (const LayerProcessor& layer, const juce::String& kindFolder, const juce::String& name)
    {
        const auto file = libraryFolder.getChildFile ("Presets/Layer Presets").getChildFile (kindFolder).getChildFile (name + ".xml");
        file.getParentDirectory().createDirectory();
        auto xml = layer.createXml();

        if (xml == nullptr || ! processor.getPatchFiles().saveLayerPresetFile (*xml, file))
            fail ("cannot write the layer preset " + name);
    }

    PlexaProcessor& processor;

private:
    juce::File libraryFolder;

    // The plug-in a path's words before its last name: "inst" n "plugin",
    // "inst" n "effect" k, "aux" n "effect" k or "master" "effect" k.
    juce::AudioProcessor* pluginOf (const juce::StringArray& words) const
    {
        const auto& layers = processor.getLayers();
        const auto number = [&] (int i)
        { return words[i].getIntValue() - 1; };

        if (words.size() == 4 && words[0] == "inst" && words[2] == "plugin")
            if (auto* layer = layers.getInstrumentLayers()[number (1)])
                return layer->getMainPlugin();

        if (words.size() == 5 && words[0] == "inst" && words[2] == "effect")
            if (auto* layer = layers.getInstrumentLayers()[number (1)])
                return layer->getInsertPlugin (false, number (3));

        if (words.size() == 5 && words[0] == "aux" && words[2] == "effect")
            if (auto* layer = layers.getAudioFxLayers()[number (1) + 1])
                return layer->getInsertPlugin (false, number (3));

        if (words.size() == 4 && words[0] == "master" && words[1] == "effect")
            if (auto* layer = layers.getMasterLayer())
                return layer->getInsertPlugin (false, number (2));

        return nullptr;
    }

    // Links name plug-in parameters by their IDs here; a path names them as
    // the link editor does (by name, or by number where names repeat).
    juce::String pathByName (const juce::String& path) const
    {
        auto words = juce::StringArray::fromTokens (path, "/", "");
        auto* plugin = pluginOf (words);

        if (plugin == nullptr)
            return path;

        const auto& parameters = plugin->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
                if (withId->getParameterID() == words[words.size() - 1])
                    words.set (words.size() - 1, getParameterPathName (plugin, i));

        return words.joinIntoString ("/");
    }

    std::unique_ptr<juce::AudioPluginInstance> builtin (const juce::String& name)
    {
        juce::String why;
        auto plugin = processor.getRoot().getBuiltinFormat().createInstanceByName (name, why);
        if (plugin == nullptr)
            fail ("no built-in " + name + ": " + why);
        return plugin;
    }

    juce::AudioProcessor& insert (LayerProcessor& layer, bool isMidi, const juce::String& name, Settings settings)
    {
        auto plugin = builtin (name);
        auto* raw = plugin.get();
        setParameters (*raw, settings);
        const auto description = plugin->getPluginDescription();

        if (! layer.addInsert (isMidi, std::move (plugin), &description, true))
            fail ("the layer takes no " + name);

        return *raw;
    }
};

//==============================================================================
// The library's files beside the patches.

juce::File midiFilesFolder (const juce::File& library) { return library.getChildFile ("MIDI Files"); }

// A one-track file at 120 beats per minute, 480 ticks a beat, from notes of
// (start beat, length in beats, key, velocity).
struct PhraseNote
{
    double beat, length;
    int key, velocity;
};

bool writePhrase (const juce::File& file, const std::vector<PhraseNote>& notes, double beats)
{
    constexpr int ticks = 480;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::textMetaEvent (3, file.getFileNameWithoutExtension()), 0.0);

    for (const auto& note : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) note.velocity), note.beat * ticks);
        track.addEvent (juce::MidiMessage::noteOff (1, note.key), (note.beat + note.length) * ticks);
    }

    track.addEvent (juce::MidiMessage::endOfTrack(), beats * ticks);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    midi.addTrack (track);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, 1);
}

const char* const arpeggioFile = "Arpeggios/Up and Down Eighths.mid";
const char* const bassLineFile = "Bass Lines/Octave Groove.mid";
const char* const grooveFile = "Grooves/Straight Beat.mid";
const char* const drumZonesFile = "Studio Kit.txt";

std::vector<PhraseNote> arpeggio()
{
    // C major over two octaves, up and down in eighths, two bars.
    const int pattern[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 79, 76, 72, 67};
    std::vector<PhraseNote> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back ({i * 0.5, 0.45, pattern[i], i % 4 == 0 ? 104 : 84});
    return notes;
}

std::vector<PhraseNote> bassLine()
{
    // Root and octave, with a push before the bar: one bar around C2.
    return {{0.0, 0.45, 36, 110}, {0.5, 0.45, 48, 80}, {1.0, 0.45, 36, 100}, {1.5, 0.45, 48, 80}, {2.0, 0.45, 36, 104}, {2.5, 0.45, 48, 80}, {3.0, 0.3, 43, 96}, {3.5, 0.45, 46, 90}};
}

std::vector<PhraseNote> groove()
{
    std::vector<PhraseNote> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back ({i * 0.5, 0.25, 42, i % 2 == 0 ? 100 : 70});
    for (double beat : {0.0, 1.5, 2.0})
        notes.push_back ({beat, 0.25, 36, 115});
    for (double beat : {1.0, 3.0})
        notes.push_back ({beat, 0.25, 38, 110});
    notes.push_back ({3.5, 0.5, 46, 90});
    return notes;
}

//==============================================================================
// The patches, by category.

// A positive curvature rises early, a negative one late.
const std::vector<CurveSegment> slowRise{{0.0f, 1.0f, 0.0f, 1.0f, -3.0f}};
const std::vector<CurveSegment> fastRise{{0.0f, 1.0f, 0.0f, 1.0f, 3.0f}};

// A link to a layer's level or send (-40 .. +10 dB) that moves it between
// two levels: the knob's whole travel stays in the range that makes sense.
std::vector<CurveSegment> levels (float fromDb, float toDb, float curvature = 0.0f)
{
    auto position = [] (float dB)
    { return (dB + 40.0f) / 50.0f; };
    return {{0.0f, 1.0f, position (fromDb), position (toDb), curvature}};
}

// A hall on AUX 1 (juce::Reverb's room), what most patches send to.
AudioFxProcessor& hall (Builder& b, float size = 0.82f)
{
    return b.aux ("DudiRevo", "Hall", {{"roomSize", size}, {"damping", 0.45f}, {"wetLevel", 0.9f}, {"dryLevel", 0.0f}, {"width", 1.0f}});
}

// The master layer's gentle compression and its ceiling against peaks.
void masterGlue (Builder& b, float threshold = -12.0f)
{
    b.masterEffect ("Rezuvada", {{"ratio", 3.0f}, {"attack", 10.0f}, {"release", 120.0f}, {"threshold", threshold}, {"gain", 0.0f}});
}

const Settings pianoVoice{{"ampAttack", 0.0f}, {"ampDecay", 7.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.35f}, {"ampVelSens", 70.0f}};
const Settings tineVoice{{"ampDecay", 5.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.3f}, {"ampVelSens", 75.0f}};
const Settings bassVoice{{"ampDecay", 3.0f}, {"ampSustain", 35.0f}, {"ampRelease", 0.12f}, {"ampVelSens", 55.0f}, {"polyphony", 4.0f}};
const Settings padVoice{{"ampAttack", 0.6f}, {"ampRelease", 1.6f}, {"ampVelSens", 40.0f}, {"filterType", 1.0f}, {"filterCutoff", 2400.0f}, {"filterRes", 3.0f}, {"filterEnvAmt", 0.0f}};
const Settings pluckVoice{{"ampDecay", 3.5f}, {"ampSustain", 0.0f}, {"ampRelease", 0.5f}, {"ampVelSens", 65.0f}};
const Settings drumVoice{{"ampRelease", 0.25f}, {"ampVelSens", 60.0f}, {"osc1PitchAlgo", 1.0f}};

void pianos (Builder& b)
{
    b.start();
    auto& piano = b.sampler (FactoryInstruments::feltPiano, "Felt Piano", -13.0f, 0.0f, pianoVoice);
    hall (b);
    b.send (piano, 1, -14.0f);
    b.macro (0, "Hall", 0.35f, {{"inst/1/auxSend/1", levels (-30.0f, -6.0f)}});
    b.save ({"Piano", "Felt Piano", "Acoustic;Soft;Intimate", "The felt piano with a touch of hall. Macro 1 sends more of it to the hall."});
    b.saveLayerPreset (piano, "Instrument Layers", "Felt Piano");

    b.start();
    auto& concert = b.sampler (FactoryInstruments::feltPiano, "Piano", -13.0f, 0.0f, pianoVoice);
    hall (b, 0.9f);
    b.send (concert, 1, -8.0f);
    b.macro (0, "Room Size", 0.6f, {{"aux/1/effect/1/roomSize", {{0.0f, 1.0f, 0.3f, 0.97f, 0.0f}}}, {"inst/1/auxSend/1", levels (-24.0f, -8.0f)}});
    masterGlue (b);
    b.save ({"Piano", "Piano in the Hall", "Acoustic;Reverb;Classical", "A large hall on AUX 1 and the master compressor. Macro 1 grows the room and the send together."});

    b.start();
    auto& bright = b.sampler (FactoryInstruments::feltPiano, "Bright Piano", -13.0f, 0.0f, pianoVoice);
    b.audioInsert (bright, "VoraVA", {{"highShelfFreq", 5000.0f}, {"highShelfGain", 6.0f}, {"lowShelfFreq", 120.0f}, {"lowShelfGain", -3.0f}});
    b.macro (0, "Brightness", 0.5f, {{"inst/1/effect/1/highShelfGain", {{0.0f, 1.0f, 0.5f, 0.75f, 0.0f}}}});
    b.save ({"Piano", "Bright Piano", "Acoustic;Bright;Pop", "The felt piano through a shelving equaliser for a pop mix. Macro 1 sets the treble."});

    b.start();
    auto& left = b.sampler (FactoryInstruments::feltPiano, "Piano", -13.0f, 0.0f, pianoVoice);
    auto& strings = b.sampler (FactoryInstruments::warmPad, "Pad", -14.0f, 0.0f, padVoice);
    // The pad answers soft playing and gives way when the hands dig in.
    b.velocityCurve (strings, 0.85f, 0.25f, 0.0f);
    hall (b);
    b.send (left, 1, -16.0f);
    b.send (strings, 1, -10.0f);
    b.macro (0, "Pad", 0.5f, {{"inst/2/mixLevel", levels (-40.0f, -8.0f, 1.0f)}});
    b.save ({"Piano", "Piano and Pad", "Layered;Soft;Ballad", "Piano over a pad that fades out as you play harder (its velocity curve falls). Macro 1 sets the pad's level."});
}

void keys (Builder& b)
{
    b.start();
    auto& tine = b.sampler (FactoryInstruments::tinePiano, "Tine Piano", -8.0f, 0.0f, tineVoice);
    b.audioInsert (tine, "Vidir Avuvuv", {});
    b.save ({"Keys", "Tine Piano", "Electric;Chorus;Soul", "The tine electric piano through the chorus."});
    b.saveLayerPreset (tine, "Instrument Layers", "Tine Piano with Chorus");

    b.start();
    auto& tremolo = b.sampler (FactoryInstruments::tinePiano, "Tine Piano", -8.0f, 0.0f, {{"ampDecay", 5.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.3f}, {"lfoWaveform", 0.0f}, {"lfoRate", 5.0f}, {"lfoAmpDepth", 30.0f}});
    b.macro (0, "Tremolo", 0.4f, {{"inst/1/plugin/lfoAmpDepth", {{0.0f, 1.0f, 0.0f, 0.9f, 2.0f}}}, {"inst/1/plugin/lfoRate", {{0.0f, 1.0f, 0.12f, 0.3f, 0.0f}}}});
    hall (b, 0.6f);
    b.send (tremolo, 1, -16.0f);
    b.save ({"Keys", "Tine Tremolo", "Electric;Tremolo;Vintage", "The sampler's LFO on the level. Macro 1 deepens the tremolo and speeds it up along two curves."});

    b.start();
    auto& soft = b.sampler (FactoryInstruments::tinePiano, "Tine (soft)", -8.0f, 0.0f, tineVoice);
    auto& hard = b.sampler (FactoryInstruments::feltPiano, "Piano (hard)", -13.0f, 0.0f, pianoVoice);
    b.velocityCurve (soft, 1.0f, 0.2f, -1.0f);
    b.velocityCurve (hard, 0.05f, 1.0f, -2.0f);
    b.save ({"Keys", "Tine to Piano", "Layered;Velocity;Crossfade", "A velocity crossfade: soft playing is the tine piano, hard playing the felt piano."});

    b.start();
    auto& high = b.sampler (FactoryInstruments::tinePiano, "Bells", -12.0f, 0.2f, {{"ampDecay", 3.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.8f}});
    b.keyOffset (high, 12);
    auto& low = b.sampler (FactoryInstruments::tinePiano, "Tine", -9.0f, -0.2f, tineVoice);
    hall (b, 0.75f);
    b.send (high, 1, -6.0f);
    b.send (low, 1, -18.0f);
    b.macro (0, "Sparkle", 0.5f, {{"inst/1/mixLevel", levels (-40.0f, -8.0f, 1.0f)}});
    b.save ({"Keys", "Octave Tines", "Layered;Bright;Bell", "Two tine layers an octave apart, the upper one panned right and drenched in hall. Macro 1 brings the octave in."});
}

void basses (Builder& b)
{
    b.start();
    auto& bass = b.sampler (FactoryInstruments::roundBass, "Round Bass", -6.0f, 0.0f, {{"ampDecay", 3.0f}, {"ampSustain", 35.0f}, {"ampRelease", 0.12f}, {"polyphony", 4.0f}, {"filterType", 1.0f}, {"filterCutoff", 3000.0f}, {"filterEnvAmt", 0.0f}});
    b.macro (0, "Tone", 0.6f, {{"inst/1/plugin/filterCutoff", {{0.0f, 1.0f, 0.05f, 1.0f, 3.0f}}}});
    b.save ({"Bass", "Round Bass", "Finger;Warm;Funk", "A round finger bass. Macro 1 closes its filter."});
    b.saveLayerPreset (bass, "Instrument Layers", "Round Bass");

    b.start();
    b.sampler (FactoryInstruments::roundBass, "Glide Bass", -6.0f, 0.0f, {{"osc1VoiceMode", 2.0f}, {"glideSecPerOctave", 0.08f}, {"ampSustain", 70.0f}, {"filterType", 1.0f}, {"filterCutoff", 900.0f}, {"filterRes", 8.0f}, {"filterEnvAmt", 2500.0f}, {"fltDecay", 0.3f}});
    b.macro (0, "Glide", 0.3f, {{"inst/1/plugin/glideSecPerOctave", {{0.0f, 1.0f, 0.0f, 0.25f, 2.0f}}}});
    b.macro (1, "Resonance", 0.4f, {{"inst/1/plugin/filterRes", {}}});
    b.save ({"Bass", "Glide Bass", "Mono;Legato;Synth", "Monophonic and legato: overlapping notes glide. Macro 1 sets the glide time, macro 2 the resonance."});

    b.start();
    b.sampler (FactoryInstruments::roundBass, "Bass", -6.0f, 0.0f, bassVoice);
    auto& octave = b.sampler (FactoryInstruments::roundBass, "Octave", -14.0f, 0.0f, bassVoice);
    b.keyOffset (octave, 12);
    b.macro (0, "Octave", 0.4f, {{"inst/2/mixLevel", levels (-40.0f, -10.0f, 1.0f)}});
    b.save ({"Bass", "Octave Bass", "Layered;Octave;Disco", "The bass doubled an octave up for disco lines. Macro 1 sets the octave's level."});

    b.start();
    auto& driven = b.sampler (FactoryInstruments::roundBass, "Driven Bass", -10.0f, 0.0f, bassVoice);
    b.audioInsert (driven, "DizoVaz", {});
    masterGlue (b, -10.0f);
    b.save ({"Bass", "Driven Bass", "Distorted;Rock;Grit", "The bass through the waveshaper, held together by the master compressor."});
}

void pads (Builder& b)
{
    b.start();
    auto& pad = b.sampler (FactoryInstruments::warmPad, "Warm Pad", -10.0f, 0.0f, padVoice);
    hall (b);
    b.send (pad, 1, -10.0f);
    b.macro (0, "Brightness", 0.45f, {{"inst/1/plugin/filterCutoff", {{0.0f, 1.0f, 0.1f, 0.85f, 2.0f}}}});
    b.save ({"Pads", "Warm Pad", "Analog;Slow;Ambient", "Three detuned saws, a slow attack and a long release. Macro 1 opens the filter."});
    b.saveLayerPreset (pad, "Instrument Layers", "Warm Pad");
}

void padsWithLayers (Builder& b)
{
    b.start();
    auto& dark = b.sampler (FactoryInstruments::warmPad, "Dark", -12.0f, -0.3f, {{"ampAttack", 0.5f}, {"ampRelease", 1.5f}, {"filterType", 1.0f}, {"filterCutoff", 900.0f}, {"filterEnvAmt", 0.0f}});
    auto& bright = b.sampler (FactoryInstruments::warmPad, "Bright", -12.0f, 0.3f, {{"ampAttack", 0.3f}, {"ampRelease", 1.5f}, {"filterType", 1.0f}, {"filterCutoff", 7000.0f}, {"filterEnvAmt", 0.0f}});
    b.velocityCurve (dark, 0.9f, 0.3f, 0.0f);
    b.velocityCurve (bright, 0.1f, 1.0f, -1.5f);
    hall (b);
    b.send (dark, 1, -12.0f);
    b.send (bright, 1, -12.0f);
    b.save ({"Pads", "Velocity Pad Stack", "Layered;Velocity;Evolving", "Two pad layers crossfaded by velocity: a dark one for soft playing, a bright one for hard."});

    b.start();
    auto& a = b.sampler (FactoryInstruments::warmPad, "Pad A", -13.0f, -0.5f, padVoice);
    auto& c = b.sampler (FactoryInstruments::warmPad, "Pad B", -13.0f, 0.5f, padVoice);
    b.keyOffset (c, 7);
    hall (b, 0.9f);
    b.send (a, 1, -8.0f);
    b.send (c, 1, -8.0f);
    // One knob, two filters, two curves: the left opens early, the right late.
    b.macro (0, "Sweep", 0.5f, {{"inst/1/plugin/filterCutoff", fastRise}, {"inst/2/plugin/filterCutoff", slowRise}, {"inst/1/auxSend/1", levels (-10.0f, -25.0f)}});
    b.save ({"Pads", "Fifths Sweep", "Layered;Macro;Cinematic", "Two pads a fifth apart, left and right. Macro 1 sweeps both filters along different curves and dries the sound as it opens."});

    b.start();
    auto& wide = b.sampler (FactoryInstruments::warmPad, "Pad", -10.0f, 0.0f, padVoice);
    b.audioInsert (wide, "ViravIze", {});
    b.aux ("RurUviv", "Space", {});
    b.send (wide, 1, -6.0f);
    b.save ({"Pads", "Phased Space Pad", "Phaser;Ambient;Wide", "The pad through the phaser, sent to the network reverb on AUX 1."});
}

// A chord player's map: every key from 24 to 108 plays the chord of
// intervals on itself.
std::unique_ptr<juce::XmlElement> chordMap (const juce::String& name, double strumMs, std::initializer_list<int> intervals)
{
    auto root = std::make_unique<juce::XmlElement> ("doraruro");
    auto* mapping = root->createNewChildElement ("KeyboardMapping");
    mapping->setAttribute ("name", name);
    mapping->setAttribute ("strumOffsetMs", strumMs);

    for (int key = 24; key <= 108; ++key)
    {
        juce::StringArray notes;
        for (auto interval : intervals)
            notes.add (juce::String (key + interval));

        auto* entry = mapping->createNewChildElement ("mapping");
        entry->setAttribute ("note", key);
        auto* chord = entry->createNewChildElement ("chord");
        chord->setAttribute ("name", juce::MidiMessage::getMidiNoteName (key, true, false, 3) + " " + name);
        chord->setAttribute ("notes", notes.joinIntoString (";"));
    }

    return root;
}

void plucks (Builder& b)
{
    b.start();
    auto& harp = b.sampler (FactoryInstruments::pluckedStrings, "Plucked Strings", -8.0f, 0.0f, pluckVoice);
    hall (b, 0.7f);
    b.send (harp, 1, -12.0f);
    b.save ({"Plucked", "Plucked Strings", "Harp;Acoustic;Gentle", "Gently plucked strings with a little hall."});
    b.saveLayerPreset (harp, "Instrument Layers", "Plucked Strings");

    b.start();
    auto& echo = b.sampler (FactoryInstruments::pluckedStrings, "Pluck", -10.0f, 0.0f, pluckVoice);
    b.audioInsert (echo, "Dudir Adiru", {{"dryWetMix", 30.0f}, {"fbLeft", 35.0f}, {"fbRight", 35.0f}});
    b.macro (0, "Echo", 0.3f, {{"inst/1/effect/1/dryWetMix", {{0.0f, 1.0f, 0.0f, 0.6f, 0.0f}}}});
    b.save ({"Plucked", "Pluck Echo", "Delay;Rhythmic;Pop", "Plucked strings into the tempo delay. Macro 1 sets how much echo."});

    b.start();
    auto& strum = b.sampler (FactoryInstruments::pluckedStrings, "Chord Pluck", -12.0f, 0.0f, pluckVoice);
    auto& chords = dynamic_cast<DoraruroPlayer&> (b.midiInsert (strum, DoraruroPlayer::info.name));
    chords.readPresetXml (*chordMap ("Major Sevenths", 25.0, {0, 4, 7, 11}));
    hall (b, 0.7f);
    b.send (strum, 1, -12.0f);
    b.save ({"Plucked", "Strummed Sevenths", "Chords;Strum;One Finger", "One key, one chord: every key plays its major seventh chord, strummed 25 ms apart."});
}

void drums (Builder& b)
{
    b.start();
    auto& kit = b.sampler (FactoryInstruments::studioKit, "Studio Kit", -6.0f, 0.0f, drumVoice);
    b.save ({"Drums", "Studio Kit", "Acoustic;Kit;General MIDI", "Ten drums on the general MIDI keys, three velocity layers each; the key zones name them.", drumZonesFile});
    b.saveLayerPreset (kit, "Instrument Layers", "Studio Kit");

    b.start();
    auto& room = b.sampler (FactoryInstruments::studioKit, "Kit", -6.0f, 0.0f, drumVoice);
    auto& reverb = b.aux ("ZeVove", "Room", {});
    b.send (room, 1, -10.0f);
    masterGlue (b, -14.0f);
    b.macro (0, "Room", 0.4f, {{"inst/1/auxSend/1", levels (-30.0f, -6.0f)}});
    b.save ({"Drums", "Kit in the Room", "Room;Compressed;Rock", "The kit with room reverb on AUX 1 and a compressor on the master. Macro 1 sets the room.", drumZonesFile});
    b.saveLayerPreset (reverb, "Audio Layers", "Drum Room");

    b.start();
    auto& loose = b.sampler (FactoryInstruments::studioKit, "Kit", -6.0f, 0.0f, drumVoice);
    b.midiInsert (loose, "VuravuDed");
    b.save ({"Drums", "Loose Kit", "Humanised;Kit;Live", "The kit behind the humaniser: every hit lands a little early or late, like a drummer's.", drumZonesFile});
}

void splits (Builder& b)
{
    b.start();
    auto& bass = b.sampler (FactoryInstruments::roundBass, "Bass (left hand)", -6.0f, 0.0f, bassVoice);
    auto& piano = b.sampler (FactoryInstruments::feltPiano, "Piano (right hand)", -13.0f, 0.0f, pianoVoice);
    b.keys (bass, 0, 0, 54, 54);
    b.keys (piano, 55, 55, 127, 127);
    hall (b);
    b.send (piano, 1, -14.0f);
    b.save ({"Splits and Layers", "Bass and Piano Split", "Split;Jazz;Trio", "Bass below F#3, piano from G3 up: a jazz trio under two hands."});

    b.start();
    auto& lowBass = b.sampler (FactoryInstruments::roundBass, "Bass", -6.0f, 0.0f, bassVoice);
    auto& tine = b.sampler (FactoryInstruments::tinePiano, "Tine", -8.0f, 0.0f, tineVoice);
    // Overlapping ranges with fades: the instruments pass into each other
    // over an octave instead of at one key.
    b.keys (lowBass, 0, 0, 48, 60, -2.0f);
    b.keys (tine, 48, 60, 127, 127, 2.0f);
    b.audioInsert (tine, "Vidir Avuvuv", {});
    b.save ({"Splits and Layers", "Bass to Tine Fade", "Split;Key Fade;Soul", "Bass and tine piano meet across an octave of key fades rather than at a split key."});

    b.start();
    auto& piano2 = b.sampler (FactoryInstruments::feltPiano, "Piano", -13.0f, 0.0f, pianoVoice);
    auto& pad = b.sampler (FactoryInstruments::warmPad, "Pad", -13.0f, 0.0f, padVoice);
    auto& pluck = b.sampler (FactoryInstruments::pluckedStrings, "Strings", -13.0f, 0.0f, pluckVoice);
    b.keys (pluck, 60, 72, 127, 127, 1.0f);
    hall (b, 0.85f);
    b.send (piano2, 1, -14.0f);
    b.send (pad, 1, -8.0f);
    b.send (pluck, 1, -10.0f);
    b.macro (0, "Layers", 0.5f, {{"inst/2/mixLevel", levels (-40.0f, -12.0f, 1.0f)}, {"inst/3/mixLevel", {{0.0f, 0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.56f, 1.0f}}}});
    b.macro (1, "Hall", 0.4f, {{"aux/1/mixLevel", levels (-30.0f, 0.0f)}});
    masterGlue (b);
    b.save ({"Splits and Layers", "Ensemble Stack", "Layered;Macro;Orchestral", "Piano, pad and plucked strings (fading in above C4). Macro 1 brings the pad in first and the strings in its upper half; macro 2 sets the hall."});

    b.start();
    auto& filtered = b.sampler (FactoryInstruments::pluckedStrings, "Strings", -9.0f, 0.0f, pluckVoice);
    auto& filter = b.midiInsert (filtered, "MIDI Filter");
    // Only the middle of the keyboard plays, and its top octave an octave
    // higher: the MIDI filter's key range and its transposed window.
    editState (filter, [] (juce::XmlElement& state)
               {
                   state.setAttribute ("lokey", 48);
                   state.setAttribute ("hikey", 84);
                   state.setAttribute ("tposeLokey", 72);
                   state.setAttribute ("tposeHikey", 84);
                   state.setAttribute ("transposeOffset", 12); });
    b.sampler (FactoryInstruments::feltPiano, "Piano", -13.0f, 0.0f, pianoVoice);
    b.save ({"Splits and Layers", "Piano with Octave Strings", "MIDI Filter;Layered;Octave", "Piano everywhere; strings only from C3 to C6 through a MIDI filter, which lifts their top octave by another octave."});
}

void phrases (Builder& b, const juce::File& library)
{
    auto phrasePlayer = [&] (LayerProcessor& layer, const char* file, Settings settings) -> VeroRid&
    {
        auto& player = dynamic_cast<VeroRid&> (b.midiInsert (layer, VeroRid::info.name));
        player.openFile (midiFilesFolder (library).getChildFile (file).getFullPathName());
        if (player.getErrorMessage().isNotEmpty())
            fail (player.getErrorMessage());
        setParameters (player, settings);
        return player;
    };

    b.start();
    auto& arp = b.sampler (FactoryInstruments::pluckedStrings, "Arpeggio", -10.0f, 0.0f, pluckVoice);
    phrasePlayer (arp, arpeggioFile, {});
    b.audioInsert (arp, "Dudir Adiru", {{"dryWetMix", 25.0f}});
    hall (b, 0.7f);
    b.send (arp, 1, -12.0f);
    b.save ({"Phrases", "Harp Arpeggio", "Arpeggio;Phrase;Transpose", "Hold a key: the phrase player arpeggiates C major over two octaves, moved to the key you hold."});

    b.start();
    auto& tineArp = b.sampler (FactoryInstruments::tinePiano, "Tine Arpeggio", -10.0f, 0.0f, tineVoice);
    phrasePlayer (tineArp, arpeggioFile, {{"speedMultiplier", 200.0f}, {"velocityScale", 80.0f}});
    auto& held = b.sampler (FactoryInstruments::warmPad, "Pad", -14.0f, 0.0f, padVoice);
    hall (b);
    b.send (tineArp, 1, -10.0f);
    b.send (held, 1, -10.0f);
    b.save ({"Phrases", "Double-Time Tines over Pad", "Arpeggio;Layered;Ambient", "The arpeggio at double speed on the tine piano, with the held chord on a pad."});

    b.start();
    auto& bassLayer = b.sampler (FactoryInstruments::roundBass, "Bass Riff", -7.0f, 0.0f, bassVoice);
    phrasePlayer (bassLayer, bassLineFile, {{"keyNote", 36.0f}});
    b.save ({"Phrases", "Octave Groove Bass", "Bass Line;Phrase;Funk", "A one-bar bass riff that follows the key you hold (its key note is C1)."});

    b.start();
    auto& beat = b.sampler (FactoryInstruments::studioKit, "Beat", -6.0f, 0.0f, drumVoice);
    // Drums must not be transposed: any key starts the beat as written.
    phrasePlayer (beat, grooveFile, {{"keyTranspose", 0.0f}});
    masterGlue (b, -14.0f);
    b.save ({"Phrases", "Straight Beat", "Groove;Drums;Phrase", "Hold any key for a straight rock beat on the studio kit.", drumZonesFile});
}
} // namespace

bool writeSupportFiles (const juce::File& libraryFolder, juce::String& error)
{
    juce::String zones ("# The studio kit's drums on the general MIDI keys\nmiddle 3\n");
    const char* const colours[] = {"c0392b", "e67e22", "f1c40f", "27ae60", "16a085", "2980b9", "3498db", "8e44ad", "d35400", "7f8c8d"};
    int i = 0;
    for (const auto& drum : FactoryInstruments::drumKeys())
        zones << drum.key << " " << drum.key << " " << colours[i++] << " " << drum.name << "\n";

    const auto zoneFile = libraryFolder.getChildFile ("Key Zones").getChildFile (drumZonesFile);
    zoneFile.getParentDirectory().createDirectory();

    const auto midi = midiFilesFolder (libraryFolder);
    if (! zoneFile.replaceWithText (zones, false, false, "\n")
        || ! writePhrase (midi.getChildFile (arpeggioFile), arpeggio(), 8.0)
        || ! writePhrase (midi.getChildFile (bassLineFile), bassLine(), 4.0)
        || ! writePhrase (midi.getChildFile (grooveFile), groove(), 4.0))
    {
        error = "cannot write the key zones or the MIDI phrases in " + libraryFolder.getFullPathName();
        return false;
    }

    return true;
}

bool writeAll (PlexaProcessor& processor, const juce::File& libraryFolder, juce::String& error)
{
    Builder builder (processor, libraryFolder);

    try
    {
        pianos (builder);
        keys (builder);
        basses (builder);
        pads (builder);
        padsWithLayers (builder);
        plucks (builder);
        drums (builder);
        splits (builder);
        phrases (builder, libraryFolder);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }

    builder.start();
    return true;
}
} // namespace FactoryPatches
