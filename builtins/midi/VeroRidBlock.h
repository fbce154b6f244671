#pragma once

#include "builtins/midi/VeroRidInput.h"
#include "builtins/midi/VeroRidNoteOutput.h"
#include "builtins/midi/VeroRidParameters.h"
#include "builtins/midi/VeroRidPhrase.h"
#include "builtins/midi/VeroRidPlayback.h"
#include "builtins/midi/VeroRidTiming.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// One block of VERORid's phrase, after its input: the timing from the
// host's tempo and position, the transport, key and audition rules that
// start and end the phrase, the walk through the track, and the phase's
// advance.
//
// Audio thread: nothing here allocates, locks, touches files or posts to the
// message queue.
class VeroRidBlock
{
public:
    struct Parts
    {
        const VeroRidParameters& parameters;
        VeroRidTiming& timing;
        VeroRidPhrase& phrase;
        const VeroRidInput& input;
        VeroRidPlayback& playback;
        VeroRidNoteOutput& notes;
        // The processor's, read by the editor: the speed the parameters set,
        // the host's play state and the file's beats per bar.
        const std::atomic<double>& speedFactor;
        std::atomic<bool>& wasHostPlaying;
        std::atomic<int>& beatsPerBar;
    };

    explicit VeroRidBlock (const Parts& parts) noexcept
        : parameters (parts.parameters)
        , timing (parts.timing)
        , phrase (parts.phrase)
        , input (parts.input)
        , playback (parts.playback)
        , notes (parts.notes)
        , speedFactor (parts.speedFactor)
        , wasHostPlaying (parts.wasHostPlaying)
        , beatsPerBar (parts.beatsPerBar)
    {
    }

    // Plays a block of numSamples by the host's clock (null for none); true
    // when the phrase's position changed for the editor.
    bool play (int numSamples, juce::AudioPlayHead* head) noexcept;

private:
    // This block's clock: the host's tempo, play state and position, and
    // what the timing and the transport made of them.
    struct Clock
    {
        double bpm = 0.0;
        bool hostPlaying = false;
        double ppq = 0.0;
        // The host began to play (or jumped back, in a mode that loops);
        // the host stopped.
        bool started = false, stopped = false;
        double speed = 1.0;
        int firstBar = 0;
        // The lead (above 0) or lag (below 0) in the file's quarter notes.
        double offsetQuarters = 0.0;
    };

    static Clock readHostClock (juce::AudioPlayHead* head) noexcept;
    void updateTiming (Clock& clock) noexcept;
    void followHostTransport (Clock& clock, int mode) noexcept;
    void playPhrase (const Clock& clock, int mode, bool anyKeyDown) noexcept;
    void followHostPosition (const Clock& clock, int mode, double hostQuarters) noexcept;
    // True when a key restarted the phrase.
    bool followKeys (int mode, bool anyKeyDown, double phaseAtOffset) noexcept;
    // True when the audition started the phrase.
    bool followAudition (double phaseAtOffset) noexcept;
    void wrapPhase (int mode) noexcept;
    void endPhrase() noexcept;

    const VeroRidParameters& parameters;
    VeroRidTiming& timing;
    VeroRidPhrase& phrase;
    const VeroRidInput& input;
    VeroRidPlayback& playback;
    VeroRidNoteOutput& notes;
    const std::atomic<double>& speedFactor;
    std::atomic<bool>& wasHostPlaying;
    std::atomic<int>& beatsPerBar;

    int appliedLoopMode = -1;
    double lastHostPpq = -1.0;
    // Where a restart of the phrase by this block's keys begins.
    int restartPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (VeroRidBlock)
};
