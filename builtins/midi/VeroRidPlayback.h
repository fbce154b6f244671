#pragma once

#include "builtins/midi/VeroRidInput.h"
#include "builtins/midi/VeroRidKeys.h"
#include "builtins/midi/VeroRidMidiFile.h"
#include "builtins/midi/VeroRidNoteOutput.h"
#include "builtins/midi/VeroRidParameters.h"
#include "builtins/midi/VeroRidPhrase.h"
#include "builtins/midi/VeroRidTiming.h"
#include "core/Curves.h"

#include <atomic>

// VERORid's walk through the track: the file as the audio thread plays it,
// the selected track and its loop, and the events of each block's window of
// file ticks sent at their samples, transposed for the keys, limited to the
// output range and re-shaped in velocity, with the loop's and the file's
// ends inside a block.
//
// Audio thread: nothing here allocates, locks, touches files or posts to the
// message queue.
class VeroRidPlayback
{
public:
    struct Parts
    {
        const VeroRidParameters& parameters;
        const VeroRidTiming& timing;
        VeroRidPhrase& phrase;
        const VeroRidInput& input;
        VeroRidNoteOutput& notes;
        const FunctionTable& velocityTable;
        // The listed track that plays, as the editor reads it.
        std::atomic<int>& currentTrackIndex;
    };

    explicit VeroRidPlayback (const Parts& parts) noexcept
        : parameters (parts.parameters)
        , timing (parts.timing)
        , phrase (parts.phrase)
        , input (parts.input)
        , notes (parts.notes)
        , velocityTable (parts.velocityTable)
        , currentTrackIndex (parts.currentTrackIndex)
    {
    }

    // The file handed over (null for none); no track plays until one is
    // selected.
    void adopt (const VeroRidFileData* newFile) noexcept;

    const VeroRidFileData* getFile() const noexcept { return file; }
    int getNumBars() const noexcept { return file != nullptr ? file->numBars : 0; }
    int getNumListedTracks() const noexcept { return file != nullptr ? file->getNumListedTracks() : 0; }
    int getTicksPerQuarterNote() const noexcept { return ticksPerQuarterNote; }
    int getTimeSigNumerator() const noexcept { return timeSigNumerator; }
    int getTimeSigDenominator() const noexcept { return timeSigDenominator; }

    // The selected loop reaches past the file's last bar.
    bool reachesPastFileEnd() const noexcept { return loopPastEnd; }

    // Picks the listed track (an index out of range picks 0); false when the
    // file has no such track (nothing plays).
    bool selectTrack (int listIndex) noexcept;

    // The loop over the bars the parameters select.
    void seekSelectedBars() noexcept;

    // Plays the block while the phrase runs; false when no track or an empty
    // one plays (the phase stands). restartPosition is where a phrase the
    // block restarted begins.
    bool render (bool restarted, int restartPosition, int firstBar, bool keysHeld) noexcept;

private:
    using FileEvent = juce::MidiMessageSequence::MidiEventHolder;

    void seekToPosition (int firstBar, int barsInLoop) noexcept;
    // The block's window of ticks, over the loop's or the file's end where
    // it lies inside.
    void playWindow (double startTick, int firstBar, const VeroRidKeyList& keys, bool keysHeld) noexcept;
    void playLoopTail (double loopStartTick, const VeroRidKeyList& keys, bool keysHeld) noexcept;
    void playOverLoopEnd (int start, double startTick, int firstBar, const VeroRidKeyList& keys, bool keysHeld) noexcept;
    void playOverFileEnd (int start, double startTick, double endTick, const VeroRidKeyList& keys, bool keysHeld) noexcept;
    void catchUpOnLead (const VeroRidKeyList& keys, double startTick, int position) noexcept;
    void playSequence (int start, int numSamples, int sampleOffset, double fromTick, double toTick, const VeroRidKeyList& keys, bool keysHeld) noexcept;
    void playEvent (const FileEvent& event, int position, const VeroRidKeyList& keys, const VeroRidKeyList& triggerKeys, const VeroRidKeyRules& rules) noexcept;
    void startFileNote (int key, const FileEvent& noteOn, int position, const VeroRidKeyRules& rules) noexcept;
    void endFileNote (const FileEvent& noteOff, int position, const VeroRidKeyList& triggerKeys, const VeroRidKeyRules& rules) noexcept;
    void endOfSequence() noexcept;
    int firstEventAtOrAfter (double tick) const noexcept;
    // The keys of the sounding notes, each once, in the notes' order.
    VeroRidKeyList getTriggerKeys() const noexcept;
    bool passesRange (int outputNote) const noexcept;
    int velocityFor (int fileVelocity) const noexcept;

    const VeroRidParameters& parameters;
    const VeroRidTiming& timing;
    VeroRidPhrase& phrase;
    const VeroRidInput& input;
    VeroRidNoteOutput& notes;
    const FunctionTable& velocityTable;
    std::atomic<int>& currentTrackIndex;

    const VeroRidFileData* file = nullptr;
    const juce::MidiMessageSequence* currentTrack = nullptr;
    int loopStart = 0, loopEnd = 0;
    // The loop reaches past the file's last bar.
    bool loopPastEnd = false;
    int ticksPerQuarterNote = 480;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    double fileEndTick = 0.0;
    // Where the last window of file ticks ended (see playSequence).
    double windowEndTick = -1.0e300;
    // The first tick the walk plays, while the phrase has not reached its
    // loop's start.
    double notBeforeTick = -1.0e300;

    JUCE_DECLARE_NON_COPYABLE (VeroRidPlayback)
};
