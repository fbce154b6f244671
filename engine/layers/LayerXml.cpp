// The layers' elements: "Layer" (instrument layers), "MidiLane" (MIDI
// layers) and "AudioFxLane" (the master and AUX layers), with the state of
// every plug-in. These elements are the patch's children and the content of
// layer presets; PatchLayerLoading.cpp reads them back.
//
// Message thread. The attributes, their order and their forms are the
// elements' schemas (PatchSchema).
#include "engine/layers/LayerKinds.h"

#include "core/PatchSchema.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"

namespace
{
// Send 0 is saved as directSendLevel and sends 1 to numSends - 1 as fxSendLevel, so the schema's
// array has one entry fewer than the layer has sends. If the two counts drifted apart, the loop in
// InstrumentProcessor::createXml would run past the array or leave entries unset.
static_assert (PatchSchema::numAuxSends == LayerProcessor::numSends - 1);

// The key, velocity and MIDI settings both kinds of MIDI-handling layer
// write; each element's schema puts them in its order. They come back
// through readMidiSettings.
template <typename Schema>
void setKeyAndMidiSettings (PatchSchema::Values<Schema>& values, const Schema& schema, const LayerProcessor& layer)
{
    const auto& s = layer.getMidiSettings();
    values.set (schema.keys.lokey, s.lokey);
    values.set (schema.keys.hikey, s.hikey);
    values.set (schema.keys.loFadeKey, s.loFadeKey);
    values.set (schema.keys.hiFadeKey, s.hiFadeKey);
    values.set (schema.keys.loFadeCurvature, (double) s.loFadeCurvature);
    values.set (schema.keys.hiFadeCurvature, (double) s.hiFadeCurvature);
    values.set (schema.lovel, s.lovel);
    values.set (schema.hivel, s.hivel);
    values.set (schema.keyOffset, s.keyOffset);
    values.set (schema.midiChannel, s.midiChannel);
    values.set (schema.midiConvChannel, s.midiConvChannel);
    values.set (schema.midiSourceIndex, s.midiSourceIndex);
    values.set (schema.latchEnabled, s.latchEnabled);
    values.set (schema.midiDisabled, s.midiDisabled);
    values.set (schema.outputMidi, layer.outputMidi);
}

// For the layers that make sound, instrument and audio; a MIDI layer's element gets no levels.
template <typename Schema>
void setLevels (PatchSchema::Values<Schema>& values, const Schema& schema, const LayerProcessor& layer)
{
    values.set (schema.mixLevel, (double) layer.getMixGain());
    values.set (schema.panPos, (double) layer.getPanPosition());
    values.set (schema.muteState, layer.muteState.load());
}

// A plug-in's description as the first child of element, with its state and
// program into values.
template <typename Schema>
void writePluginXml (juce::XmlElement& element, PatchSchema::Values<Schema>& values, juce::AudioProcessor& plugin, const LayerPluginInfo* info)
{
    // This fills values but does not write them: the caller adds its own attributes first and then
    // calls PatchSchema::write on the same element.
    const auto& schema = values.getSchema();
    juce::PluginDescription description;

    if (info != nullptr)
        description = info->description;
    else if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin))
        description = instance->getPluginDescription();
    else
        description.name = description.descriptiveName = plugin.getName();

    element.prependChildElement (description.createXml().release());

    if (info != nullptr && info->isStandIn)
    {
        values.set (schema.stateInformation, info->standInSavedState);
        values.set (schema.currentProgram, info->standInSavedProgram);
        return;
    }

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    values.set (schema.stateInformation, encodeStateText (state));
    values.set (schema.currentProgram, plugin.getCurrentProgram());
}
} // namespace

//==============================================================================
template <typename Schema>
void LayerProcessor::readMidiSettings (const PatchSchema::Values<Schema>& values, bool wholeSettings, int midiSourceOffset, MidiSettings& s)
{
    // Fields not read here keep what the caller had in s. Without wholeSettings, a MIDI layer
    // takes over only midiDisabled, and an instrument layer keyOffset as well.
    const auto& schema = values.getSchema();
    constexpr auto isInstrumentLayer = std::is_same_v<Schema, PatchSchema::InstrumentLayer>;
    s.midiDisabled = values.get (schema.midiDisabled);

    if (isInstrumentLayer || wholeSettings)
        s.keyOffset = values.get (schema.keyOffset);

    if (! wholeSettings)
        return;

    const auto source = values.get (schema.midiSourceIndex);
    // The offset moves a source past MIDI layers that come before the loaded ones: with an offset
    // of 2, saved source 0 becomes 2. A negative source stands for the processor's own MIDI, not a
    // layer, and must stay as it is.
    s.midiSourceIndex = source >= 0 ? source + midiSourceOffset : source;
    s.latchEnabled = values.get (schema.latchEnabled);

    const auto& keys = schema.keys;
    // Each fade key starts on its end of the range, which means no fade, so an element without
    // fades does not keep fade keys from the earlier settings.
    s.lokey = s.loFadeKey = values.get (keys.lokey);
    s.hikey = s.hiFadeKey = values.get (keys.hikey);

    // The fades only when the element has them, inside the key range.
    if (values.isGiven (keys.loFadeKey))
    {
        // With keys 36 to 84, a saved loFadeKey of 30 becomes 36 and a hiFadeKey of 90 becomes 84.
        // The presence of loFadeKey alone decides whether all four fade values are read.
        s.loFadeKey = juce::jmax (values.get (keys.loFadeKey), s.lokey);
        s.loFadeCurvature = (float) values.get (keys.loFadeCurvature);
        s.hiFadeKey = juce::jmin (values.get (keys.hiFadeKey), s.hikey);
        s.hiFadeCurvature = (float) values.get (keys.hiFadeCurvature);
    }

    s.lovel = values.get (schema.lovel);
    s.hivel = values.get (schema.hivel);
    s.midiChannel = values.get (schema.midiChannel);
    s.midiConvChannel = values.get (schema.midiConvChannel);
}

// The template's body is in this file only, so callers elsewhere link against these two
// instantiations. Another schema type needs its own line here.
template void LayerProcessor::readMidiSettings (const PatchSchema::Values<PatchSchema::InstrumentLayer>&, bool, int, MidiSettings&);
template void LayerProcessor::readMidiSettings (const PatchSchema::Values<PatchSchema::MidiLayer>&, bool, int, MidiSettings&);

// The result is never null: a layer without inserts gives an empty element. Children stand in the
// order of the plug-in list, and plugins, infos and the bypass flags are all read by the same
// index.
std::unique_ptr<juce::XmlElement> LayerProcessor::createInsertsXml (bool isMidi) const
{
    const auto& schema = PatchSchema::insert();
    auto inserts = std::make_unique<juce::XmlElement> (isMidi ? LayerXml::midiInsertsTag : LayerXml::audioInsertsTag);
    const auto& plugins = isMidi ? midiInsertPlugins : audioInsertPlugins;
    const auto& infos = isMidi ? midiInsertInfos : audioInsertInfos;

    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* insert = inserts->createNewChildElement (schema.tag);
        PatchSchema::Values values (schema);
        writePluginXml (*insert, values, *plugins.getUnchecked (i), infos[i]);
        values.set (schema.isBypassed, isInsertBypassed (isMidi, i));

        if (! isMidi)
            values.set (schema.allowMidiIn, getInsertAllowMidiIn (i));

        // Written last, since writePluginXml and the flags above all collect into the same values.
        PatchSchema::write (values, *insert);
    }

    return inserts;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> InstrumentProcessor::createXml() const
{
    const auto& schema = PatchSchema::instrumentLayer();
    PatchSchema::Values values (schema);
    values.set (schema.layerTitle, title);
    values.set (schema.colour, LayerXml::colourToText (colour));
    setLevels (values, schema, *this);
    setKeyAndMidiSettings (values, schema, *this);
    values.set (schema.directSendLevel, (double) getSendGain (0));

    // Send 1, which feeds AUX 1, goes to fxSendLevel[0], send 2 to fxSendLevel[1], and so on.
    for (int k = 1; k < numSends; ++k)
        values.set (schema.fxSendLevel[k - 1], (double) getSendGain (k));

    // The loaders read the routing although the layer's own attributes do
    // not include it; written only when it is not what a load would give
    // anyway, so a re-save keeps it.
    values.set (schema.outputBusIndex, outputBusIndex.load());
    values.set (schema.inputBusIndex, inputBusIndex);

    auto element = std::make_unique<juce::XmlElement> (schema.tag);
    PatchSchema::write (values, *element);

    // A layer without a main plug-in gets no instrument element, but its curve and inserts are
    // still written.
    if (mainPlugin != nullptr)
    {
        const auto& instrumentSchema = PatchSchema::instrument();
        auto* instrument = element->createNewChildElement (instrumentSchema.tag);
        PatchSchema::Values pluginValues (instrumentSchema);
        writePluginXml (*instrument, pluginValues, *mainPlugin, mainPluginInfo.get());
        PatchSchema::write (pluginValues, *instrument);
    }

    // addChildElement takes ownership of the raw pointer, hence release here and below.
    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    element->addChildElement (createInsertsXml (false).release());
    return element;
}

std::unique_ptr<juce::XmlElement> MidiFxProcessor::createXml() const
{
    // The key and MIDI settings are the same set as an instrument layer's, but there are no
    // levels, sends or audio inserts to save.
    const auto& schema = PatchSchema::midiLayer();
    PatchSchema::Values values (schema);
    values.set (schema.title, title);
    values.set (schema.colour, LayerXml::colourToText (colour));
    setKeyAndMidiSettings (values, schema, *this);

    auto element = std::make_unique<juce::XmlElement> (schema.tag);
    PatchSchema::write (values, *element);
    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    return element;
}

std::unique_ptr<juce::XmlElement> AudioFxProcessor::createXml() const
{
    // Master and AUX layers share this element, and the routing default depends on which one it
    // is: output pair 0 is left unset for the master but set for an AUX layer, whose default is
    // -1.
    const auto& schema = PatchSchema::audioLayer();
    PatchSchema::Values values (schema);
    values.set (schema.title, title);
    values.set (schema.colour, LayerXml::colourToText (colour));
    setLevels (values, schema, *this);

    // The master layer plays into output pair 0, an AUX layer into the
    // master layer, unless routed elsewhere; written only when routed.
    if (outputBusIndex.load() != (isMasterLayer() ? 0 : -1))
        values.set (schema.outputBusIndex, outputBusIndex.load());

    auto element = std::make_unique<juce::XmlElement> (schema.tag);
    PatchSchema::write (values, *element);
    element->addChildElement (createInsertsXml (false).release());
    return element;
}
