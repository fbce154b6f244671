#pragma once

#include "builtins/midi/MidiNoteEffect.h"
#include "builtins/midi/VeroRidMidiFile.h"
#include "builtins/midi/VeroRidNoteOutput.h"
#include "builtins/midi/VeroRidParameters.h"
#include "core/AudioThreadEvents.h"
#include "core/Curves.h"
#include "core/EventBus.h"
#include "core/NoteTracker.h"
#include "core/RealtimeHandOver.h"
#include "presets/LibraryPathResolver.h"

#include <array>
#include <atomic>

class VeroRidEditor; // the GUI layer's (gui/builtins)

// VERORid, the phrase player: plays one track of a Standard MIDI File inside
// a MIDI layer, started by held keys, by the host transport or by the
// editor's audition switch; looped over a range of bars, sped up or slowed
// down against the host tempo, transposed by the played keys, limited to an
// output note range, re-shaped in velocity and shifted by a lead or lag.
//
// Threads. The audio thread owns everything playback reads and writes: the
// loaded file as it plays it, the phrase position, the notes it has sent.
// The layer graph renders without the processor's callback lock, so the
// message thread never changes those directly: a loaded file is handed over
// lock-free (RealtimeHandOver) and taken at the start of the next block, and
// track changes, bar-range changes, resets and stop requests are atomics the
// next block applies. Parameters reach the audio code through the working
// copy (VeroRidParameters). Notices for the message thread (note numbers for
// the note box's learning, change messages, file steps asked for by
// automation) go through the processor's own AudioThreadEvents: the audio
// thread never allocates, locks or posts.
class VeroRid : public MidiNoteEffect, public juce::AudioProcessorValueTreeState::Listener, public EventBroadcaster
{
public:
    static constexpr BuiltinInfo info{"VERORid", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = VeroRidEditor;

    static constexpr const char* midiFilesFolderName = "MIDI Files";
    static constexpr int velocityTableSize = 128;

    // The most generated notes that sound at once; a note-on beyond them is
    // not sent, so that no note is left without its note-off.
    static constexpr int maxSoundingNotes = VeroRidSoundingNotes::capacity;

    static juce::PluginDescription getDescription();

    explicit VeroRid (const juce::PluginDescription& description);
    ~VeroRid() override;

    // Listeners of both kinds: the host's (AudioProcessorListener) and the
    // note boxes' (EventListener).
    using EventBroadcaster::addListener;
    using EventBroadcaster::removeListener;
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterId, float newValue) override;

    //==========================================================================
    // Operations for the editor and the state code (message thread unless
    // said otherwise).

    // Picks the listed track (an index out of range picks 0). Any thread.
    void selectTrack (int listIndex) noexcept;
    void selectPreviousTrack();
    void selectNextTrack();

    // False when unchanged. Any thread.
    bool setAuditionRequest (bool shouldAudition) noexcept;

    int getNumTrackEvents (int listIndex) const;

    // Sets cc127, passPB and passCC to 0, notifying the host.
    void resetPassSwitches();

    // 12 keys, fewer while keyNote + count exceeds 128; clears their tracks.
    void updatePhrasewellKeyCount();

    //==========================================================================
    // MIDI files (message thread).

    // Loads path; scanFolder rescans the folder's list of MIDI files, else
    // the stored relative path is recomputed from the file. False with
    // getErrorMessage() set when the file is missing or cannot be played.
    bool loadMidiFile (const juce::String& path, bool scanFolder);

    // A file dropped on or chosen in the editor: ties it to its library and
    // selects all its bars.
    void openFile (const juce::String& path);

    // The file the stored library name and relative path name.
    void loadFromLibraryPath();

    void nextMidiFile();
    void previousMidiFile();

    void setLibraryName (const juce::String& name);
    juce::File getBrowseFolder() const;
    juce::String getMidiFileButtonText() const;
    void clearErrorMessage();
    bool takeFileChangedFlag() noexcept { return fileChanged.exchange (false); }
    bool takeStateLoadedFlag() noexcept { return stateLoaded.exchange (false); }

    const juce::String& getFileName() const noexcept { return fileName; }
    const juce::String& getMidiFilePath() const noexcept { return midiFilePath; }
    const juce::String& getFullPath() const noexcept { return fullPath; }
    const juce::String& getLibraryName() const noexcept { return libraryName; }
    const juce::String& getErrorMessage() const noexcept { return errorMessage; }
    const juce::StringArray& getTrackNames() const noexcept { return trackNames; }
    const juce::Array<juce::File>& getFolderFiles() const noexcept { return folderFiles; }
    int getFolderIndex() const noexcept { return folderIndex; }

    //==========================================================================
    // Read by the editor without a lock.
    std::atomic<double> playPosition{0.0};
    std::atomic<int> numBars{1};
    std::atomic<int> beatsPerBar{4};
    std::atomic<double> speedFactor{1.0};
    std::atomic<bool> wasHostPlaying{false};
    std::atomic<bool> auditionPlaying{false};
    std::atomic<int> numTracks{0};
    std::atomic<int> currentTrackIndex{-1};
    std::atomic<bool> phrasewellEnabled{false};
    std::atomic<int> phrasewellKeyCount{12};
    // 0 makes the choice on each note-on; any other value turns it off.
    std::atomic<int> phrasewellMode{0};
    // For each key of the zone, a list index; the editor's table writes them.
    std::array<std::atomic<int>, 128> phrasewellTracks{};

    // The editor edits the curve on the message thread and re-renders the
    // table, whose entries the audio thread reads one by one.
    PiecewiseCurve velocityCurve;
    FunctionTable velocityTable{velocityTableSize};

    juce::AudioProcessorValueTreeState valueTreeState;
    VeroRidParameters parameters;

    // The processor's own notices: note numbers for learning and change
    // messages, raised on the audio thread and delivered on the message
    // thread. Tests deliver them at once through it.

    // Read by tests: the generated notes sounding now.
    int getNumSoundingNotes() const noexcept { return notes.sounding().size(); }

private:
    using KeyList = VeroRidKeyList;
    using KeyRules = VeroRidKeyRules;

    void prepareEffect (double sampleRate, int maximumBlockSize) override;
    void resetEffect() noexcept override;

    //==========================================================================
    // The audio thread's. Nothing of it allocates, locks, touches files or
    // posts to the message queue.

    // The block (VeroRidBlock.cpp).
    // This block's clock: the host's tempo, play state and position, and
    // what the timing and the transport made of them.
    struct BlockClock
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

    void renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept override;
    void startBlock (int numSamples, const juce::MidiBuffer& input) noexcept;
    void takeRequests() noexcept;
    void adoptOfferedFile() noexcept;
    BlockClock readHostClock() const noexcept;
    void updateTiming (BlockClock& clock) noexcept;
    void followHostTransport (BlockClock& clock, int mode) noexcept;
    void playBlock (const BlockClock& clock, int mode, bool anyKeyDown) noexcept;
    void followHostPosition (const BlockClock& clock, int mode, double hostQuarters) noexcept;
    // True when a key restarted the phrase.
    bool followKeys (int mode, bool anyKeyDown, double phaseAtOffset) noexcept;
    // True when the audition started the phrase.
    bool followAudition (double phaseAtOffset) noexcept;
    void wrapPhase (int mode) noexcept;
    void endPhrase() noexcept;
    void endAudition() noexcept;
    // The settings that decide which notes come out and which note-offs end
    // them, packed together so that a change of any shows.
    juce::int64 noteSettings() const noexcept;
    // A new position in the loop: no pass's end is left to play.
    void setPhase (double newPhase) noexcept
    {
        phase = newPhase;
        loopTailPending = oneShotEndsAfterTail = false;
    }

    // The input (VeroRidInput.cpp).
    void handleInput (const juce::uint8* data, int size, int position) noexcept;
    void handleKeyDown (const juce::uint8* data, int size, int position) noexcept;
    void handleKeyUp (const juce::uint8* data, int size, int position) noexcept;
    void handleSustain (const juce::uint8* data, int size, int position) noexcept;
    void choosePhrasewellTrack (int key) noexcept;
    void handlePolyTransposeKey (int key) noexcept;
    void stopOnPanic (int position) noexcept;

    // The walk through the track (VeroRidPlayback.cpp).
    // While a phrase plays (keys, a latch, the host or the audition started
    // it), its notes are its own.
    bool holdsNotes() const noexcept override { return playing || noteStarted || keyLatch || auditionPlaying.load(); }
    void applyTrackSelection (int listIndex) noexcept;
    void seekToPosition (int firstBar, int barsInLoop) noexcept;
    int getNumBarsPlaying() const noexcept;
    using FileEvent = juce::MidiMessageSequence::MidiEventHolder;

    bool render (bool restarted, int firstBar, bool keysHeld) noexcept;
    void playLoopTail (double loopStartTick, const KeyList& keys, bool keysHeld) noexcept;
    void playOverLoopEnd (int start, double startTick, int firstBar, const KeyList& keys, bool keysHeld) noexcept;
    void playOverFileEnd (int start, double startTick, double endTick, const KeyList& keys, bool keysHeld) noexcept;
    void catchUpOnLead (const KeyList& keys, double startTick, int position) noexcept;
    void playSequence (int start, int numSamples, int sampleOffset, double fromTick, double toTick, const KeyList& keys, bool keysHeld) noexcept;
    void playEvent (const FileEvent& event, int position, const KeyList& keys, const KeyList& triggerKeys, const KeyRules& rules) noexcept;
    void startFileNote (int key, const FileEvent& noteOn, int position, const KeyRules& rules) noexcept;
    void endFileNote (const FileEvent& noteOff, int position, const KeyList& triggerKeys, const KeyRules& rules) noexcept;
    void endOfSequence() noexcept;
    int firstEventAtOrAfter (double tick) const noexcept;
    KeyList getKeys() const noexcept;
    // The keys of the sounding notes, each once, in the notes' order.
    KeyList getTriggerKeys() const noexcept;
    KeyRules getKeyRules() const noexcept;

    // The output and the notes sent (VeroRidNotes.cpp).
    void forgetNotes() noexcept override;
    void bypassMidi (juce::MidiBuffer& midi) noexcept override;
    int velocityFor (int fileVelocity) const noexcept;
    // A generated velocity scaled by the key that triggered it, when the
    // phrase follows its keys' velocity.
    int followingKey (int velocity, int triggerKey) const noexcept;
    static std::array<juce::uint8, 128> filledWith (juce::uint8 value) noexcept
    {
        std::array<juce::uint8, 128> values;
        values.fill (value);
        return values;
    }
    bool passesRange (int outputNote) const noexcept;

    //==========================================================================
    // Message thread (VeroRid.cpp, VeroRidFiles.cpp, VeroRidState.cpp).
    void publishFile (std::shared_ptr<const VeroRidFileData> next);
    void stepFolder (int direction);
    void setParameter (const char* parameterId, float value);
    void stepTrack (int direction);
    void stepMidiFile (int direction);
    void renderVelocityTable();
    void restoreOlderState (const juce::XmlElement& xml);
    void putParameterTreeInTableOrder();

    //==========================================================================
    AudioThreadEvents::Notice nextFileNotice{getAudioThreadEvents(), [this]
                                             { nextMidiFile(); }};
    AudioThreadEvents::Notice previousFileNotice{getAudioThreadEvents(), [this]
                                                 { previousMidiFile(); }};
    AudioThreadEvents::Notice freeRetiredNotice{getAudioThreadEvents(), [this]
                                                { files.freeRetired(); }};

    // The message thread's view of the loaded file (for the track list and
    // bar texts) and the hand-over to the audio thread; a null offer means
    // no file (nothing plays).
    std::shared_ptr<const VeroRidFileData> loadedFile;
    struct Offer
    {
        std::shared_ptr<const VeroRidFileData> file;
    };
    RealtimeHandOver<Offer> files;

    // Requests for the next block.
    std::atomic<bool> trackRequested{false};
    std::atomic<bool> seekRequested{false};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> auditionRequest{false};

    // The audio thread's.
    const VeroRidFileData* file = nullptr;
    const juce::MidiMessageSequence* currentTrack = nullptr;
    int appliedTrack = -1;
    int loopStart = 0, loopEnd = 0;
    int ticksPerQuarterNote = 480;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    double fileEndTick = 0.0;
    double samplePeriod = 1.0 / 44100.0;
    int blockSize = 0;
    double msPerTick = 500.0 / 480.0;
    double quartersPerBar = 0.0, fileQuarters = 0.0, loopQuarters = 0.0;
    double fileTicks = 0.0, loopTicks = 0.0;
    double ticksPerSample = 0.0, samplesPerTick = 0.0, fileFractionPerSample = 0.0;
    double phase = 0.0;
    // The loop's pass wrapped with less than a block left: the next block
    // plays that stretch first (a one-shot ends after it).
    bool loopTailPending = false, oneShotEndsAfterTail = false;
    // The phase advance of one block (the loop's fraction) and the bars in
    // the loop, both as this block's timing found them.
    double phaseStep = 0.0;
    int barsInLoopNow = 1;
    double blockPlayPosition = 0.0;
    // Where the last window of file ticks ended (see playSequence).
    double windowEndTick = -1.0e300;
    bool playing = false;
    bool noteStarted = false;
    bool keyLatch = false;
    int appliedLoopMode = -1;
    double lastHostPpq = -1.0;
    bool bypassFlushed = false;
    juce::int64 lastNoteSettings = -1;
    bool loopPastEnd = false;
    int lastKey = 0;
    // How hard each key and the last of them were struck, for a phrase that
    // follows the key's velocity; as written before any key.
    std::array<juce::uint8, 128> keyVelocities = filledWith (127);
    juce::uint8 lastKeyVelocity = 127;
    bool noteOnThisBlock = false;
    // This block's first and last note-on, and where a restart of the
    // phrase by them begins.
    int firstNoteOnPosition = 0, lastNoteOnPosition = 0, restartPosition = 0;
    // This block's last key or pedal release, -1 for none.
    int lastReleasePosition = -1;
    // The first tick the walk plays, while the phrase has not reached its
    // loop's start.
    double notBeforeTick = -1.0e300;
    NoteTracker noteTracker;
    VeroRidNoteOutput notes{output, parameters};

    // Edge detection of the four button parameters.
    bool prevMidiDown = false, nextMidiDown = false, prevTrackDown = false, nextTrackDown = false;
    bool restoringState = false;

    //==========================================================================
    // MIDI file members (message thread).
    LibraryPathResolver pathResolver{[this]() -> const UserSettings&
                                     { return getUserSettings(); },
                                     midiFilesFolderName};
    juce::Array<juce::File> folderFiles;
    int folderIndex = -1;
    juce::String fileName, midiFilePath, fullPath, libraryName, errorMessage;
    bool libraryChanged = true;
    std::atomic<bool> fileChanged{false};
    std::atomic<bool> stateLoaded{false};
    juce::StringArray trackNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeroRid)
};
