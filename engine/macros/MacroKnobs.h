#pragma once

#include "core/AudioThreadEvents.h"
#include "core/EventBus.h"
#include "core/ParameterAddressing.h"
#include "engine/layers/LayerLinks.h"
#include "engine/macros/MacroParameter.h"
#include "engine/paths/PathKnobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class EngineRoot;
class LayerProcessor;
class LayerStack;
class MidiInputStage;
class ParameterPaths;
class ParametersManager;
class EmbeddedEngine;
class UserSettings;
struct EngineBroadcasters;

// The processor's macro knobs: each knob is a host parameter of the processor
// and a list of links; moving the knob sets every active link's parameter
// path to the link's curve at the knob position. Knobs are fixed in number
// and ids ("macro" n) from construction on; the value tree that owns their
// host parameters has type "Plexa" and no undo manager.
//
// Threads: definitions and link lists change on the message thread (or the
// host's thread while it restores a state). A knob moved while another thread
// renders blocks (host automation, a controller, a link, the knob on screen
// while audio runs) drives its links on the thread that renders, at the start
// of its next block or piece of one, in the blocks' order (a move made on
// the message thread takes its place among the writes by path made there,
// in their order: ParameterPaths::queueKnobMove): the links' paths
// are resolved ahead on the message thread (again whenever links or the
// structure change), so that thread resolves nothing, allocates nothing and
// takes no lock. What the move means for the message thread (telling the
// host of a knob it did not move, the link commands that change the patch)
// follows there afterwards and sets nothing again. With no other thread
// rendering, a knob drives its links on the thread that moved it.
//
// Indices from callers are checked: an operation on a macro or link that does
// not exist does nothing.
class MacroKnobs : public LayerLinks, public PathKnobs, private juce::AudioProcessorValueTreeState::Listener
{
public:
    // What the knobs work on: the paths their links set (from pathRoot, the
    // paths' root manager) and ask about, the layers the links point into,
    // the broadcasters, the root (the user's alerts and clipboard), the
    // settings that keep the controller assignments (unless embedded) and
    // the input stage a controller echo enters by.
    struct Services
    {
        ParametersManager& pathRoot;
        ParameterPaths& paths;
        LayerStack& layers;
        EngineBroadcasters& broadcasters;
        EngineRoot& root;
        UserSettings& settings;
        MidiInputStage& input;
        bool isEmbedded;
    };

    // count knobs, each a host parameter of knobsOwner (the processor),
    // working on services, which outlive the knobs (they may be made after
    // them, and are used only from attach on).
    MacroKnobs (juce::AudioProcessor& knobsOwner, Services services, int count);
    ~MacroKnobs() override;

    // Listening starts here, once the processor is constructed, and ends
    // before it is taken apart.
    void attach();
    void detach();

    //==========================================================================
    // The knobs (MacroKnobs.cpp). Message thread unless noted.

    int getNumMacros() const noexcept override { return macros.size(); }
    // Null for an index outside the macros.
    MacroParameter* getMacro (int index) const noexcept { return macros[index]; }
    // Null for an index outside the macros.
    MacroLinkList* getMacroLinks (int index) const noexcept;
    // -1 for none (and for an index outside the macros).
    int getMacroCcNumber (int index) const noexcept;

    // A knob's host parameter moved (the host, the knob on screen): every
    // enabled link that is not held sets its path to its table's value at
    // the knob, on the thread that renders blocks when one does (see above).
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==========================================================================
    // Moves for the thread that renders (MacroKnobMoves.cpp).

    // Real-time safe, any thread: the host's automation of knob index (a
    // normalised value) for the block, or piece of one, that the thread
    // rendering blocks renders next. The host knows of it; nobody tells it.
    void setFromHost (int index, float normalised) noexcept;

    // Real-time safe, any thread: the knob moves to a normalised value by a
    // link (of this engine's knobs or an outer engine's), to be driven at the
    // next block and told to the host afterwards.
    void setFromLink (int index, float normalised) noexcept;

    // Real-time safe, the thread that renders: a controller's event
    // ((controller << 8) | value, value | 0x8000 for channel pressure) moves
    // the knobs that follow it, to be driven at the next drive point and told
    // to the host afterwards.
    void controllerMoved (int controllerEvent) noexcept;

    // Drives the links of every knob moved since, with the targets resolved
    // last (a knob whose links changed since waits for them to be resolved
    // again). The caller keeps the paths' real-time gate: the thread that
    // renders has entered it (at the start of each block or piece, and after
    // the MIDI input stage), or the message thread has paused it (before a
    // structure change replaces the targets). No allocation, no lock. A
    // target that only stores what it is set to is set once for a run of
    // settings that nothing acting comes between, with the last of them.
    void driveMovedKnobs() noexcept override;

    // The caller keeps the gate, as above: a knob moved on the message
    // thread while another rendered, in its place among the writes queued
    // with it (ParameterPaths::queueKnobMove): its links follow at x now
    // (driveHere), or at the next drive with the other moved knobs.
    void driveQueuedMove (int index, float x, bool driveHere) noexcept override;

    //==========================================================================
    // The host's points within a block (MacroKnobMoves.cpp). A point lands at
    // its sample however the block is rendered: where every link of the
    // knobs moved within the block sets something of one instrument layer
    // that the layer's render or mix reads (LayerProcessor::addPartSetting),
    // the links' settings are handed to the layers, at the samples of their
    // points, and the block renders whole; otherwise the processor renders
    // the block in pieces that start at the points' samples.
    struct BlockPoint
    {
        int sample = 0;
        int knob = 0;
        float value = 0.0f;
    };

    static constexpr int maxBlockPoints = 256;

    // The host's thread, before the block it calls for: knob index takes the
    // normalised value from sample on (0, the block's first, or later).
    // False, and nothing kept, for no such knob, a sample below 0, a value
    // that is not finite or a full queue.
    bool queueHostPoint (int index, float normalised, int sample) noexcept;

    // The thread that renders, as the block starts: the points queued for
    // it, in the order of their samples (those at one sample in the order
    // they came). takeHostPoints empties the queue.
    int getNumHostPoints() const noexcept { return numHostPoints; }
    int takeHostPoints (std::array<BlockPoint, maxBlockPoints>& into) noexcept;

    // The host's thread, after the block: points no render took (the block
    // was bypassed or left out) give their knobs their values from the next
    // block's first sample on, as pieces that did not render would have.
    void settleHostPoints() noexcept;

    // The caller keeps the paths' real-time gate (see driveMovedKnobs). True
    // when the links of every knob of the points are resolved as they stand
    // and each lands in an instrument layer's parts, with room in the
    // layers for every setting they make.
    bool pointsLandInLayers (const BlockPoint* points, int numPoints) const noexcept;

    // The same gate, after pointsLandInLayers said yes and with the layers'
    // cuts set: points (parts, ascending: 0 for the block's first sample,
    // else the block's cut the point lands at) take their knobs' values, and
    // each moved knob's links hand their settings to their layers for the
    // part, knob after knob in the knobs' order, as a drive takes them.
    void landPointsInLayers (const BlockPoint* points, const int* parts, int numPoints) noexcept;

    // True while the message thread tells the host of moves it did not make
    // (the host parameter's listeners are called then, and the knobs do not
    // follow their own echo).
    static bool isTellingHost() noexcept;

    // Message thread: resolves every link's path again and hands the targets
    // to the thread that renders. Called when the structure or the links
    // change; the thread that renders asks for it when it finds a knob's
    // links newer than its targets.
    void resolveLinkTargets() override;

    // Sets the knob's host parameter (the host is told) and drives the links,
    // also when the value is the one it had.
    void setMacroHostValue (int index, float value);

    // The link editors tell the processor's listeners that a link was added
    // or removed.
    void notifyMacroLinkAdded();
    void notifyMacroLinkRemoved();

    // Learning: with the pending learn -1 (the first macro without links) or
    // a macro index, the touched parameter at path becomes a link of that
    // macro; the knob is named after it while it has its default name and
    // moves to the parameter's value. The pending learn is -2 afterwards
    // (learning off).
    // The AAX build's older engine keeps no pending learn: nothing is linked
    // by touching a parameter there.
    void setPendingMacroLearn (int macroIndex) noexcept;
    int getPendingMacroLearn() const noexcept { return pendingMacroLearn.load(); }
    void linkParameterToMacro (const juce::String& path, juce::AudioProcessor* plugin, int parameterIndex);
    LayerProcessor* findLayerOwningPlugin (const juce::AudioProcessor* plugin) const;

    // Every link's cached layer from its path.
    void refreshLinkTargets();
    // Drops every link whose path names nothing.
    void removeUnresolvableLinks();
    // Copies the macro's links that address layer 1 of a kind to the other
    // layers of that kind (a path that is there already is not added twice).
    void extendMacroLinksToAllLayers (int macroIndex, bool notify);
    void extendAllMacroLinksToAllLayers();

    // The macro's definition back to its defaults without links; the
    // controller stays.
    void resetMacro (int index);
    // Every macro back to its defaults, without links (an INIT).
    void resetMacros();
    // The knob's name, also as its host parameter's name (the host is told).
    void setMacroName (int index, const juce::String& name);

    // Spans the link by a mapping mode (MacroLinkMappingMode ids 1..5)
    // around its target's current value, then moves the knob to where the
    // link gives that value. Returns the knob position (0 when nothing was
    // done).
    float applyLinkMappingMode (int macroIndex, int linkIndex, int modeId);

    // The last step of a patch load, once its layers are in: every knob's
    // host parameter takes the knob's value and its links are driven once,
    // against the new layers. Links to the patch commands ("init", "load",
    // "embed", "variation") are not run by a load.
    void applyLoadedValues();

    //==========================================================================
    // Link maintenance (MacroLinkMaintenance.cpp): where layer
    // and insert changes reach the macro links that address them by
    // position (the layer services tell them as LayerLinks). Message thread.
    void removeLinksToLayer (const LayerProcessor& layer) override;
    void removeInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int index) override;
    void removeLinksToInsert (const LayerProcessor& layer, bool isMidiInsert, int index) override;
    void removeLinksToInstrument (const LayerProcessor& layer) override;
    void renumberInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int from, int to) override;

    // After renumbering: every link's path follows its layer's position.
    void renumberLinkPaths() override;

    // Writes the layer's current number into path (layer words "inst" and
    // "midi" 1-based; an audio-effect layer "master" at position 0, else
    // "aux" and its position).
    // True, with path unchanged, when the layer is not in the list that the
    // path's first word names.
    bool renumberLinkPath (const LayerProcessor& layer, juce::String& path) const;

    // "inst/" n or "midi/" n, "aux/" k or "master"; empty for a layer in no list.
    juce::String getLayerLinkPrefix (const LayerProcessor& layer) const;
    // The prefix of the layer's inserts of a kind, ending with "/"; empty for
    // a layer in no list or without such a chain.
    juce::String getInsertLinkPrefix (const LayerProcessor& layer, bool isMidiInsert) const;

    // Links between this processor's macros and the same-numbered macros of
    // an embedded instance in instrument layer instrumentIndex: every macro
    // with all, else only those whose embedded macro has links.
    void linkEmbeddedInstanceMacros (int instrumentIndex, EmbeddedEngine& embedded, bool all, bool notify) override;
    void addEmbeddedInstanceMacroLinks (bool all, bool notify);
    void removeEmbeddedInstanceLinks (const LayerProcessor& layer) override;
    void removeEmbeddedInstanceLinksForAll();
    // Links stored against an embedded instance's default macro names
    // ("Macro" k) follow the names its macros carry now.
    void updateEmbeddedMacroLinkNames();

    //==========================================================================
    // Controllers, presets and the clipboard (MacroKnobControllers.cpp).
    // Message thread.

    // The controller that drives a macro (0..127, 128 channel pressure, -1
    // none). A standalone or plug-in processor also keeps it in the settings
    // ("macroMidiCcAssignments"), shared by every patch; an embedded instance
    // keeps it in its patch.
    void setMacroCcNumber (int index, int cc);
    // Every macro's controller from the settings (stored with the defaults
    // macro1 = 1, macro2 = 2, macro3 = 4, macro4 = 67 when absent).
    void loadMacroCcAssignments();

    // A knob turned on screen sends its controller (channel pressure for
    // 128, value 0..1 as 0..127) through the GUI MIDI queue to the layers.
    void sendMacroMidi (int index, float value);

    // "PlexaMacroPreset": every macro's definition and links (no values
    // taken on load, no controllers). "PlexaMidiCCPreset": every macro's
    // controller. Elements with other tags are ignored.
    std::unique_ptr<juce::XmlElement> createMacroPresetXml() const;
    void loadMacroPresetXml (const juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> createMidiCcPresetXml() const;
    void loadMidiCcPresetXml (const juce::XmlElement& element);

    // One macro's definition on the system clipboard as XML text; pasting it
    // onto a knob (swap: the knob's own definition goes to the clipboard
    // first); the knob's value as text, and a value from text that drives
    // the links without moving the host parameter.
    void copyMacroToClipboard (int index);
    void pasteMacroFromClipboard (int index, bool swap);
    void copyMacroValueToClipboard (int index);
    void setMacroValueFromClipboard (int index);

private:
    class LinkTargets;

    // Appends count macros ("macro1", "Macro1", range 0..1, no controller,
    // no links) to macros and returns their host parameters.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (juce::OwnedArray<MacroParameter>& macros, int count);

    int findMacroIndex (const juce::String& parameterID) const noexcept;
    // Sets every enabled, not held link of the macro to its table's value
    // at x. Not on the audio thread.
    void driveMacroLinks (int index, float x);
    // The knob's value taken from a normalised one, for its links to follow
    // at the next block.
    void moveForNextBlock (int index, float normalised, bool tellHost) noexcept;
    // The knob (one there is) takes the normalised value; its links do not
    // follow.
    void storeValue (int index, float normalised) noexcept;
    // Drives the links of knob index at x (false when its targets are out of
    // date: the move then waits for them); and the knobs those links moved,
    // round after round, and the stored settings last.
    bool driveMovedKnob (LinkTargets& targets, int index, float x) noexcept;
    void followMoves (LinkTargets& targets) noexcept;
    // The knob's links follow at the next drive.
    void markMovePending (MacroParameter& macro) noexcept;
    // Message thread: the targets of one knob's links (all knobs for -1),
    // handed to the thread that renders; the other knobs' stay.
    void resolveKnobs (int onlyIndex);
    // A knob's link list published an edit.
    void linksPublished (int index);
    // Message thread, after the thread that renders moved knobs: the host
    // hears of the moves it did not make, the link commands run, out-of-date
    // targets are resolved again.
    void followMovesOnMessageThread();
    void tellHostOfMoves();
    void runPendingCommands();
    // Applies fn to every macro's links, then tells the processor's
    // listeners that the macros changed.
    template <typename Fn>
    void editAllMacroLinks (Fn&& fn)
    {
        for (auto* macro : macros)
            fn (macro->links);

        notifyMacrosChanged();
    }
    void notifyMacrosChanged();

    juce::AudioProcessor& knobsOwner;
    const Services services;
    juce::OwnedArray<MacroParameter> macros;
    juce::AudioProcessorValueTreeState parameters;

    std::atomic<int> pendingMacroLearn{-2};

    // The tree's copy of each knob's value, kept with moves that bypass the
    // tree (by macro index).
    std::vector<std::atomic<float>*> treeValues;

    // What the links' paths named when they were last resolved. Replaced on
    // the message thread while the thread that renders is kept out (the
    // paths' real-time gate); read only by that thread and, while it is kept
    // out, by the message thread.
    std::unique_ptr<LinkTargets> linkTargets;
    std::atomic<bool> anyMovePending{false};
    // Link commands of tables already replaced, for the message thread.
    std::vector<std::pair<juce::String, float>> commandsOfReplacedTargets;
    // Raised by the thread that renders; made by attach(), gone by detach().
    std::unique_ptr<AudioThreadEvents::Notice> movesToFollow;
    std::atomic<bool> targetsOutOfDate{false};

    // The host's points for the next block (the host's thread writes them
    // before it calls for the block, the thread that renders it takes them).
    std::array<BlockPoint, maxBlockPoints> hostPoints;
    int numHostPoints = 0;
    // By knob: moved within the part landPointsInLayers hands out.
    std::vector<char> movedInPart;

    // Message thread: where the links of knob index, just resolved in
    // targets, may land within a block.
    void findPartLayers (LinkTargets& targets, size_t index);

    JUCE_DECLARE_NON_COPYABLE (MacroKnobs)
};
