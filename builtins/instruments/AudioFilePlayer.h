#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/AudioThreadEvents.h"
#include "core/NoteTracker.h"
#include "core/RealtimeHandOver.h"
#include "presets/LibraryPathResolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

class AudioFilePlayerEditor; // the GUI layer's (gui/builtins)

// The built-in "Audio File Player": plays one audio file, locked to the
// host's transport ("Sync to Transport") or started by the first held note
// and stopped when the last one ends ("MIDI start/stop"), optionally
// looping. The file is remembered as a library name and a path below that
// library's "Audio Files" folder.
//
// The file is decoded into memory on the message thread when it is opened and
// handed to the audio thread without a lock, so playing never touches the
// file. A stop is carried out by the audio thread in the block that decides
// it (which is silent), whether a message loop runs or not; the editor hears
// of it through a notice. Started by notes, it stops as well on All Notes
// Off, All Sound Off, a reset and a new preparation, which let go of the
// keys.
class AudioFilePlayer : public InternalPlugin,
                        public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"Audio File Player", BuiltinInfo::Kind::instrument, 0, 2, true, false};
    using Editor = AudioFilePlayerEditor;

    explicit AudioFilePlayer (const juce::PluginDescription& description);
    ~AudioFilePlayer() override;

    static juce::PluginDescription getDescription();

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;

    // Program 1 plays, 0 stops; the name is the file's.
    int getNumPrograms() override { return 2; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread. False when the file cannot be read as audio.
    bool openFile (const juce::String& path);
    void loadFromLibraryPath();
    void setLibraryName (const juce::String& name);
    juce::String getBrowseFolder() const;
    void clearFile();

    bool hasFile() const noexcept { return fileOpen; }
    bool isLooping() const noexcept { return fileOpen && looping.load(); }
    void setLooping (bool shouldLoop) noexcept;
    bool isPlaying() const noexcept { return playing.load(); }
    bool isSyncToTransport() const noexcept { return syncToTransport.load(); }
    void setSyncToTransport (bool sync) noexcept { syncToTransport.store (sync); }

    const juce::String& getLibraryName() const noexcept { return libraryName; }
    const juce::String& getRelativePath() const noexcept { return relativePath; }
    const juce::String& getFileName() const noexcept { return fileName; }
    const juce::String& getLastError() const noexcept { return lastError; }

    // The read position in frames of the file; the audio thread's, for tests.
    double getReadPosition() const noexcept { return readPosition.load(); }

    // Message thread: delivers the audio thread's change notices now rather
    // than at their next poll.
    void deliverAudioThreadNotices() { events.deliverPending(); }

    std::atomic<bool> stateChanged{false}, fileChanged{false};

private:
    struct Clip
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
    };

    int currentProgram = 0;
    LibraryPathResolver pathResolver{[this]() -> const UserSettings&
                                     { return getUserSettings(); },
                                     "Audio Files"};
    juce::AudioFormatManager formatManager;
    RealtimeHandOver<Clip> clips;
    bool fileOpen = false;
    std::atomic<bool> playing{false}, looping{false};
    std::atomic<bool> syncToTransport{false};
    NoteTracker heldNotes;
    juce::String libraryName, fileName, lastError, relativePath;
    std::atomic<bool> startedByMidi{false};
    // Set by a reset or a preparation: the next block lets go of the keys.
    std::atomic<bool> keysToForget{false};
    std::atomic<bool> rewindRequested{false};
    // The audio thread's: following the transport, a panic, a reset or a
    // new preparation silenced it, until a key or a new start of the
    // transport; and whether the transport played at the last block.
    bool silencedUntilStarted = false;
    std::atomic<bool> silenceRequested{false};
    bool hostWasPlaying = false;
    std::atomic<double> readPosition{0.0};
    double sampleRate = 44100.0;
    int blockSize = 512;

    AudioThreadEvents events;
    AudioThreadEvents::ChangeNotice changeNotice{events, *this};

    void render (Clip* clip, juce::AudioBuffer<float>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFilePlayer)
};
