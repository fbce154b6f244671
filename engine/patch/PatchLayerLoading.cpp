// PatchState: making layers from their elements ("Layer", "MidiLane",
// "AudioFxLane"; LayerXml.cpp writes them). Each loader creates the layer,
// applies its settings, re-creates every plug-in with its state, and
// collects what went wrong in loadErrors; the layer stays suspended (not
// rendered) until it is complete.
//
// Message thread. Numbers from the file are kept within the ranges the
// layers work in.
#include "engine/patch/PatchState.h"

#include "engine/PlexaProcessor.h"

#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"
#include "hosting/PluginPrograms.h"
#include "hosting/PluginStateCheck.h"

using namespace LayerXml;

namespace
{
// This maker's instruments take their states only once every layer of the
// patch exists; the patch loader restores them at the end.
const juce::String lateStateManufacturer ("Spectrasonics");

// Inserts one lane may hold. Real lanes hold a handful; each insert is a
// plug-in instance, so a hostile patch of thousands would take minutes and
// all memory to load.
constexpr int maxInsertsPerLane = 256;

int readInt (const juce::XmlElement& element, const char* name, int defaultValue, int minimum, int maximum)
{
    return juce::jlimit (minimum, maximum, element.getIntAttribute (name, defaultValue));
}

int readKey (const juce::XmlElement& element, const char* name, int defaultValue)
{
    return readInt (element, name, defaultValue, 0, 127);
}

juce::String manufacturerOf (const juce::AudioProcessor* plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (plugin);
    return instance != nullptr ? instance->getPluginDescription().manufacturerName : juce::String();
}

// A plug-in that could not be made stands in for the saved one: the patch
// keeps the saved state for the next save, and the stand-in gets none of
// it (a state meant for another plug-in is nothing a built-in should read).
void keepSavedStateOfMissingPlugin (LayerPluginInfo& info, const juce::XmlElement& element)
{
    info.isStandIn = true;
    info.standInSavedState = element.getStringAttribute (stateAttribute);
    info.standInSavedProgram = element.getIntAttribute (programAttribute, 0);
}

// A state that cannot be decoded, or that the checks of its plug-in's
// format refuse, is left out (the plug-in keeps its defaults) and said in the
// load errors with the layer and the plug-in; the rest of the patch loads.
// What comes back is safe to hand to the framework's hosting of the plug-in.
juce::MemoryBlock decodeState (const juce::XmlElement& element,
                               const juce::PluginDescription& description,
                               const LayerProcessor& layer,
                               juce::AudioProcessor& plugin,
                               juce::StringArray& loadErrors)
{
    juce::MemoryBlock state;
    juce::String error;
    std::optional<juce::MemoryBlock> safe;

    if (decodeStateText (element.getStringAttribute (stateAttribute), state, error))
        safe = PluginStateCheck::makeSafe (plugin, state, error);

    if (safe.has_value())
        return std::move (*safe);

    loadErrors.add (layer.name + ", " + description.pluginFormatName + "/" + description.name + ": " + error + "; the plug-in keeps its defaults");
    return {};
}

// The fades only when the element has them, inside the key range.
void readFadeKeys (LayerProcessor& layer, const juce::XmlElement& element)
{
    if (! element.hasAttribute ("loFadeKey"))
        return;

    layer.loFadeKey.store (juce::jmax (readKey (element, "loFadeKey", 0), layer.lokey.load()));
    layer.loFadeCurvature = readReal (element, "loFadeCurvature", 0.0);
    layer.hiFadeKey.store (juce::jmin (readKey (element, "hiFadeKey", 0), layer.hikey.load()));
    layer.hiFadeCurvature = readReal (element, "hiFadeCurvature", 0.0);
    layer.updateKeyFadeTable();
}

// Key and velocity ranges, channels and the velocity curve: what both MIDI
// and instrument layers apply when asked to take the element's settings.
void readFilterSettings (LayerProcessor& layer, const juce::XmlElement& element)
{
    layer.setKeyRange (readKey (element, "lokey", 0), readKey (element, "hikey", 127));
    readFadeKeys (layer, element);
    layer.lovel.store (readKey (element, "lovel", 0));
    layer.hivel.store (readKey (element, "hivel", 127));
    layer.midiChannel.store (readInt (element, "midiChannel", 0, 0, 16));
    layer.midiConvChannel.store (readInt (element, "midiConvChannel", 0, 0, 16));
    layer.outputMidi = element.getBoolAttribute (outputMidiAttribute, false);
}

void restoreVelocityCurve (LayerProcessor& layer, const juce::XmlElement& element)
{
    if (auto* curve = element.getChildByName (velocityCurveTag))
        layer.velocityCurve.curve.restoreFromXml (*curve);
}

// Semitones of a key offset: anything further would move every note out of
// the keyboard.
int readKeyOffset (const juce::XmlElement& element)
{
    return readInt (element, "keyOffset", 0, -127, 127);
}

int readMuteState (const juce::XmlElement& element)
{
    return readInt (element, "muteState", LayerProcessor::muteStatePlaying, LayerProcessor::muteStateMuted, LayerProcessor::muteStateSolo);
}
} // namespace

//==============================================================================
juce::uint32 PatchState::readLayerColour (const juce::XmlElement& element, LayerCommands::StandardColour standard) const
{
    const auto text = element.getStringAttribute ("colour");

    if (text.isNotEmpty() && ! processor.userSettings->getForceStandardLayerColours())
        return (juce::uint32) text.getHexValue32();

    return processor.layerCommands.getStandardLayerColour (standard);
}

InstrumentProcessor* PatchState::takeBackDetachedLayer (const juce::PluginDescription& description, float mixGain, float pan)
{
    auto fits = [&] (const InstrumentProcessor& layer)
    {
        auto* info = layer.mainPluginInfo.get();

        if (info == nullptr || info->isStandIn || ! processor.pluginManager->shouldReusePlugin (info->description))
            return false;

        const auto& own = info->description;
        return own.pluginFormatName == description.pluginFormatName
               && own.manufacturerName == description.manufacturerName
               && own.name == description.name;
    };

    return processor.layerStack.takeBackDetached (fits, [mixGain, pan] (InstrumentProcessor& layer) { layer.resetToDefaults (mixGain, pan); });
}

void PatchState::loadInsertsXml (LayerProcessor& layer,
                                 const juce::XmlElement* inserts,
                                 bool isMidi,
                                 const juce::String& failedText,
                                 const juce::String& invalidText,
                                 const juce::String& missingText)
{
    if (inserts == nullptr)
        return;

    const auto channels = LayerPlugins::effectChannels (isMidi);
    const LayerProcessor::ChainLinkHold hold (layer);
    int n = 0;
    int read = 0;

    for (auto* insert : inserts->getChildIterator())
    {
        if (++read > maxInsertsPerLane)
        {
            processor.loadErrors.add (layer.name + ": more than " + juce::String (maxInsertsPerLane) + (isMidi ? " MIDI" : " audio")
                                      + " inserts; the rest were not loaded");
            break;
        }

        auto* pluginXml = insert->getChildByName (pluginTag);

        if (pluginXml == nullptr)
        {
            processor.loadErrors.add (missingText);
            continue;
        }

        juce::PluginDescription description;

        if (! description.loadFromXml (*pluginXml))
        {
            processor.loadErrors.add (invalidText);
            continue;
        }

        auto fromKnownList = false;
        auto plugin = processor.getLayerPlugins().loadPlugin (description, channels, channels, &fromKnownList);
        auto* raw = plugin.get();

        if (plugin == nullptr || ! layer.addInsert (isMidi, std::move (plugin), &description, fromKnownList))
        {
            processor.loadErrors.add (failedText + description.pluginFormatName + "/" + description.name);
            continue;
        }

        if (! fromKnownList)
        {
            keepSavedStateOfMissingPlugin (*(isMidi ? layer.midiInsertInfos : layer.audioInsertInfos).getLast(), *insert);
        }
        else
        {
            const auto state = decodeState (*insert, description, layer, *raw, processor.loadErrors);

            if (! state.isEmpty())
            {
                // As at every restore: path readers first, then the plug-in's
                // own callback lock (the layer is not rendered yet, but the
                // plug-in may be reached by paths).
                const ParameterPathLock::ScopedStructureChange structure;
                const juce::ScopedLock sl (raw->getCallbackLock());
                raw->setStateInformation (state.getData(), (int) state.getSize());
            }

            setCurrentProgramIfValid (*raw, insert->getIntAttribute (programAttribute, 0));
        }

        layer.setInsertBypassed (isMidi, n, insert->getBoolAttribute ("isBypassed", false));

        if (! isMidi)
        {
            const auto allow = raw->acceptsMidi() && insert->getBoolAttribute ("allowMidiIn", true);

            if (allow != layer.getInsertAllowMidiIn (n))
                layer.setInsertAllowMidiIn (n, allow);
        }

        ++n;
    }
}

//==============================================================================
bool PatchState::loadInstrumentLayer (const juce::XmlElement& element, int index, bool applySettings, int midiSourceOffset, int auxOffset)
{
    auto* instrument = element.getChildByName (instrumentTag);
    const auto mixGain = readReal (element, "mixLevel", 1.0);
    const auto pan = readReal (element, "panPos", 0.5);
    auto* pluginXml = instrument != nullptr ? instrument->getChildByName (pluginTag) : nullptr;

    if (pluginXml == nullptr)
    {
        processor.loadErrors.add ("Layer instrument descriptor XML missing");
        return false;
    }

    juce::PluginDescription description;

    if (! description.loadFromXml (*pluginXml))
    {
        processor.loadErrors.add ("Layer instrument descriptor XML invalid");
        return false;
    }

    auto* layer = applySettings ? takeBackDetachedLayer (description, mixGain, pan) : nullptr;
    auto fromKnownList = true;

    if (layer == nullptr)
    {
        auto plugin = processor.getLayerPlugins().loadPlugin (description, 0, 2, &fromKnownList);
        layer = processor.layerCommands.createNewInstrumentLayerWithPlugin (std::move (plugin), &description, fromKnownList, mixGain, pan);

        if (layer == nullptr)
        {
            processor.loadErrors.add ("loadInstrumentLayer: createNewInstrumentLayerWithPlugin failed " + description.pluginFormatName + "/" + description.name);
            return false;
        }
    }

    layer->name = "INST " + juce::String (index + 1);

    if (const auto title = element.getStringAttribute ("layerTitle"); title.isNotEmpty())
        layer->title = title;

    layer->colour = readLayerColour (element, LayerCommands::instStandard);

    layer->midiBank = juce::jmax (0, instrument->getIntAttribute ("midiBank", 0));
    layer->midiProg = juce::jmax (0, instrument->getIntAttribute ("midiProg", 0));
    layer->stateBlob.reset();

    if (! fromKnownList)
    {
        if (layer->mainPluginInfo != nullptr)
            keepSavedStateOfMissingPlugin (*layer->mainPluginInfo, *instrument);

        layer->midiBank = layer->midiProg = 0;
    }
    else if (layer->midiBank == 0 && layer->midiProg == 0)
    {
        if (auto* plugin = layer->getMainPlugin())
            layer->stateBlob = decodeState (*instrument, description, *layer, *plugin, processor.loadErrors);

        layer->pluginStateIsSingleProgram = instrument->getBoolAttribute ("pluginStateIsSingleProgram", false);
    }

    layer->currentProgram = fromKnownList ? instrument->getIntAttribute (programAttribute, 0) : 0;

    if (applySettings)
    {
        readFilterSettings (*layer, element);

        auto source = element.getIntAttribute ("midiSourceIndex", -1);

        if (source >= 0)
            source += midiSourceOffset;

        layer->midiSourceIndex.store (source);
        layer->inputBusIndex = element.getIntAttribute (inputBusAttribute, -1);
        layer->outputBusIndex.store (element.getIntAttribute (outputBusAttribute, -1));
        layer->setLatchMode (source < -1, source < -2);
        layer->setLatchEnabled (element.getBoolAttribute ("latchEnabled", false));

        layer->setSendGain (0, readReal (element, "directSendLevel", 0.0));

        for (int k = 1; k < LayerProcessor::numSends && auxOffset + k < LayerProcessor::numSends; ++k)
            layer->setSendGain (auxOffset + k, readReal (element, ("fxSendLevel" + juce::String (k)).toRawUTF8(), 0.0));
    }

    layer->keyOffset.store (readKeyOffset (element));

    if (manufacturerOf (layer->getMainPlugin()) != lateStateManufacturer)
        layer->restorePluginState();

    layer->muteState.store (readMuteState (element));
    layer->setMidiDisabled (element.getBoolAttribute ("midiDisabled", false));

    if (applySettings)
        restoreVelocityCurve (*layer, element);

    loadInsertsXml (*layer,
                    element.getChildByName (midiInsertsTag),
                    true,
                    "loadInstrumentLayer: failed to load ",
                    "Layer MIDI insert descriptor XML invalid",
                    "Layer MIDI insert descriptor XML missing");
    loadInsertsXml (*layer,
                    element.getChildByName (audioInsertsTag),
                    false,
                    "loadInstrumentLayer: failed to load ",
                    "Layer audio insert descriptor XML invalid",
                    "Layer audio insert descriptor XML missing");

    processor.getLayers().activate (*layer);
    return true;
}

bool PatchState::isLateStatePlugin (const LayerProcessor& layer)
{
    return manufacturerOf (layer.getMainPlugin()) == lateStateManufacturer;
}

bool PatchState::loadMidiLayer (const juce::XmlElement& element, int index, bool applySettings)
{
    auto* layer = processor.layerCommands.createNewMidiLayer();

    if (layer == nullptr)
        return false;

    layer->name = "MIDI " + juce::String (index + 1);

    // Titles of this form were generated, and the layer has its own.
    if (const auto title = element.getStringAttribute ("title"); title.isNotEmpty() && ! title.startsWith ("MIDI Effects layer"))
        layer->title = title;

    layer->colour = readLayerColour (element, LayerCommands::midiStandard);

    if (applySettings)
    {
        readFilterSettings (*layer, element);
        layer->keyOffset.store (readKeyOffset (element));

        const auto source = element.getIntAttribute ("midiSourceIndex", -1);
        layer->midiSourceIndex.store (source);

        if (source < -1)
            layer->latchMode.store (source < -2 ? 1 : 2);
        else
            layer->setLatchMode (false, false);

        layer->setLatchEnabled (element.getBoolAttribute ("latchEnabled", false));
        restoreVelocityCurve (*layer, element);
    }

    layer->setMidiDisabled (element.getBoolAttribute ("midiDisabled", false));

    loadInsertsXml (*layer,
                    element.getChildByName (midiInsertsTag),
                    true,
                    "loadMidiLayer: failed to load ",
                    "MidiLayer MIDI insert descriptor XML invalid",
                    "MidiLayer MIDI insert descriptor XML missing");

    processor.getLayers().activate (*layer);
    return true;
}

bool PatchState::loadAudioLayer (const juce::XmlElement& element, int index)
{
    auto* layer = processor.layerCommands.createNewAudioFxLayer (readReal (element, "mixLevel", 1.0), readReal (element, "panPos", 0.5));

    if (layer == nullptr)
        return false;

    layer->muteState.store (readMuteState (element));

    const auto isMaster = layer->isMasterLayer();
    layer->name = isMaster ? juce::String ("MASTER") : "AUX " + juce::String (index);
    layer->title = element.getStringAttribute ("title");

    // The master layer plays into an output pair; read as feeding itself it
    // would never be heard.
    const auto output = element.getIntAttribute (outputBusAttribute, isMaster ? 0 : -1);
    layer->outputBusIndex.store (isMaster ? juce::jmax (0, output) : output);
    layer->colour = readLayerColour (element, isMaster ? LayerCommands::masterStandard : LayerCommands::auxStandard);

    loadInsertsXml (*layer,
                    element.getChildByName (audioInsertsTag),
                    false,
                    "loadAudioLayer: failed to load ",
                    "AudioFxLayer insert descriptor XML invalid",
                    "AudioFxLayer insert descriptor XML missing");

    processor.getLayers().activate (*layer);
    return true;
}
