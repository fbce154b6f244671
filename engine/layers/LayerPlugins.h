#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "builtins/framework/InternalPlugin.h"
#include "engine/layers/RenderGate.h"

class EngineRoot;
class LayerLinks;
class LayerProcessor;
class LayerStack;
class MenuModel;
class PluginManager;
class PluginWindowHost;
class UserSettings;
struct EngineBroadcasters;

// The one creator of every plug-in that goes into one of the processor's
// layers: menu choices loaded into slots and as instruments, and the
// choosers that pick a plug-in for a slot, an added insert or the
// instrument. It sets plug-ins up for the layer stack's rate and makes them
// from the process's plug-in manager or the engine root's built-ins; what
// it needs of the processor beyond the services it is handed (the load
// errors, the editor's plug-in windows, the render lock) it asks of its
// Host.
//
// Message thread. A layer passed in must be one of the stack's layers; any
// other is refused.
class LayerPlugins
{
public:
    // The render gate: the lock the blocks render under, and whether no
    // block renders now.
    class Host : public RenderGate
    {
    public:
        // A plug-in that could not be made, for the load's errors.
        virtual void addLoadError (const juce::String& error) = 0;
        // The editor that shows plug-in windows; null while none is open.
        virtual PluginWindowHost* getPluginWindowHost() = 0;
        // "No Pitch Shift" was applied to every layer (on != 0) or taken
        // off: later patch loads apply it again while it is on.
        virtual void noPitchShiftApplied (int on) = 0;
    };

    // New built-ins get builtinOwner as their owner; built-ins come from
    // the root's catalogue, and the choosers are the root's.
    LayerPlugins (Host& host,
                  EngineRoot& root,
                  PluginManager& pluginManager,
                  UserSettings& settings,
                  InternalPlugin::Owner& builtinOwner,
                  LayerStack& layerStack,
                  LayerLinks& layerLinks,
                  EngineBroadcasters& engineBroadcasters) noexcept
        : host (host)
        , root (root)
        , pluginManager (pluginManager)
        , settings (settings)
        , builtinOwner (builtinOwner)
        , layers (layerStack)
        , links (layerLinks)
        , broadcasters (engineBroadcasters)
    {
    }

    // Makes the plug-in of a description for numInputs and numOutputs
    // channels (0 and 0: a MIDI effect, made with 2 outputs), with all buses
    // enabled and set up for the processor's rate and 512-sample blocks.
    // Never null: a plug-in that cannot be made becomes "Sine Wave Synth"
    // (instrument descriptions) or "PassThru", and the failure goes to the
    // processor's load errors. fromKnownList (when given) is true exactly
    // when the instance came from the known-plug-in list.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::PluginDescription& description,
                                                           int numInputs,
                                                           int numOutputs,
                                                           bool* fromKnownList);

    // The process-wide plug-in manager the plug-ins come from: the known
    // plug-ins, their menus and the formats that make them.
    PluginManager& getPluginManager() const noexcept;

    // A plug-in item of the plug-in manager's menus stands for this type;
    // null for any other id.
    const juce::PluginDescription* getPluginChosenByMenu (int menuId) const;

    // A menu choice into an existing slot, or as a layer's instrument. The
    // slot's (instrument's) macro links go first. Null or false when menuId
    // is no plug-in or the slot does not exist.
    juce::AudioProcessor* loadAudioEffectIntoLayer (LayerProcessor& layer, int slot, int menuId);
    juce::AudioProcessor* loadMidiEffectIntoLayer (LayerProcessor& layer, int slot, int menuId);
    bool loadInstrumentIntoLayer (LayerProcessor& layer, int menuId);

    // Makes plugin the instrument of an instrument layer, with what some
    // plug-ins need around it.
    void installInstrument (LayerProcessor& layer, std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::PluginDescription& description, bool fromKnownList);

    // The searchable selector (PluginChooser) for a slot, an added insert or
    // the instrument. They return at once; the pick is loaded later, if the
    // processor and the layer still exist by then.
    void chooseAudioEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area);
    void chooseMidiEffectForSlot (LayerProcessor& layer, int slot, juce::Rectangle<int> area);
    void chooseAudioEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area);
    void chooseMidiEffectToAdd (LayerProcessor& layer, juce::Rectangle<int> area);
    void chooseInstrument (LayerProcessor& layer, juce::Rectangle<int> area);
    // The audio and MIDI forms of the choosers for an added insert, by
    // isMidi.
    void chooseEffectToAdd (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area);

    // The add-effect menus of a layer (shown through UiServices), and what
    // their results do. Return the plug-in they added, or null.
    static constexpr int quickLoadMenuId = 90002;
    MenuModel createAudioEffectMenu() const;
    MenuModel createMidiEffectMenu() const;
    juce::AudioProcessor* showAudioEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area);
    juce::AudioProcessor* showMidiEffectMenu (LayerProcessor& layer, juce::Rectangle<int> area);
    juce::AudioProcessor* audioEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId);
    juce::AudioProcessor* midiEffectMenuChosen (LayerProcessor& layer, juce::Rectangle<int> area, int menuId);

    // Every layer: no pitch and controller pass-through in "VERORid"
    // inserts, here and in embedded engines.
    void applyNoPitchShift (int on);

    // Effects are made with 2 inputs and 2 outputs, MIDI effects with none.
    static int effectChannels (bool isMidi) noexcept { return isMidi ? 0 : 2; }

private:
    Host& host;
    EngineRoot& root;
    PluginManager& pluginManager;
    UserSettings& settings;
    InternalPlugin::Owner& builtinOwner;
    LayerStack& layers;
    LayerLinks& links;
    EngineBroadcasters& broadcasters;

    void showPluginWindow (LayerProcessor& layer, juce::AudioProcessor* plugin);
    // Opens the plug-in chooser of a kind (PluginChooser::Kind) for a layer;
    // pick runs only if the processor and the layer still exist by then.
    void launchChooser (int kind, LayerProcessor& layer, juce::Rectangle<int> area, std::function<void (LayerProcessor&, const juce::PluginDescription&)> pick);
    // The audio and MIDI forms of the slot operations, by isMidi.
    juce::AudioProcessor* loadEffectIntoLayer (bool isMidi, LayerProcessor& layer, int slot, int menuId);
    juce::AudioProcessor* effectMenuChosen (bool isMidi, LayerProcessor& layer, juce::Rectangle<int> area, int menuId);
    void chooseEffectForSlot (bool isMidi, LayerProcessor& layer, int slot, juce::Rectangle<int> area);

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayerPlugins)
    JUCE_DECLARE_NON_COPYABLE (LayerPlugins)
};
