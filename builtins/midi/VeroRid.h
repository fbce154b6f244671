#pragma once

#include "builtins/midi/MidiNoteEffect.h"
#include "builtins/midi/VeroRidBlock.h"
#include "builtins/midi/VeroRidInput.h"
#include "builtins/midi/VeroRidMidiFile.h"
#include "builtins/midi/VeroRidNoteOutput.h"
#include "builtins/midi/VeroRidParameters.h"
#include "builtins/midi/VeroRidPhrase.h"
#include "builtins/midi/VeroRidPlayback.h"
#include "builtins/midi/VeroRidTiming.h"
#include "core/AudioThreadEvents.h"
#include "core/Curves.h"
#include "core/EventBus.h"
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
    void prepareEffect (double sampleRate, int maximumBlockSize) override;
    void resetEffect() noexcept override;

    //==========================================================================
    // The audio thread's (VeroRid.cpp): the requests of the other threads,
    // then the block's input (VeroRidInput) and its phrase (VeroRidBlock,
    // which walks the track through VeroRidPlayback). Nothing of it
    // allocates, locks, touches files or posts to the message queue.
    void renderMidi (int numSamples, const juce::MidiBuffer& midi) noexcept override;
    void takeRequests() noexcept;
    void adoptOfferedFile() noexcept;
    void applyTrackSelection (int listIndex) noexcept;
    // The settings that decide which notes come out and which note-offs end
    // them, packed together so that a change of any ends what sounds.
    void endNotesOfOtherSettings() noexcept;
    void choosePhrasewellTrack (int key) noexcept;
    bool holdsNotes() const noexcept override { return phrase.holdsNotes(); }
    void forgetNotes() noexcept override;
    void bypassMidi (juce::MidiBuffer& midi) noexcept override;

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
    bool bypassFlushed = false;
    juce::int64 lastNoteSettings = -1;
    VeroRidTiming timing;
    VeroRidPhrase phrase{auditionRequest, auditionPlaying, playPosition};
    VeroRidNoteOutput notes{output, parameters};
    VeroRidInput input{parameters, notes, phrase};
    VeroRidPlayback playback{{parameters, timing, phrase, input, notes, velocityTable, currentTrackIndex}};
    VeroRidBlock block{{parameters, timing, phrase, input, playback, notes, speedFactor, wasHostPlaying, beatsPerBar}};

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
