// The layers' elements: "Layer" (instrument layers), "MidiLane" (MIDI
// layers) and "AudioFxLane" (the master and AUX layers), with the state of
// every plug-in. These elements are the patch's children and the content of
// layer presets; PatchLayerLoading.cpp reads them back.
//
// Message thread. Attribute order matters to nobody but people reading
// patch files, so it follows the order the loaders read in.
#include "engine/layers/LayerKinds.h"

#include "engine/layers/LayerXml.h"

namespace
{
void setBool (juce::XmlElement& element, const char* name, bool value)
{
    element.setAttribute (name, value ? 1 : 0);
}

void setReal (juce::XmlElement& element, const char* name, float value)
{
    element.setAttribute (name, (double) value);
}

// The key, velocity and MIDI settings both kinds of MIDI-handling layer
// write, in each element's order.
constexpr const char* instrumentLayerOrder[] = { "midiChannel", "midiConvChannel", "midiSourceIndex", "lovel", "hivel", "keyOffset", "lokey",
                                                 "hikey", "loFadeKey", "hiFadeKey", "loFadeCurvature", "hiFadeCurvature", "latchEnabled" };
constexpr const char* midiLaneOrder[] = { "lokey", "hikey", "loFadeKey", "hiFadeKey", "loFadeCurvature", "hiFadeCurvature", "lovel",
                                          "hivel", "keyOffset", "midiChannel", "midiConvChannel", "midiSourceIndex", "latchEnabled", "midiDisabled" };

void writeKeyAndMidiSettings (juce::XmlElement& element, const LayerProcessor& layer, bool midiLaneOrderWanted)
{
    juce::NamedValueSet values;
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
    values.set ("latchEnabled", layer.latchEnabled.load() ? 1 : 0);
    values.set ("midiDisabled", layer.midiDisabled.load() ? 1 : 0);

    auto write = [&] (const char* name)
    {
        const auto& value = values[name];

        if (value.isDouble())
            element.setAttribute (name, (double) value);
        else
            element.setAttribute (name, (int) value);
    };

    if (midiLaneOrderWanted)
        for (auto* name : midiLaneOrder)
            write (name);
    else
        for (auto* name : instrumentLayerOrder)
            write (name);
}
} // namespace

//==============================================================================
void LayerProcessor::writePluginXml (juce::XmlElement& element, juce::AudioProcessor& plugin, const LayerPluginInfo* info)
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
        element.setAttribute (LayerXml::stateAttribute, info->standInSavedState);
        element.setAttribute (LayerXml::programAttribute, info->standInSavedProgram);
        return;
    }

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    element.setAttribute (LayerXml::stateAttribute, state.toBase64Encoding());
    element.setAttribute (LayerXml::programAttribute, plugin.getCurrentProgram());
}

std::unique_ptr<juce::XmlElement> LayerProcessor::createInsertsXml (bool isMidi) const
{
    auto inserts = std::make_unique<juce::XmlElement> (isMidi ? LayerXml::midiInsertsTag : LayerXml::audioInsertsTag);
    const auto& plugins = isMidi ? midiInsertPlugins : audioInsertPlugins;
    const auto& infos = isMidi ? midiInsertInfos : audioInsertInfos;

    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* insert = inserts->createNewChildElement (LayerXml::insertTag);
        writePluginXml (*insert, *plugins.getUnchecked (i), infos[i]);
        setBool (*insert, "isBypassed", isInsertBypassed (isMidi, i));

        if (! isMidi)
            setBool (*insert, "allowMidiIn", getInsertAllowMidiIn (i));
    }

    return inserts;
}

void LayerProcessor::writeOutputBusXml (juce::XmlElement& element, int defaultOutput) const
{
    // The loaders read the routing although the layer's own attributes do
    // not include it; written only when it is not what a load would give
    // anyway, so a re-save keeps it.
    if (outputBusIndex.load() != defaultOutput)
        element.setAttribute (LayerXml::outputBusAttribute, outputBusIndex.load());
}

//==============================================================================
std::unique_ptr<juce::XmlElement> InstrumentProcessor::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (LayerXml::instrumentLayerTag);
    element->setAttribute ("layerTitle", title);
    element->setAttribute ("colour", LayerXml::colourToText (colour));
    setReal (*element, "mixLevel", getMixGain());
    setReal (*element, "panPos", getPanPosition());
    element->setAttribute ("muteState", muteState.load());
    setBool (*element, "midiDisabled", midiDisabled.load());
    writeKeyAndMidiSettings (*element, *this, false);
    setReal (*element, "directSendLevel", getSendGain (0));

    for (int k = 1; k < numSends; ++k)
        setReal (*element, ("fxSendLevel" + juce::String (k)).toRawUTF8(), getSendGain (k));

    writeOutputBusXml (*element, -1);

    if (inputBusIndex != -1)
        element->setAttribute (LayerXml::inputBusAttribute, inputBusIndex);

    if (outputMidi)
        setBool (*element, LayerXml::outputMidiAttribute, true);

    if (mainPlugin != nullptr)
        writePluginXml (*element->createNewChildElement (LayerXml::instrumentTag), *mainPlugin, mainPluginInfo.get());

    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    element->addChildElement (createInsertsXml (false).release());
    return element;
}

std::unique_ptr<juce::XmlElement> MidiFxProcessor::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (LayerXml::midiLayerTag);
    element->setAttribute ("title", title);
    element->setAttribute ("colour", LayerXml::colourToText (colour));
    writeKeyAndMidiSettings (*element, *this, true);

    if (outputMidi)
        setBool (*element, LayerXml::outputMidiAttribute, true);

    element->addChildElement (velocityCurve.curve.createXml (LayerXml::velocityCurveTag).release());
    element->addChildElement (createInsertsXml (true).release());
    return element;
}

std::unique_ptr<juce::XmlElement> AudioFxProcessor::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (LayerXml::audioLayerTag);
    element->setAttribute ("title", title);
    element->setAttribute ("colour", LayerXml::colourToText (colour));
    setReal (*element, "mixLevel", getMixGain());
    setReal (*element, "panPos", getPanPosition());
    element->setAttribute ("muteState", muteState.load());

    // The master layer plays into output pair 0, an AUX layer into the
    // master layer, unless routed elsewhere.
    writeOutputBusXml (*element, isMasterLayer() ? 0 : -1);

    element->addChildElement (createInsertsXml (false).release());
    return element;
}
