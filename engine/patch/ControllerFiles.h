#pragma once

#include "engine/patch/MidiControllerMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MidiInputStage;
class ParametersManager;
class PatchFiles;
class PatchState;
class EngineRoot;
class UserSettings;

// The processor's MIDI controller files, which map a MIDI source's
// controllers and notes to parameter paths and MIDI actions before its
// messages reach the engine (ControllerFiles.cpp), and its MIDI bank files,
// through which a bank select and a program change load a patch of the
// preset database (ControllerBankFiles.cpp). It drives the parameter paths
// of the root it is handed and the MIDI input stage, loads a bank's patch
// through the patch files (with its row in the patch state), reads its
// folders from the settings and alerts through the root's UI.
class ControllerFiles
{
public:
    ControllerFiles (ParametersManager& pathRoot, MidiInputStage& input, PatchFiles& patchFiles, PatchState& patchState, UserSettings& settings, const EngineRoot& root) noexcept
        : pathRoot (pathRoot)
        , input (input)
        , patchFiles (patchFiles)
        , patchState (patchState)
        , settings (settings)
        , root (root)
    {
    }

    // Message thread, once, by the standalone program's processor while it
    // is constructed: every "*.txt" directly in "MIDI Controller Files", in
    // name order, becomes one mapping. Without the folder nothing changes.
    void loadMidiControllerFiles();

    // Device and OSC threads: lets the MIDI controller files consume or
    // rewrite a message from the named source before the engine sees it.
    // True when consumed. The first mapping that applies to the source and
    // maps the message decides; channel conversions of every mapping that
    // applies stay in the message.
    bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message);

    // Runs a mapping's action on message: "suppress", "midi/panic",
    // "midi/channelPressure" or "midi/cc/" n.
    enum MidiActionResult
    {
        midiActionInvalid = 0,   // unknown action, or a controller outside 0..127
        midiActionRewritten = 1, // the message was rewritten and goes on
        midiActionUsedUp = 2     // the message is dropped
    };
    int applyMidiControllerAction (const juce::String& target, juce::MidiMessage& message);

    // Message thread, on the processor's program-change event: loads the
    // patch that the bank file "MIDI Bank Files"/<bankMsb + 1>_<bankLsb +
    // 1>.txt lists for programNumber. Failures change nothing; they are
    // shown only when "midiProgramChangeMessagesEnable" is on.
    void handleBankProgramChange();

    // Read once at construction (standalone program only).
    const std::vector<MidiControllerMapping>& getMidiControllerMappings() const noexcept { return midiControllerMappings; }

private:
    ParametersManager& pathRoot;
    MidiInputStage& input;
    PatchFiles& patchFiles;
    PatchState& patchState;
    UserSettings& settings;
    const EngineRoot& root; // its UI shows the bank files' alerts
    std::vector<MidiControllerMapping> midiControllerMappings;

    JUCE_DECLARE_NON_COPYABLE (ControllerFiles)
};
