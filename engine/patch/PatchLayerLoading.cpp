// PatchState: making layers from their elements ("Layer", "MidiLane",
// "AudioFxLane"; LayerXml.cpp writes them). Each loader creates the layer,
// applies its settings, re-creates every plug-in with its state, and
// collects what went wrong in loadErrors; the layer stays suspended (not
// rendered) until it is complete.
//
// Message thread. Attributes are read through the elements' schemas
// (PatchSchema), which keep numbers within the ranges the layers work in.
#include "engine/patch/PatchState.h"

#include "core/PatchLimits.h"
#include "core/PatchSchema.h"
#include "core/PatchXml.h"
#include "core/UserSettings.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/LayerXml.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginPrograms.h"
#include "hosting/PluginStateCheck.h"

using namespace LayerXml;

namespace
{
// This maker's instruments take their states only once every layer of the
// patch exists; the patch loader restores them at the end.
const juce::String lateStateManufacturer ("Spectrasonics");

// A null plugin, or a processor that is not an AudioPluginInstance, fails the cast and gives an
// empty name. That matches no manufacturer, so callers can pass getMainPlugin() unchecked.
juce::String manufacturerOf (const juce::AudioProcessor* plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (plugin);
    return instance != nullptr ? instance->getPluginDescription().manufacturerName : juce::String();
}

// A plug-in that could not be made stands in for the saved one: the patch
// keeps the saved state for the next save, and the stand-in gets none of
// it (a state meant for another plug-in is nothing a built-in should read).
template <typename Schema>
void keepSavedStateOfMissingPlugin (LayerPluginInfo& info, const PatchSchema::Values<Schema>& plugin)
{
    info.isStandIn = true;
    info.standInSavedState = plugin.get (plugin.getSchema().stateInformation);
    info.standInSavedProgram = plugin.get (plugin.getSchema().currentProgram);
}

// A state that cannot be decoded, or that the checks of its plug-in's
// format refuse, is left out (the plug-in keeps its defaults) and said in the
// load errors with the layer and the plug-in; the rest of the patch loads.
// What comes back is safe to hand to the framework's hosting of the plug-in.
template <typename Schema>
juce::MemoryBlock decodeState (const PatchSchema::Values<Schema>& pluginValues,
                               const juce::PluginDescription& description,
                               const LayerProcessor& layer,
                               juce::AudioProcessor& plugin,
                               juce::StringArray& loadErrors)
{
    juce::MemoryBlock state;
    juce::String error;
    std::optional<juce::MemoryBlock> safe;

    // Two stages share one error text: decoding fills state, then makeSafe checks it against this
    // plug-in. When decoding fails the check is skipped, safe stays without a value, and error
    // holds the reason for the message below.
    if (decodeStateText (pluginValues.get (pluginValues.getSchema().stateInformation), state, error))
        safe = PluginStateCheck::makeSafe (plugin, state, error);

    if (safe.has_value())
        return std::move (*safe);

    // The empty block returned after this looks the same to the caller as an empty saved state, so
    // the entry in loadErrors is the one sign that something was refused.
    loadErrors.add (layer.name + ", " + description.pluginFormatName + "/" + description.name + ": " + error + "; the plug-in keeps its defaults");
    return {};
}

// Without a curve element the layer keeps the curve it has. Both callers ask for this under
// applySettings only.
void restoreVelocityCurve (LayerProcessor& layer, const juce::XmlElement& element)
{
    if (auto* curve = element.getChildByName (velocityCurveTag))
        layer.velocityCurve.curve.restoreFromXml (*curve);
}
} // namespace

//==============================================================================
juce::uint32 PatchState::readLayerColour (const juce::String& storedColour, LayerCommands::StandardColour standard) const
{
    // The colour is stored as hex text: "ff336699" becomes 0xff336699. getHexValue32 returns a
    // signed int, negative for this value, and the cast brings back the same 32 bits as unsigned.
    // An empty text, or the user's setting to force standard colours, leads to the standard colour
    // below.
    if (storedColour.isNotEmpty() && ! services.settings.getForceStandardLayerColours())
        return (juce::uint32) storedColour.getHexValue32();

    return services.commands.getStandardLayerColour (standard);
}

// Looks among the detached layers for one that already runs the wanted instrument, which saves
// loading the plug-in again. Returns null when none fits, and the caller then makes a new layer.
InstrumentProcessor* PatchState::takeBackDetachedLayer (const juce::PluginDescription& description, float mixGain, float pan)
{
    auto fits = [&] (const InstrumentProcessor& layer)
    {
        auto* info = layer.mainPluginInfo.get();

        if (info == nullptr || info->isStandIn || ! services.pluginManager.shouldReusePlugin (info->description))
            return false;

        const auto& own = info->description;
        // Format, manufacturer and name decide. Version and file location are not compared, so a
        // layer still fits when the patch was saved with another version of the plug-in.
        return own.pluginFormatName == description.pluginFormatName
               && own.manufacturerName == description.manufacturerName
               && own.name == description.name;
    };

    // The reset gives the layer the new patch's gain and pan in place of what its former patch
    // left. Both are captured by value.
    return services.layers.takeBackDetached (fits, [mixGain, pan] (InstrumentProcessor& layer)
                                             { layer.resetToDefaults (mixGain, pan); });
}

// Fills one insert chain of a layer, MIDI or audio, from its element. An insert that fails is
// reported and skipped without failing the layer. The chain must be empty on entry, because n
// counts from 0 and is used as the index of the insert just added.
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
    // Lives until the function returns, so one hold spans all inserts added by the loop, also when
    // the loop breaks off at the limit.
    const LayerProcessor::ChainLinkHold hold (layer);
    int n = 0;
    int read = 0;

    for (auto* insert : inserts->getChildIterator())
    {
        // Counts elements read, not inserts made, so broken ones use up the limit too. Were the
        // limit 8, the ninth element would end the loop with one error, however many of the first
        // eight had loaded.
        if (++read > PatchLimits::maxInsertsPerLane)
        {
            loadErrors.add (layer.name + ": more than " + juce::String (PatchLimits::maxInsertsPerLane) + (isMidi ? " MIDI" : " audio")
                            + " inserts; the rest were not loaded");
            break;
        }

        auto* pluginXml = insert->getChildByName (pluginTag);

        if (pluginXml == nullptr)
        {
            loadErrors.add (missingText);
            continue;
        }

        juce::PluginDescription description;

        if (! description.loadFromXml (*pluginXml))
        {
            loadErrors.add (invalidText);
            continue;
        }

        const auto& schema = PatchSchema::insert();
        const auto values = PatchSchema::read (schema, *insert);
        auto fromKnownList = false;
        auto plugin = services.plugins.loadPlugin (description, channels, channels, &fromKnownList);
        // Taken before the move below, which leaves plugin empty. From then on the layer owns the
        // processor and raw is how the rest of the loop reaches it.
        auto* raw = plugin.get();

        if (plugin == nullptr || ! layer.addInsert (isMidi, std::move (plugin), &description, fromKnownList))
        {
            loadErrors.add (failedText + description.pluginFormatName + "/" + description.name);
            continue;
        }

        if (! fromKnownList)
        {
            keepSavedStateOfMissingPlugin (*(isMidi ? layer.midiInsertInfos : layer.audioInsertInfos).getLast(), values);
        }
        else
        {
            const auto state = decodeState (values, description, layer, *raw, loadErrors);

            if (! state.isEmpty())
            {
                // As at every restore: path readers first, then the plug-in's
                // own callback lock (the layer is not rendered yet, but the
                // plug-in may be reached by paths).
                const ParameterPathLock::ScopedStructureChange structure (layer.getPathLock());
                const juce::ScopedLock sl (raw->getCallbackLock());
                raw->setStateInformation (state.getData(), (int) state.getSize());
            }

            // Empty covers a refused state as well as one that was never saved; the saved program
            // is then still tried on a plug-in at its defaults. After a restored state the other
            // helper is used, since the state may have set a program itself.
            if (state.isEmpty())
                setCurrentProgramIfValid (*raw, values.get (schema.currentProgram));
            else
                setCurrentProgramAfterState (*raw, values.get (schema.currentProgram));
        }

        layer.setInsertBypassed (isMidi, n, values.get (schema.isBypassed));

        if (! isMidi)
        {
            const auto allow = raw->acceptsMidi() && values.get (schema.allowMidiIn);

            if (allow != layer.getInsertAllowMidiIn (n))
                layer.setInsertAllowMidiIn (n, allow);
        }

        // Reached only for inserts that were added. If the second of three elements fails, the
        // third gets index 1, its true place in the chain.
        ++n;
    }
}

//==============================================================================
bool PatchState::loadInstrumentLayer (const juce::XmlElement& element, int index, bool applySettings, int midiSourceOffset, int auxOffset)
{
    const auto& schema = PatchSchema::instrumentLayer();
    const auto values = PatchSchema::read (schema, element);
    auto* instrument = element.getChildByName (instrumentTag);
    const auto mixGain = (float) values.get (schema.mixLevel);
    const auto pan = (float) values.get (schema.panPos);
    // A missing instrument element and a missing plug-in element end in the same error. This and
    // the next check return before a layer exists, so nothing has to be undone.
    auto* pluginXml = instrument != nullptr ? instrument->getChildByName (pluginTag) : nullptr;

    if (pluginXml == nullptr)
    {
        loadErrors.add ("Layer instrument descriptor XML missing");
        return false;
    }

    juce::PluginDescription description;

    if (! description.loadFromXml (*pluginXml))
    {
        loadErrors.add ("Layer instrument descriptor XML invalid");
        return false;
    }

    auto* layer = applySettings ? takeBackDetachedLayer (description, mixGain, pan) : nullptr;
    auto fromKnownList = true;

    if (layer == nullptr)
    {
        auto plugin = services.plugins.loadPlugin (description, 0, 2, &fromKnownList);
        layer = services.commands.createNewInstrumentLayerWithPlugin (std::move (plugin), &description, fromKnownList, mixGain, pan);

        if (layer == nullptr)
        {
            loadErrors.add ("loadInstrumentLayer: createNewInstrumentLayerWithPlugin failed " + description.pluginFormatName + "/" + description.name);
            return false;
        }
    }

    // index counts from 0 and the name from 1, so index 0 gives "INST 1".
    layer->name = "INST " + juce::String (index + 1);

    if (const auto title = values.get (schema.layerTitle); title.isNotEmpty())
        layer->title = title;

    layer->colour = readLayerColour (values.get (schema.colour), LayerCommands::instStandard);

    const auto& instrumentSchema = PatchSchema::instrument();
    const auto pluginValues = PatchSchema::read (instrumentSchema, *instrument);
    layer->midiBank = pluginValues.get (instrumentSchema.midiBank);
    layer->midiProg = pluginValues.get (instrumentSchema.midiProg);
    // A reused layer could still hold the blob of its former patch. Some branches below set no new
    // one, and restorePluginState would then work from the old bytes.
    layer->stateBlob.reset();

    if (! fromKnownList)
    {
        if (layer->mainPluginInfo != nullptr)
            keepSavedStateOfMissingPlugin (*layer->mainPluginInfo, pluginValues);

        layer->midiBank = layer->midiProg = 0;
    }
    else if (layer->midiBank == 0 && layer->midiProg == 0)
    {
        // The saved state is decoded only when bank and program are both 0. With either of them
        // set, stateBlob stays empty.
        if (auto* plugin = layer->getMainPlugin())
            layer->stateBlob = decodeState (pluginValues, description, *layer, *plugin, loadErrors);

        layer->pluginStateIsSingleProgram = pluginValues.get (instrumentSchema.pluginStateIsSingleProgram);
    }

    layer->currentProgram = fromKnownList ? pluginValues.get (instrumentSchema.currentProgram) : 0;

    // The MIDI settings go over to the audio thread at once, below.
    auto midi = layer->getMidiSettings();

    LayerProcessor::readMidiSettings (values, applySettings, midiSourceOffset, midi);

    if (applySettings)
    {
        layer->outputMidi = values.get (schema.outputMidi);
        layer->inputBusIndex = values.get (schema.inputBusIndex);
        layer->outputBusIndex.store (values.get (schema.outputBusIndex));

        layer->setSendGain (0, (float) values.get (schema.directSendLevel));

        // Send 0 is the direct send and is not shifted. The aux sends move up by auxOffset, and
        // those past the last send are dropped. Were numSends 5 and auxOffset 2, fxSendLevel[0]
        // and [1] would go to sends 3 and 4 and the loop would stop.
        for (int k = 1; k < LayerProcessor::numSends && auxOffset + k < LayerProcessor::numSends; ++k)
            layer->setSendGain (auxOffset + k, (float) values.get (schema.fxSendLevel[k - 1]));
    }

    layer->setMidiSettings (midi);

    // For the late manufacturer the decoded blob stays in the layer until the patch loader
    // restores it. isLateStatePlugin makes the same test, and the two must agree or a state would
    // be restored twice or not at all.
    if (manufacturerOf (layer->getMainPlugin()) != lateStateManufacturer)
        layer->restorePluginState();

    // Mute is taken from the element even without applySettings, unlike the routing and sends
    // above.
    layer->muteState.store (values.get (schema.muteState));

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

    // Must stay last, as it ends the suspension. Failed inserts do not prevent it: the layer goes
    // live without them and the result is still true.
    services.layers.activate (*layer);
    return true;
}

bool PatchState::isLateStatePlugin (const LayerProcessor& layer)
{
    return manufacturerOf (layer.getMainPlugin()) == lateStateManufacturer;
}

bool PatchState::loadMidiLayer (const juce::XmlElement& element, int index, bool applySettings)
{
    auto* layer = services.commands.createNewMidiLayer();

    // Unlike the instrument loader, this adds no entry to loadErrors when no layer could be made;
    // the caller learns it from the result alone.
    if (layer == nullptr)
        return false;

    const auto& schema = PatchSchema::midiLayer();
    const auto values = PatchSchema::read (schema, element);
    layer->name = "MIDI " + juce::String (index + 1);

    // Titles of this form were generated, and the layer has its own.
    if (const auto title = values.get (schema.title); title.isNotEmpty() && ! title.startsWith ("MIDI Effects layer"))
        layer->title = title;

    layer->colour = readLayerColour (values.get (schema.colour), LayerCommands::midiStandard);

    // The MIDI settings go over to the audio thread at once.
    auto midi = layer->getMidiSettings();

    // Reads into a copy of the layer's present settings, so whatever is not read keeps its value.
    // The source offset is 0, so MIDI sources are not shifted as they can be for instrument
    // layers.
    LayerProcessor::readMidiSettings (values, applySettings, 0, midi);

    if (applySettings)
    {
        layer->outputMidi = values.get (schema.outputMidi);
        restoreVelocityCurve (*layer, element);
    }

    layer->setMidiSettings (midi);

    loadInsertsXml (*layer,
                    element.getChildByName (midiInsertsTag),
                    true,
                    "loadMidiLayer: failed to load ",
                    "MidiLayer MIDI insert descriptor XML invalid",
                    "MidiLayer MIDI insert descriptor XML missing");

    services.layers.activate (*layer);
    return true;
}

bool PatchState::loadAudioLayer (const juce::XmlElement& element, int index)
{
    const auto& schema = PatchSchema::audioLayer();
    const auto values = PatchSchema::read (schema, element);
    // The values are read first because gain and pan are needed to create the layer. Whether it is
    // the master is then asked of the layer itself, not of the element.
    auto* layer = services.commands.createNewAudioFxLayer ((float) values.get (schema.mixLevel), (float) values.get (schema.panPos));

    if (layer == nullptr)
        return false;

    layer->muteState.store (values.get (schema.muteState));

    const auto isMaster = layer->isMasterLayer();
    // index is used as it is, without the 1 added for instrument and MIDI layers: index 1 gives
    // "AUX 1".
    layer->name = isMaster ? juce::String ("MASTER") : "AUX " + juce::String (index);
    layer->title = values.get (schema.title);

    // The master layer plays into an output pair; read as feeding itself it
    // would never be heard.
    const auto output = values.isGiven (schema.outputBusIndex) ? values.get (schema.outputBusIndex) : (isMaster ? 0 : -1);
    // A master with a stored -1 ends up at 0, while an aux layer keeps -1, which is also its value
    // when the attribute is absent.
    layer->outputBusIndex.store (isMaster ? juce::jmax (0, output) : output);
    layer->colour = readLayerColour (values.get (schema.colour), isMaster ? LayerCommands::masterStandard : LayerCommands::auxStandard);

    loadInsertsXml (*layer,
                    element.getChildByName (audioInsertsTag),
                    false,
                    "loadAudioLayer: failed to load ",
                    "AudioFxLayer insert descriptor XML invalid",
                    "AudioFxLayer insert descriptor XML missing");

    services.layers.activate (*layer);
    return true;
}
