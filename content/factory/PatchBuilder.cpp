/*
 * Drives a live PlexaProcessor to put together one patch at a time and write it to a file. start()
 * empties the engine; the layer methods create a built-in plug-in, set it up and hand it to a
 * layer; macro() links a knob to parameters of layers that already exist; save() fills in the
 * metadata and writes the state. The layers and inserts returned by reference belong to the
 * engine, so the references end with the patch. Steps that go wrong throw Failure through fail(),
 * which leaves it to the caller to stop.
 */
#include "PatchBuilder.h"

#include "FactoryCurves.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "core/ParameterAddressing.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerKinds.h"
#include "engine/processor/PlexaProcessor.h"

namespace
{
[[noreturn]] void fail (const juce::String& why)
{
    throw PatchBuilder::Failure (why.toStdString());
}

float gainOf (float decibels)
{
    // -6 dB gives about 0.5 and -14 dB about 0.2; JUCE returns 0 at -100 dB and below.
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

PatchBuilder::PatchBuilder (PlexaProcessor& p, const juce::File& library, juce::String libraryNameToUse, juce::String authorToUse)
    : libraryFolder (library)
    , processor (p)
    , libraryName (std::move (libraryNameToUse))
    , author (std::move (authorToUse))
{
}

void PatchBuilder::start()
{
    processor.getMacroKnobs().resetMacros();
    processor.getPatchState().initPatch (false);
    processor.getPatchState().clearLoadErrors();
    // The load errors are cleared above so that save() sees only those of the new patch. Deleting
    // the layer at index 0 makes the first layer a recipe adds number 1, the number its macro
    // paths use.
    processor.getLayerCommands().deleteInstrumentLayer (0);
}

InstrumentProcessor& PatchBuilder::instrumentLayer (std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& title, float levelDb, float pan)
{
    // The description is taken before the move, since plugin is empty afterwards.
    const auto description = plugin->getPluginDescription();
    // The library gain is added in decibels, before the conversion to a factor. Pan goes from
    // -1..1 to 0..1: -0.35 becomes 0.325.
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (plugin), &description, true, gainOf (levelDb + FactoryCurves::libraryGainDb), (pan + 1.0f) * 0.5f);

    if (layer == nullptr)
        fail ("no layer for " + title);

    layer->setTitle (title);
    processor.getLayers().activate (*layer);
    return *layer;
}

InstrumentProcessor& PatchBuilder::sampler (const juce::String& bank, const juce::String& name, const juce::String& title, float levelDb, float pan, Settings settings)
{
    auto plugin = builtin (VeskSamplerProcessor::info.name);
    auto& sampler = dynamic_cast<VeskSamplerProcessor&> (*plugin);
    const auto bankFolder = libraryFolder.getChildFile ("Samples").getChildFile (bank);

    // The order matters: the load is started, then waited for, and lastError is read only once it
    // has finished. The first condition to fail skips the rest.
    if (! sampler.loadSampleSet (bankFolder.getFullPathName(), libraryName, name) || ! sampler.waitForSampleSetLoad() || sampler.lastError.isNotEmpty())
        fail ("the sample set " + name + " did not load: " + sampler.lastError);

    setParameters (sampler, settings);
    return instrumentLayer (std::move (plugin), title, levelDb, pan);
}

InstrumentProcessor& PatchBuilder::soundFont (const juce::String& path, const juce::String& title, float levelDb, float pan)
{
    const auto file = libraryFolder.getChildFile (path);

    if (! file.existsAsFile())
        fail ("no SoundFont " + file.getFullPathName());

    auto plugin = builtin (SoundFontPlayer::info.name);
    auto& player = dynamic_cast<SoundFontPlayer&> (*plugin);
    // Inside the data folder, so the patch names it from there.
    player.openFile (file.getFullPathName());

    // A sound can be there and still carry errors, so both are checked: a SoundFont that loaded
    // only in part fails the build too.
    if (! player.waitForLoad (60000) || player.getSound() == nullptr || player.getSound()->getErrors().size() > 0)
        fail ("the SoundFont " + path + " did not load");

    return instrumentLayer (std::move (plugin), title, levelDb, pan);
}

InstrumentProcessor& PatchBuilder::sine (const juce::String& title, float levelDb, float pan)
{
    return instrumentLayer (builtin (SineWaveSynth::info.name), title, levelDb, pan);
}

AudioFxProcessor& PatchBuilder::aux (const juce::String& effect, const juce::String& title, Settings settings)
{
    // Unity gain and centre pan, without the library gain that instrument layers get. The first
    // AUX made in a patch is the one send() reaches as number 1.
    auto* layer = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);

    if (layer == nullptr || layer->isMasterLayer())
        fail ("no AUX layer for " + title);

    layer->setTitle (title);
    processor.getLayers().activate (*layer);
    audioInsert (*layer, effect, settings);
    return *layer;
}

void PatchBuilder::masterEffect (const juce::String& effect, Settings settings)
{
    audioInsert (*processor.getLayers().getMasterLayer(), effect, settings);
}

juce::AudioProcessor& PatchBuilder::audioInsert (LayerProcessor& layer, const juce::String& effect, Settings settings)
{
    return insert (layer, false, effect, settings);
}

juce::AudioProcessor& PatchBuilder::midiInsert (LayerProcessor& layer, const juce::String& effect, Settings settings)
{
    return insert (layer, true, effect, settings);
}

void PatchBuilder::send (LayerProcessor& layer, int auxNumber, float decibels)
{
    layer.setSendGain (auxNumber, gainOf (decibels));
}

void PatchBuilder::keys (LayerProcessor& layer, int lo, int loFade, int hiFade, int hi, float curvature)
{
    // Both fades share one curvature. Where lo equals loFade, or hiFade equals hi, that side has
    // no fade.
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                              {
                                  s.lokey = lo;
                                  s.loFadeKey = loFade;
                                  s.hiFadeKey = hiFade;
                                  s.hikey = hi;
                                  s.loFadeCurvature = s.hiFadeCurvature = curvature; });
}

void PatchBuilder::keyOffset (LayerProcessor& layer, int semitones)
{
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                              { s.keyOffset = semitones; });
}

void PatchBuilder::velocityCurve (LayerProcessor& layer, const std::vector<CurveSegment>& curve)
{
    layer.velocityCurve.curve.setSegments (curve);
    // The line above changes the curve object directly, past changeMidiSettings, so the layer's
    // settings are set again, unchanged, once the new curve is in place.
    layer.setMidiSettings (layer.getMidiSettings());
}

void PatchBuilder::macro (int index, const juce::String& name, float value, const std::vector<Link>& links)
{
    auto& knobs = processor.getMacroKnobs();
    auto* macro = knobs.getMacro (index);

    if (macro == nullptr)
        fail ("no macro " + juce::String (index + 1));

    knobs.setMacroName (index, name);

    for (const auto& link : links)
    {
        // pathByName looks the plug-in up at once, so the layer and insert that a link names have
        // to exist before macro() is called.
        auto* added = macro->links.add (std::make_unique<MacroLink> (nullptr, pathByName (link.path)));
        if (! link.curve.empty())
            added->curve.setSegments (link.curve);
    }

    knobs.refreshLinkTargets();
    const auto before = macro->links.size();
    // Links without a target are dropped and the count compared: a shorter list means that a path
    // matched nothing, and the build stops instead of saving a knob that leaves part of its work
    // undone.
    knobs.removeUnresolvableLinks();

    if (macro->links.size() != before)
        fail (name + ": a link names no parameter");

    knobs.resolveLinkTargets();
    // The value comes last, when the links have their targets.
    knobs.setMacroHostValue (index, value);
}

juce::File PatchBuilder::save (const Metadata& meta)
{
    auto& metadata = processor.getPatchState().getMetadata();
    metadata.name = meta.name;
    metadata.library = libraryName;
    metadata.category = meta.category;
    metadata.tags = meta.tags;
    metadata.genre = meta.genre;
    metadata.author = author;
    metadata.comment = meta.comment;
    metadata.keyZonesFilePath = meta.keyZones;

    const auto& errors = processor.getPatchState().getLoadErrors();
    // Errors gathered since start() stop the save before a folder or file is made.
    if (! errors.isEmpty())
        fail (meta.name + ": " + errors.joinIntoString ("; "));

    // The category doubles as the folder: "Felt Piano" in "Piano" becomes Patches/Piano/Felt
    // Piano.plexa.
    const auto file = libraryFolder.getChildFile ("Patches").getChildFile (meta.category).getChildFile (meta.name + ".plexa");
    file.getParentDirectory().createDirectory();

    if (! processor.getPatchFiles().savePatchStateToFile (file))
        fail ("cannot write " + file.getFullPathName());

    return file;
}

void PatchBuilder::saveLayerPreset (const LayerProcessor& layer, const juce::String& kindFolder, const juce::String& name)
{
    const auto file = libraryFolder.getChildFile ("Presets/Layer Presets").getChildFile (kindFolder).getChildFile (name + ".xml");
    file.getParentDirectory().createDirectory();
    auto xml = layer.createXml();

    if (xml == nullptr || ! processor.getPatchFiles().saveLayerPresetFile (*xml, file))
        fail ("cannot write the layer preset " + name);
}

void PatchBuilder::setParameters (juce::AudioProcessor& plugin, Settings settings)
{
    for (const auto& [id, value] : settings)
    {
        juce::RangedAudioParameter* found = nullptr;

        // An ID match wins over a name match: a name counts only while nothing has been found, and
        // a later parameter with the right ID still replaces it.
        for (auto* parameter : plugin.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id || (found == nullptr && ranged->getName (100) == id))
                    found = ranged;

        if (found == nullptr)
            fail (plugin.getName() + " has no parameter " + id);

        // The value is in the parameter's own units. JUCE snaps it to the legal range before
        // scaling it to 0..1, so one that is out of range is clamped without an error.
        found->setValueNotifyingHost (found->convertTo0to1 (value));
    }
}

void PatchBuilder::editState (juce::AudioProcessor& plugin, const std::function<void (juce::XmlElement&)>& edit)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto xml = parseBinaryPatchXml (state.getData(), state.getSize());

    if (xml == nullptr)
        fail (plugin.getName() + " has no XML state");

    edit (*xml);
    juce::MemoryBlock edited;
    writeBinaryXml (*xml, edited);
    // The whole state goes back in, not just the changes, so attributes that edit leaves alone
    // return with the values they had.
    plugin.setStateInformation (edited.getData(), (int) edited.getSize());
}

// The plug-in a path's words before its last name: "inst" n "plugin",
// "inst" n "effect" k, "aux" n "effect" k or "master" "effect" k.
juce::AudioProcessor* PatchBuilder::pluginOf (const juce::StringArray& words) const
{
    const auto& layers = processor.getLayers();
    // Path numbers start at 1 and indices at 0, so inst/1 is index 0.
    const auto number = [&] (int i)
    { return words[i].getIntValue() - 1; };

    if (words.size() == 4 && words[0] == "inst" && words[2] == "plugin")
        if (auto* layer = layers.getInstrumentLayers()[number (1)])
            return layer->getMainPlugin();

    if (words.size() == 5 && words[0] == "inst" && words[2] == "effect")
        if (auto* layer = layers.getInstrumentLayers()[number (1)])
            return layer->getInsertPlugin (false, number (3));

    // The extra 1 is there because AUX 1 stands at index 1 of the audio layers: aux/1 gives 0 + 1.
    if (words.size() == 5 && words[0] == "aux" && words[2] == "effect")
        if (auto* layer = layers.getAudioFxLayers()[number (1) + 1])
            return layer->getInsertPlugin (false, number (3));

    if (words.size() == 4 && words[0] == "master" && words[1] == "effect")
        if (auto* layer = layers.getMasterLayer())
            return layer->getInsertPlugin (false, number (2));

    // Paths such as inst/1/auxSend/1 or aux/1/mixLevel name no plug-in and end here; pathByName
    // then hands them on as they are.
    return nullptr;
}

// Links name plug-in parameters by their IDs here; a path names them as the
// link editor does (by name, or by number where names repeat).
juce::String PatchBuilder::pathByName (const juce::String& path) const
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

std::unique_ptr<juce::AudioPluginInstance> PatchBuilder::builtin (const juce::String& name)
{
    juce::String why;
    auto plugin = processor.getRoot().getBuiltinFormat().createInstanceByName (name, why);
    if (plugin == nullptr)
        fail ("no built-in " + name + ": " + why);
    return plugin;
}

juce::AudioProcessor& PatchBuilder::insert (LayerProcessor& layer, bool isMidi, const juce::String& name, Settings settings)
{
    auto plugin = builtin (name);
    auto* raw = plugin.get();
    // The settings go in before the plug-in joins the layer. raw is kept because the move below
    // empties plugin, while the object lives on in the layer.
    setParameters (*raw, settings);
    const auto description = plugin->getPluginDescription();

    if (! layer.addInsert (isMidi, std::move (plugin), &description, true))
        fail ("the layer takes no " + name);

    return *raw;
}
