#pragma once

#include "builtins/framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_cryptography/juce_cryptography.h>

class EngineRoot;
class LayerCommands;
class LayerPlugins;
class LayerStack;
class MacroKnobs;
class MenuModel;
class MidiInputStage;
class PatchState;
class PluginManager;
class PluginWindowHost;
class UserSettings;
struct EngineBroadcasters;

// A processor's patch files (".plexa", the state's bytes): saving them,
// loading them in the load modes (also into a new layer around an embedded
// engine), the patch's picture and variation names, the auto-saved history
// with its REVERT/Recall menu, and change detection by the MD5 of the state.
//
// It loads and writes through the patch state's public calls, adds layers
// through the layer commands and tells the user through the engine root's
// UI services; the state's bytes and the editor's plug-in windows it asks
// of its Host (the processor).
//
// Message thread.
class PatchFiles
{
public:
    static constexpr const char* patchFileExtension = ".plexa";

    class Host
    {
    public:
        virtual ~Host() = default;

        // The state's element, as a host would get it written (the patch
        // files write it in the same binary form, once they have checked
        // that it will load again).
        virtual std::unique_ptr<juce::XmlElement> getStateXml() = 0;
        // The editor that shows plug-in windows; null while none is open.
        virtual PluginWindowHost* getPluginWindowHost() = 0;
    };

    // An embedded engine made for a patch gets engineOwner as its owner.
    PatchFiles (Host& host,
                EngineRoot& root,
                PatchState& patchState,
                LayerStack& layerStack,
                LayerCommands& layerCommands,
                LayerPlugins& layerPlugins,
                MacroKnobs& macroKnobs,
                MidiInputStage& midiInput,
                EngineBroadcasters& broadcasters,
                PluginManager& pluginManager,
                UserSettings& settings,
                InternalPlugin::Owner& engineOwner) noexcept;

    // Writes the state to file. True when written; then the state counts as
    // saved, file becomes the current patch file and eventPatchSaved is
    // sent. A failed write is shown to the user and changes nothing; so is
    // a state that the next load would refuse (over a read limit), which is
    // not written at all.
    bool savePatchStateToFile (const juce::File& file);

    // Writes one layer's element to file as a layer preset (XML text), or
    // tells the user why not (as savePatchStateToFile).
    bool saveLayerPresetFile (const juce::XmlElement& layer, const juce::File& file);

    // One patch file per instrument layer beside file ("<name> L<n>.plexa"),
    // each with that layer and every MIDI and audio-effect layer. The files
    // written are appended to writtenFiles; false when any write failed
    // (shown to the user). The current patch is untouched.
    bool savePerLayerPatchFiles (const juce::File& file, juce::Array<juce::File>& writtenFiles);

    // Loads a patch file in a load mode. Mode 0 makes the file the current
    // patch file once it loaded (forgetFile: no current file, no database
    // row); modes 3 and 4 load it into a new layer around an embedded
    // engine, named layerName. False when the file did not load (modes 0
    // to 2; the reasons are in loadErrors).
    bool loadPatchFile (const juce::File& file, int mode, const juce::String& layerName, bool forgetFile);

    // A new instrument layer around an embedded engine that loads patch (a
    // patch file's bytes). False, with the reason in the load errors (or an alert
    // for the layer limit), when no layer was made or its engine refused the
    // patch; the engine's own load errors join the load errors.
    bool loadPatchIntoNewLayer (const juce::MemoryBlock& patch, bool noPitchShift, const juce::String& layerName, const juce::Image& image);

    // The picture of a patch: "Media/<patch name>.png" (or ".jpg") in its
    // library, else the first picture in the patch's own folder.
    juce::Image findPatchImage (const juce::String& patchPath) const;

    // The current patch's variation names from a text file, one per
    // non-empty line; true when there is at least one.
    bool loadVariationNames (const juce::File& file);

    // True when the state differs from the one last loaded, saved or
    // initialised.
    bool isPatchModified();

    // Before the patch is replaced (or the program quits): asks when
    // "warnAboutChanges" is on, then auto-saves the patch into "Auto-Saved
    // Patches", keeping the newest "numAutoSaves" of them. True: go ahead.
    // Without quitting, an unchanged patch needs neither.
    bool confirmDiscardChanges (bool quitting);

    // The REVERT/Recall menu of the patch history, and what its items do:
    // 1 reloads the current patch file, 2.. the auto-saved patches from the
    // newest. With revertAtOnce (Alt held on the button) the menu is skipped
    // and the patch reverted.
    static constexpr int revertMenuId = 1, firstRecallMenuId = 2;
    MenuModel createPatchHistoryMenu() const;
    void patchHistoryMenuChosen (int itemId);
    void showPatchHistoryMenu (bool revertAtOnce);

    // Whether the history has anything to offer: a current patch file that
    // exists, or auto-saved patches while auto-saving is on.
    bool canRevertOrRecall() const;

    // The auto-saved patches (only files named as the auto-save names them),
    // oldest first.
    juce::Array<juce::File> getAutoSavedPatches() const;

    // "YYYY-MM-DD hh-mm-ss " and the patch name as a legal file name with
    // ".plexa".
    static juce::String makeAutoSaveFileName (const juce::Time& time, const juce::String& patchName);

    // The patch file last loaded (mode 0) or saved; none after INIT.
    const juce::File& getCurrentPatchFile() const noexcept { return currentPatchFile; }
    void setCurrentPatchFile (const juce::File& file) { currentPatchFile = file; }

    // From now on the patch counts as unchanged (after a load or an INIT):
    // its state now, or the one with that digest.
    void markUnchanged();
    void markUnchanged (const juce::MD5& digest) { savedStateDigest = digest; }

private:
    // Writes data to file; on failure tells the user and returns false.
    bool writePatchData (const juce::File& file, const juce::MemoryBlock& data);
    // Writes patch, as data, to file once it is sure to load again.
    bool writeCheckedPatch (const juce::File& file, const juce::XmlElement& patch, juce::MemoryBlock& data);
    // False, with the reason shown under title, when element written as
    // numBytes would not load again.
    bool isLoadable (const juce::XmlElement& element, size_t numBytes, const juce::File& file, const juce::String& what, const juce::String& title);
    void writeAutoSave (const juce::XmlElement& patch, const juce::MemoryBlock& state);
    void revertPatch();

    Host& host;
    EngineRoot& root;
    PatchState& patchState;
    LayerStack& layers;
    LayerCommands& layerCommands;
    LayerPlugins& layerPlugins;
    MacroKnobs& macroKnobs;
    MidiInputStage& midiInput;
    EngineBroadcasters& broadcasters;
    PluginManager& pluginManager;
    UserSettings& settings;
    InternalPlugin::Owner& engineOwner;

    juce::File currentPatchFile;
    // MD5 of the state last loaded, saved or initialised.
    juce::MD5 savedStateDigest;

    JUCE_DECLARE_NON_COPYABLE (PatchFiles)
};
