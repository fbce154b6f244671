#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "common/TestPlugins.h"
#include "core/ParametersManager.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerKinds.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/ControllerFiles.h"
#include "engine/patch/LayerPresets.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchState.h"
#include "engine/paths/ParameterPaths.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/Transport.h"
#include "hosting/PluginManager.h"
#include "platform/ScriptedUiServices.h"

#include <vector>

// The engine's services put together the way the processor puts them, but
// with no processor: a root of their own (scripted UI services, the
// built-ins' catalogue), the broadcasters, the transport, the layer stack
// with a master layer, the input stage, the layer commands and plug-ins,
// the macro knobs, the parameter paths, the patch state with its files and
// layer presets, and the controller files. The kit answers the small
// interfaces the services ask of their owner: it is the render gate, the
// paths' root and host, the host of the input stage, the transport, the
// layer plug-ins, the patch state and its files, and the built-ins' owner.
// Its state, as a host would get it, is the patch state's element.
//
// Message thread.
class EngineServicesKit final : public ParametersManager, public InternalPlugin::Owner, private MidiInputStage::Host, private ParameterPaths::Host, private Transport::Host, private LayerPlugins::Host, private PatchFiles::Host, private PatchState::Host
{
public:
    explicit EngineServicesKit (int numMacros = 8);
    ~EngineServicesKit() override;

    // A new, active instrument layer around the root's built-in of that name.
    InstrumentProcessor& addInstrumentLayer (const juce::String& builtinName = "Sine Wave Synth");

    // The paths' root: the paths service answers, as it does for the
    // processor.
    int resolveParameterPath (const juce::StringArray& words, int firstWord, MyParameter*& parameter, juce::AudioProcessor*& plugin, int& parameterIndex) override
    {
        return paths.resolveParameterPath (words, firstWord, parameter, plugin, parameterIndex);
    }
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) override { return paths.buildParameterTree (nodeName); }
    void setParameterValueByPath (const juce::String& path, float value) override { paths.setParameterValueByPath (path, value); }
    bool deferParameterWrite (const juce::String& path, float value) override { return paths.deferParameterWrite (path, value); }
    bool queueParameterWrite (const ParameterTarget& target, float value) override { return paths.queueWrite (target, value); }
    juce::String getPathPrefix (const juce::AudioProcessor* plugin) override { return paths.getPathPrefix (plugin); }
    bool isPathRoot() const noexcept override { return true; }
    const UserSettings& getPathSettings() const override { return *settings; }
    ParameterPathLock& getPathLock() noexcept override { return pathLock; }
    bool isBuiltInPlugin (const juce::AudioProcessor* plugin) const override { return dynamic_cast<const InternalPlugin*> (plugin) != nullptr; }

    // The built-ins' owner: what their state loads could not do.
    void addLoadErrors (const juce::StringArray& errors) override { loadErrors.addArray (errors); }

    // The state a host would store: the patch element, and the same in
    // binary form.
    std::unique_ptr<juce::XmlElement> getStateXml() override { return patchState.createPatchXml(); }
    void getStateBytes (juce::MemoryBlock& destData) override;

    // What the processor would have been asked to do: the patch commands of
    // the paths ("variation 0.5", "init", "load 7 mode 0").
    juce::StringArray patchCommands;
    juce::StringArray loadErrors;
    // The patch state's mutes and unmutes, in order.
    std::vector<bool> mutes;
    // The thread the paths take for the block's (where they must not be set).
    std::atomic<juce::Thread::ThreadID> blockThread{nullptr};

    ScriptedUiServices ui;
    EngineRoot root{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    ParameterPathLock pathLock;
    // The knobs' host parameters and the blocks the transport drives: a
    // processor that renders nothing.
    StubProcessor knobHolder;
    EngineBroadcasters broadcasters;

    MacroKnobs macros;
    Transport transport{knobHolder, *this, broadcasters.audioThreadEvents, false, *settings};
    LayerStack layers{*this, *settings, transport.playHead, settings->getThreadPoolSize(), false};
    MidiInputStage input{*this, broadcasters.audioThreadEvents};
    const LayerServices layerServices{knobHolder.getCallbackLock(), pathLock, broadcasters, root, layers, macros, input};
    LayerCommands commands{layerServices, *this};
    ParameterPaths paths{*this, pathLock, *this, knobHolder, layers, commands, macros, broadcasters};
    const std::shared_ptr<PluginManager> pluginManager = PluginManager::shareFor (*settings);
    LayerPlugins plugins{*this, root, *pluginManager, *settings, *this, layers, macros, broadcasters};
    PatchFiles patchFiles{*this, root, patchState, layers, commands, plugins, macros, input, broadcasters, *pluginManager, *settings, *this};
    PatchState patchState{*this, {layers, commands, plugins, macros, transport, input, broadcasters, *settings, ui, *pluginManager, patchFiles, *this, false, true}};
    LayerPresets layerPresets{layers, commands, patchState, macros, broadcasters, *settings};
    ControllerFiles controllerFiles{*this, input, patchFiles, patchState, *settings, root};

private:
    // The render gate: the knob holder's callback lock, always taken.
    const juce::CriticalSection& getRenderLock() const noexcept override { return knobHolder.getCallbackLock(); }
    bool isRenderMuted() const noexcept override { return ! mutes.empty() && mutes.back(); }

    // The input stage's host: no MIDI functions, nothing to announce.
    FunctionSettings getFunctionSettings() const noexcept override { return {}; }
    void resetLayerGraphs (bool) noexcept override {}
    void releaseLayerNotes() noexcept override {}
    void setMasterLevel (float) noexcept override {}
    void announceNote (int) noexcept override {}
    void announceProgramChange() noexcept override {}
    void announceController (int) noexcept override {}
    void queueKeyForTrigger (const juce::MidiMessage&) override {}
    int getMiddleCOctave() const override { return 3; }

    // The paths' host: the patch commands are only noted.
    void setVariation (float value) override { patchCommands.add ("variation " + juce::String (value)); }
    void initPatch() override { patchCommands.add ("init"); }
    void loadPatchFromDatabaseRow (int rowId, int mode) override { patchCommands.add ("load " + juce::String (rowId) + " mode " + juce::String (mode)); }
    void reportBetweenLoads (const juce::String& text) override { loadErrors.add (text); }
    juce::Thread::ThreadID getBlockThreadId() const noexcept override { return blockThread.load(); }
    bool isRenderingElsewhere() const noexcept override
    {
        const auto thread = blockThread.load();
        return thread != nullptr && thread != juce::Thread::getCurrentThreadId();
    }

    // The transport's host: the controller files' mappings.
    bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message) override
    {
        return controllerFiles.applyMidiControllerMappings (sourceName, message);
    }

    // The layer plug-ins' and the patch files' host: no editor, so no
    // plug-in windows; the plug-ins' errors go to the patch's.
    void addLoadError (const juce::String& error) override { patchState.addLoadErrors ({error}); }
    PluginWindowHost* getPluginWindowHost() override { return nullptr; }
    void noPitchShiftApplied (int on) override { patchState.setNumNoPitchShiftPatches (on); }

    // The patch state's host: blocks are never rendered offline, there is no
    // host display, and the mutes are noted.
    bool isRenderingOffline() const override { return false; }
    void announcePatchReplaced() override {}
    void setRenderMuted (bool muted) override { mutes.push_back (muted); }

    JUCE_DECLARE_NON_COPYABLE (EngineServicesKit)
};
