// LayerPlugins: the one creator of every plug-in that goes into a layer,
// loading menu choices into slots and as instruments, and the choosers that
// pick a plug-in for a slot. Message thread.
#include "engine/layers/LayerPlugins.h"

#include "builtins/framework/EmbeddedEngine.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "core/EngineEdition.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerLinks.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/PluginWindowHost.h"
#include "hosting/PluginChooser.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginManager.h"

#include <optional>

namespace
{
constexpr int slotBlockSize = 512;

// The AAX build's older engine makes a slot's plug-in as its description
// says and fits it to the slot afterwards: an instrument gets all its buses
// (and a stereo output when it lists fewer than two outputs); an audio
// effect that lists fewer channels than the slot asks for keeps only its
// main buses, set to the slot's counts. A bus the plug-in does not have is
// left out rather than made.
void fitToSlotAsTheOlderEngineDoes (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    int numInputs,
                                    int numOutputs,
                                    double rate)
{
    // An instrument that lists two or more outputs goes on to the last line for its rate. One with
    // fewer is set to two outputs and returns here, since setPlayConfigDetails has already set the
    // rate and block size.
    if (description.isInstrument)
    {
        instance.enableAllBuses();

        if (description.numOutputChannels < 2)
        {
            instance.setPlayConfigDetails (numInputs, 2, rate, slotBlockSize);
            return;
        }
    }
    else if (numInputs != 0 && (description.numInputChannels < numInputs || description.numOutputChannels < numOutputs))
    {
        // Counts down and stops before bus 0, the main one: with three buses it disables 2 and
        // then 1, and with a single bus it does nothing.
        for (auto isInput : {true, false})
            for (int bus = instance.getBusCount (isInput); --bus >= 1;)
                instance.getBus (isInput, bus)->enable (false);

        auto setMainBus = [&instance] (bool isInput, int channels)
        {
            // A plug-in without a main bus in this direction is passed over, and a bus that
            // already has the right count is not touched.
            if (auto* bus = instance.getBus (isInput, 0))
                if (bus->getNumberOfChannels() != channels)
                    bus->setNumberOfChannels (channels);
        };

        setMainBus (true, numInputs);
        setMainBus (false, numOutputs);
    }

    instance.setRateAndBufferSizeDetails (rate, slotBlockSize);
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> LayerPlugins::loadPlugin (const juce::PluginDescription& description,
                                                                     int numInputs,
                                                                     int numOutputs,
                                                                     bool* fromKnownList)
{
    // The channel counts are changed in a copy, so the caller's description, which is stored with
    // the layer, keeps its own.
    auto copy = description;

    if (! EngineEdition::isAaxEngine)
    {
        copy.numInputChannels = numInputs;
        // A MIDI effect is asked for a stereo output.
        copy.numOutputChannels = numInputs == 0 && numOutputs == 0 ? 2 : numOutputs;
    }

    auto created = false;
    juce::String error; // the formats' text; the user reads the line below
    auto instance = pluginManager.createMatchingPluginInstance (copy, created, error, &root.getBuiltinFormat());

    if (instance != nullptr)
    {
        // The stack may not have a sample rate yet; the plug-in then starts from 48 kHz.
        const auto rate = layers.getSampleRate() > 0.0 ? layers.getSampleRate() : 48000.0;

        if (EngineEdition::isAaxEngine)
        {
            fitToSlotAsTheOlderEngineDoes (*instance, copy, numInputs, numOutputs, rate);
        }
        else
        {
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (rate, slotBlockSize);
        }
    }
    else
    {
        // A slot is never left empty: a harmless built-in stands in.
        created = false;
        host.addLoadError ("Unable to load " + copy.pluginFormatName + " plugin \"" + copy.descriptiveName + "\".");

        const auto& standIn = copy.isInstrument ? InternalPluginFormat::getSineWaveSynthDescription() : InternalPluginFormat::getPassThruDescription();
        instance = root.getBuiltinFormat().createInstanceByName (standIn.name);
    }

    if (auto* builtin = dynamic_cast<InternalPlugin*> (instance.get()))
    {
        builtin->ownerProcessor = &builtinOwner;
        builtin->setServices (root.getSettings(), root.getUi());
    }

    if (fromKnownList != nullptr)
        *fromKnownList = created;

    return instance;
}

PluginManager& LayerPlugins::getPluginManager() const noexcept
{
    return pluginManager;
}

// Null when the id is not a plug-in's. The result points into the manager's data, so callers copy
// it before they load anything.
const juce::PluginDescription* LayerPlugins::getPluginChosenByMenu (int menuId) const
{
    return pluginManager.getTypeChosenByMenu (menuId);
}

//==============================================================================
// Menu choices into slots.

juce::AudioProcessor* LayerPlugins::loadAudioEffectIntoLayer (LayerProcessor& layer, int slot, int menuId)
{
    return loadEffectIntoLayer (false, layer, slot, menuId);
}

juce::AudioProcessor* LayerPlugins::loadMidiEffectIntoLayer (LayerProcessor& layer, int slot, int menuId)
{
    return loadEffectIntoLayer (true, layer, slot, menuId);
}

// Replaces an insert and never adds one: the slot must already hold a plug-in. The stack is asked
// about the layer first, before anything is read from the layer itself.
juce::AudioProcessor* LayerPlugins::loadEffectIntoLayer (bool isMidi, LayerProcessor& layer, int slot, int menuId)
{
    if (! layers.contains (&layer) || layer.getInsertPlugin (isMidi, slot) == nullptr)
        return nullptr;

    links.removeLinksToInsert (layer, isMidi, slot);

    auto* type = getPluginChosenByMenu (menuId);

    if (type == nullptr)
        return nullptr;

    // A copy: the manager's views may change while a plug-in loads.
    const auto chosen = *type;
    auto fromKnownList = false;
    auto plugin = loadPlugin (chosen, effectChannels (isMidi), effectChannels (isMidi), &fromKnownList);
    // Taken before the move, which leaves the unique_ptr empty. The layer owns the plug-in from
    // the next line on.
    auto* raw = plugin.get();
    layer.replaceInsert (isMidi, slot, std::move (plugin), &chosen, fromKnownList);
    return raw;
}

bool LayerPlugins::loadInstrumentIntoLayer (LayerProcessor& layer, int menuId)
{
    if (! layers.contains (&layer) || layer.getKind() != LayerProcessor::instrumentKind)
        return false;

    // This has to come before the new instrument goes in, as the embedded engine is found through
    // the main plug-in that is still in place.
    if (EmbeddedEngine::find (layer.getMainPlugin()) != nullptr)
        links.removeEmbeddedInstanceLinks (layer);

    links.removeLinksToInstrument (layer);

    auto* type = getPluginChosenByMenu (menuId);

    if (type == nullptr)
        return false;

    const auto chosen = *type;
    auto fromKnownList = false;
    // An instrument slot has no inputs and a stereo output.
    auto plugin = loadPlugin (chosen, 0, 2, &fromKnownList);
    installInstrument (layer, std::move (plugin), chosen, fromKnownList);
    return true;
}

// Puts a loaded instrument into its layer along with the extra steps that its format or an
// embedded engine needs. It does not remove links to the old instrument: both callers do that
// first, while the old one is still in place.
void LayerPlugins::installInstrument (LayerProcessor& layer,
                                      std::unique_ptr<juce::AudioPluginInstance> plugin,
                                      const juce::PluginDescription& description,
                                      bool fromKnownList)
{
    // Returning here destroys the plug-in, since it was passed by value.
    if (plugin == nullptr || layer.getKind() != LayerProcessor::instrumentKind)
        return;

    // Null for a format without a record; both format-specific steps below are then skipped.
    auto* record = PluginFormats::find (description.pluginFormatName);

    // These instruments only come up right after a first preparation at
    // 48 kHz and a release.
    if (record != nullptr && record->warmUpMakerPrefix != nullptr && description.manufacturerName.startsWith (record->warmUpMakerPrefix))
    {
        plugin->prepareToPlay (48000.0, 512);
        plugin->releaseResources();
        // Prepared again with the stack's own rate and block size, before the layer takes it over.
        plugin->prepareToPlay (layers.getSampleRate(), layers.getBlockSize());
    }

    // Kept for the search for an embedded engine below, when the unique_ptr is already empty.
    auto* raw = plugin.get();
    layer.setMainPlugin (std::move (plugin), &description, fromKnownList);

    if (record != nullptr && record->stateAgainOnceRunning)
    {
        // Store the state and apply it again a moment later, if the layer is
        // still there.
        juce::WeakReference<LayerPlugins> self (this);
        juce::WeakReference<LayerProcessor> weakLayer (&layer);

        // The delay of 1 ms lets this call finish first: the timer calls back from the message
        // loop, with the instrument already in its layer.
        juce::Timer::callAfterDelay (1, [self, weakLayer]
                                     {
                                         // The processor is tested first, because the stack is
                                         // reached through it.
                                         if (self == nullptr || ! self->layers.contains (weakLayer.get()))
                                             return;

                                         // Storing comes first, so that what is restored is the
                                         // instrument's present state and not an older one.
                                         weakLayer->storeMainPluginState();
                                         weakLayer->restorePluginState(); });
    }

    if (auto* embedded = EmbeddedEngine::find (raw))
    {
        // The setting can only turn the embedded master effects on; when it is off, the engine
        // keeps its own choice.
        if (settings.getForceEmbeddedPlexaMasterLayerOn())
            embedded->setMasterEffectsDisabled (false);

        // The links take the layer's position among the instrument layers. The cast to
        // InstrumentProcessor rests on the kind test at the top.
        if (settings.getAddEmbeddedPlexaLinks())
            links.linkEmbeddedInstanceMacros (layers.getInstrumentLayers().indexOf (static_cast<InstrumentProcessor*> (&layer)), *embedded, true, true);
    }
}

//==============================================================================
// Choosers. The pick arrives later, when the user has chosen: by then the
// processor or the layer may be gone, and the slot may no longer exist.

void LayerPlugins::launchChooser (int kind, LayerProcessor& layer, juce::Rectangle<int> area, std::function<void (LayerProcessor&, const juce::PluginDescription&)> pick)
{
    // Without a chooser nothing opens and pick is never called.
    auto* chooser = root.getPluginChooser();

    if (chooser == nullptr)
        return;

    juce::WeakReference<LayerPlugins> self (this);
    juce::WeakReference<LayerProcessor> weakLayer (&layer);

    // The pick is moved into the callback because it has to outlive this call.
    chooser->launch ((PluginChooser::Kind) kind, area, [self, weakLayer, pick = std::move (pick)] (const juce::PluginDescription& chosen)
                     {
                         // The pick gets the layer through the weak reference, after both tests.
                         // That is why the picks below may capture this directly, but must use the
                         // layer they are handed and not the one from the first call.
                         if (self != nullptr && self->layers.contains (weakLayer.get()))
                             pick (*weakLayer, chosen); });
}

void LayerPlugins::showPluginWindow (LayerProcessor& layer, juce::AudioProcessor* plugin)
{
    // Without a window host, plug-ins load as usual and no window opens.
    if (auto* windows = host.getPluginWindowHost())
        windows->showPluginWindow (&layer, plugin);
}

void LayerPlugins::chooseAudioEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area)
{
    chooseEffectForSlot (false, layer, slot, area);
}

void LayerPlugins::chooseMidiEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area)
{
    chooseEffectForSlot (true, layer, slot, area);
}

void LayerPlugins::chooseEffectForSlot (bool isMidi, LayerProcessor& layer, int slot, juce::Rectangle<int> area)
{
    launchChooser (PluginChooser::effects, layer, area, [this, isMidi, slot] (LayerProcessor& target, const juce::PluginDescription& chosen)
                   {
                       // The slot was only a number while the chooser was open. If it holds
                       // nothing now, the pick is dropped before anything is loaded.
                       if (target.getInsertPlugin (isMidi, slot) == nullptr)
                           return;

                       auto fromKnownList = false;
                       auto plugin = loadPlugin (chosen, effectChannels (isMidi), effectChannels (isMidi), &fromKnownList);
                       auto* raw = plugin.get();
                       // The links go while the old plug-in is still in the slot, so none of them
                       // carries over to the new one.
                       links.removeLinksToInsert (target, isMidi, slot);
                       target.replaceInsert (isMidi, slot, std::move (plugin), &chosen, fromKnownList);
                       // Sent after the replacement, so that listeners find the new plug-in in the
                       // slot.
                       broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
                       showPluginWindow (target, raw); });
}

void LayerPlugins::chooseAudioEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area)
{
    chooseEffectToAdd (false, layer, area);
}

void LayerPlugins::chooseMidiEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area)
{
    chooseEffectToAdd (true, layer, area);
}

void LayerPlugins::chooseEffectToAdd (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area)
{
    // Any plug-in may sit in a MIDI chain.
    const auto kind = isMidi ? PluginChooser::anyPlugin : PluginChooser::effects;

    launchChooser (kind, layer, area, [this, isMidi] (LayerProcessor& target, const juce::PluginDescription& chosen)
                   {
                       // Tested when the pick arrives and before the load, so no plug-in is made
                       // for a layer that lacks the chain.
                       if (! (isMidi ? target.hasMidiChain() : target.hasAudioChain()))
                           return;

                       auto fromKnownList = false;
                       auto plugin = loadPlugin (chosen, effectChannels (isMidi), effectChannels (isMidi), &fromKnownList);
                       auto* raw = plugin.get();

                       {
                           // The plug-in is already loaded at this point, so the audio thread is
                           // not kept waiting for that.
                           const juce::ScopedLock sl (host.getRenderLock());
                           target.addInsert (isMidi, std::move (plugin), &chosen, fromKnownList);
                           broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
                       }

                       // Outside the lock: opening an editor may take long,
                       // and the audio thread would wait for it.
                       showPluginWindow (target, raw); });
}

void LayerPlugins::chooseInstrument (LayerProcessor& layer, juce::Rectangle<int> area)
{
    launchChooser (PluginChooser::instruments, layer, area, [this] (LayerProcessor& target, const juce::PluginDescription& chosen)
                   {
                       // installInstrument makes the same test, but by then the plug-in would be
                       // loaded and the old links gone.
                       if (target.getKind() != LayerProcessor::instrumentKind)
                           return;

                       auto fromKnownList = false;
                       auto plugin = loadPlugin (chosen, 0, 2, &fromKnownList);
                       // Still valid for the window at the end: with the kind tested above,
                       // installInstrument hands the plug-in to the layer instead of dropping it.
                       auto* raw = plugin.get();

                       // As in loadInstrumentIntoLayer, the old instrument must still be the main
                       // plug-in here, or its embedded engine would not be found.
                       if (EmbeddedEngine::find (target.getMainPlugin()) != nullptr)
                           links.removeEmbeddedInstanceLinks (target);

                       links.removeLinksToInstrument (target);
                       installInstrument (target, std::move (plugin), chosen, fromKnownList);
                       // Follows the installation, so listeners see the new instrument and any
                       // links made for it.
                       broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
                       showPluginWindow (target, raw); });
}

//==============================================================================
void LayerPlugins::applyNoPitchShift (int on)
{
    // The host is told first, then every layer in the stack gets the same value.
    host.noPitchShiftApplied (on);
    layers.forEachLayer ([on] (LayerProcessor& layer)
                         { layer.applyNoPitchShift (on); });
}
