#pragma once

#include "core/AudioThreadEvents.h"
#include "core/LockFreeQueue.h"
#include "core/NoteTracker.h"
#include "engine/render/MidiInputState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>

// The processor's MIDI input stage, shared by every layer of the patch: the
// GUI queue, the on-screen keyboard, the processor's MIDI functions (volume
// and expression controllers, bank select and program change), the display
// controllers' remaps, the note and controller events and all-notes-off.
// Notes leave it with their keys as played: the global transpose it keeps is
// applied by each layer fed by the processor as it takes a note
// (LayerMidiFilter), so that a layer keeps a note by its key.
//
// It reaches the engine around it only through its Host: the processor
// implements it, and tests hand the stage a fake one.
class MidiInputStage : private juce::MidiKeyboardState::Listener
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;

        // The settings of the MIDI functions, read once per block (any
        // thread, lock-free).
        struct FunctionSettings
        {
            // False where the functions are another processor's: the outer
            // one while the setting hands them to embedded instances, an
            // embedded one otherwise. Then the controllers are only remapped
            // and the program changes passed on.
            bool applyFunctions = true;
            int volumeCc = -1;     // -1 none
            int expressionCc = -1; // -1 none
            bool programChanges = false;
        };
        virtual FunctionSettings getFunctionSettings() const noexcept = 0;

        // Audio thread, lock-free; each layer acts on them before its next
        // block. Every layer graph is reset (and, with clearOutputLines, the
        // instrument layers' output delay lines cleared); every MIDI and
        // instrument layer releases its notes.
        virtual void resetLayerGraphs (bool clearOutputLines) noexcept = 0;
        virtual void releaseLayerNotes() noexcept = 0;

        // Audio thread: the volume controller sets the master layer's level
        // (normalised; nothing without a master layer).
        virtual void setMasterLevel (float normalised) noexcept = 0;

        // Audio thread, lock-free: what the message thread hears of, as
        // events (a played note after the transpose, a taken program change,
        // a controller as (number << 8) | value, channel pressure as value |
        // 0x8000).
        virtual void announceNote (int note) noexcept = 0;
        virtual void announceProgramChange() noexcept = 0;
        virtual void announceController (int controllerEvent) noexcept = 0;

        // Message thread: a key played on the on-screen keyboard, for the
        // transport's trigger logic.
        virtual void queueKeyForTrigger (const juce::MidiMessage& message) = 0;

        // The octave number of middle C in note names (setting
        // "middleCOctave").
        virtual int getMiddleCOctave() const = 0;
    };

    // Message thread. The keyboard echoes reach the message thread through
    // events, which must outlive the stage.
    MidiInputStage (Host& host, AudioThreadEvents& events);
    ~MidiInputStage() override;

    // Audio thread: replaces midi with what the layers get: the GUI queue's
    // messages, the input after the MIDI functions and controller remaps,
    // the on-screen keyboard's notes. No allocation
    // once the scratch buffers have their working size (the constructor
    // gives it), no file access; what the message thread hears of goes
    // through the host's announcements and the audio-thread events.
    void process (juce::MidiBuffer& midi, int numSamples) noexcept;

    // Any thread (lock-free, touches no layer): every MIDI and instrument
    // layer releases its notes at its next block.
    void requestAllNotesOff() noexcept;

    // Any thread (lock-free, touches no layer): the next block starts from
    // silence: every layer releases its notes, and every layer graph and
    // instrument layer's output line is cleared by the thread that renders
    // it, before that block.
    void requestSilence() noexcept;

    // Any thread (lock-free, touches no layer): releases every note at the
    // next block, and 100 ms later resets every layer graph and sends
    // all-notes-off on all 16 channels.
    void panic() noexcept;

    // The footer's MIDI lamp: true when MIDI arrived since the last call.
    bool takeMidiActivity() noexcept { return midiActivity.exchange (false, std::memory_order_relaxed); }

    // Any thread: true when more than 500 ms passed since the last patch
    // load or the previous call; every call restarts the 500 ms.
    bool isProgramChangeAllowed() noexcept;
    // A patch load restarts the 500 ms.
    void notePatchLoaded() noexcept { setLastPatchLoadTime (juce::Time::currentTimeMillis()); }
    void setLastPatchLoadTime (juce::int64 wallClockMillis) noexcept { lastPatchLoadTime.store (wallClockMillis, std::memory_order_relaxed); }

    // The display values, the on-screen keyboard and the GUI queue.
    MidiInputState& getState() noexcept { return state; }

    // The bank and program a bank-select and program change asked for.
    int getBankMsb() const noexcept { return bankMsb.load (std::memory_order_relaxed); }
    int getBankLsb() const noexcept { return bankLsb.load (std::memory_order_relaxed); }
    int getProgramNumber() const noexcept { return programNumber.load (std::memory_order_relaxed); }
    // As a bank select and program change from the input would set them.
    void setBankAndProgram (int msb, int lsb, int program) noexcept
    {
        bankMsb.store (msb, std::memory_order_relaxed);
        bankLsb.store (lsb, std::memory_order_relaxed);
        programNumber.store (program, std::memory_order_relaxed);
    }

    // The patch's global transpose in semitones: the notes it announces are
    // transposed, and the layers transpose the notes they take by it.
    int getGlobalTranspose() const noexcept { return globalTranspose.load (std::memory_order_relaxed); }
    void setGlobalTranspose (int semitones) noexcept { globalTranspose.store (semitones, std::memory_order_relaxed); }

    // "C3" for 60 with the default middle-C octave (setting "middleCOctave").
    juce::String getMidiNoteName (int note) const;

    // The MIDI expression gain the output ramps to; any thread.
    float getExpressionGainTarget() const noexcept { return expressionGainTarget.load (std::memory_order_relaxed); }
    void resetExpressionGain() noexcept { expressionGainTarget.store (1.0f, std::memory_order_relaxed); }

    // Message thread: lights and darkens the on-screen keys as the input
    // played them (the audio-thread events call it at their next poll;
    // tests may call it to have the keys lit at once).
    void applyKeyEchoes();

    // Echoes that found their queue full since construction.
    long getNumDroppedKeyEchoes() const noexcept { return droppedKeyEchoes.load (std::memory_order_relaxed); }
    // Keys played on screen that found their queue full (256 waiting for a
    // block) since construction.
    long getNumDroppedScreenKeys() const noexcept { return droppedScreenKeys.load (std::memory_order_relaxed); }

private:
    // Keys played on the on-screen keyboard (message thread) reach the
    // layers and the transport's trigger logic from here.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void queueScreenKey (const juce::MidiMessage& message) noexcept;

    // The block's steps: the requests of other threads, then all notes
    // ended or the GUI queue taken, then each event of the input passed on.
    void resetLayerNotesIfRequested() noexcept;
    void raisePanicIfDue() noexcept;
    void endAllNotes() noexcept;
    void takeGuiQueue() noexcept;
    // A key's or the sustain pedal's release: all a block that ends all
    // notes lets through.
    static bool isRelease (const juce::uint8* data, int numBytes) noexcept;
    void passEvent (const juce::uint8* data, int numBytes, int samplePosition, const Host::FunctionSettings& settings, int transpose) noexcept;
    void passNote (const juce::uint8* data, int numBytes, int samplePosition, int transpose) noexcept;
    void passPitchBend (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    void passController (const juce::uint8* data, int numBytes, int samplePosition, const Host::FunctionSettings& settings) noexcept;
    void passSustain (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    void passChannelPressure (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    void takeProgramChange (int program) noexcept;
    void applyControllerFunctions (const juce::uint8* data, int samplePosition, const Host::FunctionSettings& settings) noexcept;
    void remapController (const juce::uint8* data, int samplePosition) noexcept;
    void echoKey (int note, juce::uint8 velocity) noexcept;
    void addKeysPlayedOnScreen (int numSamples) noexcept;

    Host& host;
    MidiInputState state;

    // Written by the audio thread and read by the GUI.
    std::atomic<int> bankMsb{0}, bankLsb{0}, programNumber{0};
    std::atomic<bool> midiActivity{false};
    std::atomic<bool> allNotesOffPending{false};
    // Set by requestAllNotesOff on any thread, acted on by the next block.
    std::atomic<bool> notesResetRequested{false};
    // Set by requestSilence, acted on by the next block.
    std::atomic<bool> silenceRequested{false};
    std::atomic<int> globalTranspose{0};
    std::atomic<float> expressionGainTarget{1.0f};
    // Wall-clock milliseconds of the last patch load or taken program change.
    std::atomic<juce::int64> lastPatchLoadTime{0};
    // Millisecond counter at which a panic's all-notes-off is due; 0 none.
    std::atomic<juce::uint32> panicDueTime{0};

    NoteTracker heldNotes;           // audio thread only
    std::bitset<128> keysLitByInput; // audio thread only
    juce::MidiBuffer stageOutput;

    // The keyboard state and its lock are the message thread's. A key the
    // input plays (velocity 0: released) goes to it through keyEchoes; a key
    // played on screen comes back through screenKeys with the time it was
    // played, as the framework's state would have queued it.
    struct KeyEcho
    {
        juce::uint8 note;
        juce::uint8 velocity;
    };

    struct ScreenKey
    {
        juce::uint8 bytes[3];
        juce::uint32 time;
    };

    LockFreeQueue<KeyEcho, 1024> keyEchoes;
    LockFreeQueue<ScreenKey, 256> screenKeys;
    std::array<ScreenKey, 256> screenKeysToAdd{}; // audio thread only
    std::atomic<long> droppedKeyEchoes{0}, droppedScreenKeys{0};
    juce::MidiBuffer echoesToApply; // message thread only
    // Set while the state takes echoes, whose listener calls are no keys
    // played on screen.
    std::atomic<bool> applyingEchoes{false};
    AudioThreadEvents::Notice keyEchoNotice;

    JUCE_DECLARE_NON_COPYABLE (MidiInputStage)
};
