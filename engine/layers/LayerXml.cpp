// The layers' elements: "Layer" (instrument layers), "MidiLane" (MIDI
// layers) and "AudioFxLane" (the master and AUX layers), with the state of
// every plug-in. These elements are the patch's children and the content of
// layer presets; PatchLayerLoading.cpp reads them back.
//
// Message thread. The attributes, their order and their forms are the
// elements' schemas (PatchSchema).
#include "engine/layers/LayerKinds.h"

#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"
#include "engine/patch/PatchSchema.h"

namespace
{
static_assert (PatchSchema::numAuxSends == LayerProcessor::numSends - 1);

// The key, velocity and MIDI settings both kinds of MIDI-handling layer
// write; each element's schema puts them in its order. The key range, fades,
// velocities, channels and MIDI output come back through readFilterSettings.
void setKeyAndMidiSettings (PatchSchema::Values& values, const LayerProcessor& layer)
{
    values.set ("lokey", layer.lokey.load());
    values.set ("hikey", layer.hikey.load());
    values.set ("loFadeKey", layer.loFadeKey.load());
    values.set ("hiFadeKey", layer.hiFadeKey.load());
    values.set ("loFadeCurvature", (double) layer.loFadeCurvature);
    values.set ("hiFadeCurvature", (double) layer.hiFadeCurvature);
    values.set ("lovel", layer.lovel.load());
    values.set ("hivel", layer.hivel.load());
    values.set ("keyOffset", layer.keyOffset.load());
    values.set ("midiChannel", layer.midiChannel.load());
    values.set ("midiConvChannel", layer.midiConvChannel.load());
    values.set ("midiSourceIndex", layer.midiSourceIndex.load());
    values.set ("latchEnabled", layer.latchEnabled.load());
    values.set ("midiDisabled", layer.midiDisabled.load());
    values.set ("outputMidi", layer.outputMidi);
}

void setTitleAndColour (PatchSchema::Values& values, const char* titleName, const juce::String& title, juce::uint32 colour)
{
    values.set (titleName, title);
    values.set ("colour", LayerXml::colourToText (colour));
}

void setLevels (PatchSchema::Values& values, const LayerProcessor& layer)
{
    values.set ("mixLevel", (double) layer.getMixGain());
    values.set ("panPos", (double) layer.getPanPosition());
    values.set ("muteState", layer.muteState.load());
}
} // namespace

//==============================================================================
void LayerProcessor::readFilterSettings (const PatchSchema::Values& values)
{
    setKeyRange (values.getInt ("lokey"), values.getInt ("hikey"));

    // The fades only when the element has them, inside the key range.
    if (values.isGiven ("loFadeKey"))
    {
        loFadeKey.store (juce::jmax (values.getInt ("loFadeKey"), lokey.load()));
        loFadeCurvature = values.getReal ("loFadeCurvature");
        hiFadeKey.store (juce::jmin (values.getInt ("hiFadeKey"), hikey.load()));
        hiFadeCurvature = values.getReal ("hiFadeCurvature");
        updateKeyFadeTable();
    }

    lovel.store (values.getInt ("lovel"));
    hivel.store (values.getInt ("hivel"));
    midiChannel.store (values.getInt ("midiChannel"));
    midiConvChannel.store (values.getInt ("midiConvChannel"));
    outputMidi = values.getBool (LayerXml::outputMidiAttribute);
}

void LayerProcessor::writePluginXml (juce::XmlElement& element, PatchSchema::Values& values, juce::AudioProcessor& plugin, const LayerPluginInfo* info)
{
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
        values.set (LayerXml::stateAttribute, info->standInSavedState);
        values.set (LayerXml::programAttribute, info->standInSavedProgram);
        return;
    }

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    values.set (LayerXml::stateAttribute, encodeStateText (state));
    values.set (LayerXml::programAttribute, plugin.getCurrentProgram());
}

std::unique_ptr<juce::XmlElement> LayerProcessor::createInsertsXml (bool isMidi) const
{
    auto inserts = std::make_unique<juce::XmlElement> (isMidi ? LayerXml::midiInsertsTag : LayerXml::audioInsertsTag);
    const auto& plugins = isMidi ? midiInsertPlugins : audioInsertPlugins;
    const auto& infos = isMidi ? midiInsertInfos : audioInsertInfos;

    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* insert = inserts->createNewChildElement (LayerXml::insertTag);
        PatchSchema::Values values (PatchSchema::insert());
        writePluginXml (*insert, values, *plugins.getUnchecked (i), infos[i]);
        values.set ("isBypassed", isInsertBypassed (isMidi, i));

        if (! isMidi)
            values.set ("allowMidiIn", getInsertAllowMidiIn (i));

        PatchSchema::write (values, *insert);
    }

    return inserts;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> InstrumentProcessor::createXml() const
{
    PatchSchema::Values values (PatchSchema::instrumentLayer());
    setTitleAndColour (values, "layerTitle", title, colour);
    setLevels (values, *this);
    setKeyAndMidiSettings (values, *this);
    values.set ("directSendLevel", (double) getSendGain (0));

    for (int k = 1; k < numSends; ++k)
        values.set ("fxSendLevel" + juce::String (k), (double) getSendGain (k));

    // The loaders read the routing although the layer's own attributes do
    // not include it; written only when it is not what a load would give
    // anyway, so a re-save keeps it.
    values.set (LayerXml::outputBusAttribute, outputBusIndex.load());
    values.set (LayerXml::inputBusAttribute, inputBusIndex);

    auto element = std::make_unique<juce::XmlElement> (LayerXml::instrumentLayerTag);
    PatchSchema::write (values, *element);

    if (mainPlugin != nullptr)
    {
        auto* instrument = element->createNewChildElement (LayerXml::instrumentTag);
        PatchSchema::Values pluginValues (PatchSchema::instrument());
        writePluginXml (*instrument, pluginValues, *mainPlugin, mainPluginInfo.get());
        PatchSchema::write (pluginValues, *instrument);
    }

    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    element->addChildElement (createInsertsXml (false).release());
    return element;
}

std::unique_ptr<juce::XmlElement> MidiFxProcessor::createXml() const
{
    PatchSchema::Values values (PatchSchema::midiLayer());
    setTitleAndColour (values, "title", title, colour);
    setKeyAndMidiSettings (values, *this);

    auto element = std::make_unique<juce::XmlElement> (LayerXml::midiLayerTag);
    PatchSchema::write (values, *element);
    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    return element;
}

std::unique_ptr<juce::XmlElement> AudioFxProcessor::createXml() const
{
    PatchSchema::Values values (PatchSchema::audioLayer());
    setTitleAndColour (values, "title", title, colour);
    setLevels (values, *this);

    // The master layer plays into output pair 0, an AUX layer into the
    // master layer, unless routed elsewhere; written only when routed.
    if (outputBusIndex.load() != (isMasterLayer() ? 0 : -1))
        values.set (LayerXml::outputBusAttribute, outputBusIndex.load());

    auto element = std::make_unique<juce::XmlElement> (LayerXml::audioLayerTag);
    PatchSchema::write (values, *element);
    element->addChildElement (createInsertsXml (false).release());
    return element;
}
