// PlexaProcessor: construction, modes, services and lifetime.
#include "engine/processor/PlexaProcessor.h"
#include "engine/EngineEvents.h"

#include "core/EngineEdition.h"
#include "core/FunctionTables.h"
#include "core/MessageThreadCall.h"
#include "engine/EngineRoot.h"
#include "platform/Timeouts.h"

#include <cmath>

namespace
{
float masterDecibelsToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}
} // namespace

bool PlexaProcessor::hasEditor() const
{
    return root->getEditorFactory() != nullptr;
}

BuiltInPluginFormat* PlexaProcessor::getOwnBuiltins() noexcept
{
    return &root->getBuiltinFormat();
}

juce::AudioProcessorEditor* PlexaProcessor::createEditor()
{
    const auto factory = root->getEditorFactory();
    return factory != nullptr ? factory (*this) : nullptr;
}

PlexaProcessor::PlexaProcessor (EngineRoot& rootToUse, Mode mode)
    : PlexaProcessor (std::shared_ptr<EngineRoot> (std::shared_ptr<EngineRoot>(), &rootToUse), mode)
{
}

PlexaProcessor::PlexaProcessor (std::shared_ptr<EngineRoot> rootToUse, Mode mode)
    : InternalPlugin (getDescription())
    , root (std::move (rootToUse))
    , settings (root->getSettings())
    , ui (root->getUi())
    , macroKnobs (*this,
                  {*this, parameterPaths, layerStack, broadcasters, *root, settings, midiInputStage, mode == Mode::embedded},
                  settings.getNumMacroKnobsPerPage() * settings.getNumMacroKnobPages())
    , isPlugin (mode != Mode::standalone)
    , isEmbedded (mode == Mode::embedded)
    , pluginManager (root->getPluginManager())
{
    // A plug-in build hands the host the MIDI its patch sends out; the LV2
    // build declares its MIDI output port from this.
    producesMidiFlag = mode == Mode::plugin;
    setServices (settings, ui);

    // A host makes its plug-in on a thread of its own. The default patch's
    // layer graphs are built on the message thread, as every later edit of
    // them is, so the framework's handling of their changes there never
    // meets a graph half built. Should the message thread not answer, the
    // patch is built here as before.
    if (! isPlugin || ! MessageThreadCall::run ([this]
                                                { construct(); }))
        construct();
}

void PlexaProcessor::construct()
{
    // Plug-ins follow a running host; the standalone program has none.
    transport.followHost.store (Transport::followHostWhenRunning);

    masterVolume.setRange (-24.0f, 6.0f, 0.0f);
    masterVolume.setLabel ("dB");
    masterVolume.setValue (juce::jlimit (0.0f, 1.0f, ((float) settings.getAttenuationDb() + 24.0f) / 30.0f), false);

    if (! isPlugin)
    {
        auto gain = masterDecibelsToGain (masterVolume.getDenormalisedValue());
        masterGain.setCurrentAndTargetValue (gain);
        masterGainTarget.store (gain);
        masterVolume.setValueCallback ([this] (int, float)
                                       { masterVolumeChanged(); });
    }

    AudioProcessor::setPlayHead (&transport.playHead);

    editorMemory.sidebarShown = editorMemory.browseButtonOn = settings.getAutoOpenBrowser();
    initSharedWaveTables();
    patchState.setMidiLanesShown (settings.getShowMidiLayersByDefault());

    velocityCurves.restore();

    // New layers take their colours from the root's palettes, so the palette
    // files are read before the default patch is made. The AAX build's older
    // engine reads none: its layers take the built-in palettes.
    if (EngineEdition::features.colourPalettes)
        root->getLayerPalettes().loadColourPalettes (settings.getPresetsFolder().getChildFile ("Color Palettes"));

    // The flag is its root's plug-in windows': an engine embedded in a layer
    // opens its windows as its outer engine does and leaves it alone.
    if (! isEmbedded)
        pluginManager.pluginWindowsAlwaysOnTop = isPlugin && settings.getPluginWindowsAlwaysOnTop();

    createDefaultPatch();
    parameterPaths.attach();
    macroKnobs.attach();
    settings.addListener (this);

    // The default patch counts as unchanged. Written on the thread that
    // makes the processor: nothing else knows it yet.
    juce::MemoryBlock defaultState;
    writeState (defaultState);
    patchFiles.markUnchanged (juce::MD5 (defaultState));

    if (muted.load())
    {
        const juce::ScopedLock sl (getCallbackLock());
        muted.store (false, std::memory_order_release);
    }

    // Program changes from the MIDI input stage come back here as events.
    broadcasters.events.addListener (this);
    broadcasters.audioThreadEvents.setWatch ([this]
                                             { return showingEditors > 0; });

    // Controller files are the standalone program's: a host maps its own
    // controllers, and an embedded instance gets its MIDI from its layer.
    if (! isPlugin)
        controllerFiles.loadMidiControllerFiles();

    if (! isPlugin && ! isEmbedded)
        midiDevicePoll.start();
}

void PlexaProcessor::createDefaultPatch()
{
    // Muted still: the layers are appended without the callback lock.
    auto* instrument = layerCommands.createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    auto* master = layerCommands.createNewAudioFxLayer (1.0f, 0.5f);

    instrument->suspended.store (false);
    master->suspended.store (false);
    master->outputBusIndex.store (0);
}

PlexaProcessor::~PlexaProcessor()
{
    // Structure changes elsewhere in the process stop reaching this engine.
    parameterPaths.detach();
    midiDevicePoll.stop();
    broadcasters.events.removeListener (this);
    // A state a host handed over is not loaded any more.
    stateHandOver.drop();
    settings.removeListener (this);
    macroKnobs.detach();

    // Taking the callback lock waits for a block in progress; every later
    // block sees `muted` and leaves the layers alone (the first one fades).
    if (! muted.load())
    {
        const juce::ScopedLock sl (getCallbackLock());
        muted.store (true, std::memory_order_release);
    }

    // A host may let its instance go on a thread of its own (LV2 hosts do,
    // and the framework's LV2 hosting makes a new instance whenever it is
    // prepared): the layers, whose graphs the message thread rebuilds after
    // each change, go on the message thread, never beside such a rebuild.
    if (! (isPlugin && MessageThreadCall::run ([this]
                                               { layerStack.stopAll(); })))
        layerStack.stopAll();
}

//==============================================================================
void PlexaProcessor::masterVolumeChanged()
{
    auto gain = masterDecibelsToGain (masterVolume.getDenormalisedValue());
    masterGainTarget.store (gain, std::memory_order_relaxed);
}

//==============================================================================
const juce::String PlexaProcessor::getProgramName (int)
{
    return patchState.getMetadata().name;
}

void PlexaProcessor::updateTrackProperties (const TrackProperties& properties)
{
    trackName = properties.name;
    broadcasters.events.sendEvent (EngineEvents::trackPropertiesChanged);
}

bool PlexaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty()
           && layouts.outputBuses.size() == 1
           && layouts.outputBuses.getReference (0) == juce::AudioChannelSet::stereo();
}

void PlexaProcessor::setNonRealtime (bool shouldBeNonRealtime) noexcept
{
    if (shouldBeNonRealtime == isNonRealtime())
        return;

    AudioProcessor::setNonRealtime (shouldBeNonRealtime);

    // The AAX build's older engine only keeps the host's flag: no layer,
    // main plug-in or insert hears of it.
    if (! EngineEdition::isAaxEngine)
        layerStack.setNonRealtime (shouldBeNonRealtime);
}

void PlexaProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // Any thread: a graph that holds an embedded instance calls this before
    // every block on its rendering thread, so it must not touch the layers.
    // They need nothing from here: each layer's graph got the internal
    // transport's play head (which follows the host) when it was made.
    AudioProcessor::setPlayHead (newPlayHead);
}

void PlexaProcessor::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &broadcasters.events && eventId == EngineEvents::programChange)
        controllerFiles.handleBankProgramChange();
    else if (source == &settings && eventId == UserSettings::getPosition (UserSettings::SettingId::showMidiLayersByDefault))
        patchState.setMidiLanesShown (settings.getShowMidiLayersByDefault());
}

void PlexaProcessor::announcePatchReplaced()
{
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));
}

//==============================================================================
// The MIDI input stage's host. The audio-thread calls allocate nothing and
// take no lock: the layers act on flags before their next block, and the
// announcements go through the audio-thread events.

MidiInputStage::Host::FunctionSettings PlexaProcessor::getFunctionSettings() const noexcept
{
    // The MIDI functions belong to the outer processor unless the setting
    // hands them to the embedded instances.
    FunctionSettings functions;
    functions.applyFunctions = settings.getMidiFunctionsToEmbedded() == isEmbedded;
    functions.volumeCc = settings.getMidiVolumeCC();
    functions.expressionCc = settings.getMidiExpressionCC();
    functions.programChanges = settings.getMidiProgramChangeEnable();
    return functions;
}

void PlexaProcessor::resetLayerGraphs (bool clearOutputLines) noexcept
{
    layerStack.forEachLayer ([] (LayerProcessor& layer)
                             { layer.resetGraph(); });

    if (clearOutputLines)
        for (auto* layer : layerStack.getInstrumentLayers())
            layer->outputDelay.reset();
}

void PlexaProcessor::releaseLayerNotes() noexcept
{
    for (auto* layer : layerStack.getMidiLayers())
        layer->requestNotesReset();

    for (auto* layer : layerStack.getInstrumentLayers())
        layer->requestNotesReset();
}

void PlexaProcessor::setMasterLevel (float normalised) noexcept
{
    // The value callback hands the level to the audio thread as a ramp
    // target; the strip hears of it through the audio-thread events.
    if (auto* master = layerStack.getMasterLayer())
        master->mixLevel.setValue (normalised, true);
}

void PlexaProcessor::announceNote (int note) noexcept
{
    broadcasters.audioThreadEvents.post (broadcasters.events, note);
}

void PlexaProcessor::announceProgramChange() noexcept
{
    broadcasters.audioThreadEvents.post (broadcasters.events, EngineEvents::programChange);
}

void PlexaProcessor::announceController (int controllerEvent) noexcept
{
    macroKnobs.controllerMoved (controllerEvent);
    broadcasters.audioThreadEvents.post (broadcasters.controllers, controllerEvent);
}

void PlexaProcessor::setParameterFromAudioThread (int index, float normalised) noexcept
{
    macroKnobs.setFromLink (index, normalised);
}

void PlexaProcessor::queueKeyForTrigger (const juce::MidiMessage& message)
{
    transport.queueMidiForTrigger (message);
}

int PlexaProcessor::getMiddleCOctave() const
{
    return settings.getMiddleCOctave();
}
