#pragma once

#include "core/AudioThreadEvents.h"
#include "core/LockFreeQueue.h"
#include "core/NoteTracker.h"
#include "core/PatchSchema.h"
#include "core/UserSettings.h"
#include "engine/render/DeviceMidiQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The processor's own musical clock: tempo, time signature, loop, play state
// and position, handed to every plug-in of every layer as their play head.
// Played notes can start and stop it (the trigger modes); in the plug-in
// builds it follows the host's play head. In the standalone program it is
// also the audio-device callback, which runs the processor block by block,
// and the callback of every MIDI input.
//
// Threads. The clock and the trigger state belong to the audio thread: MIDI
// from devices, OSC and the on-screen keyboard is queued for it
// (queueMidiForTrigger) and handled at the start of the next block, so the
// trigger logic never runs on two threads at once. Only while no audio
// device runs in the standalone program does that MIDI act at once, under
// the transport's lock. The setters and the XML functions (message thread,
// or a host's thread for a state restore) change the clock under the owner's
// callback lock, which every block holds. Change notices reach listeners
// asynchronously on the message thread.
class Transport : public juce::AudioIODeviceCallback, public juce::MidiInputCallback, public juce::ChangeBroadcaster
{
public:
    static constexpr int followHostNever = 0, followHostWhenRunning = 1, followHostAlways = 2;

    // The trigger modes: which played notes start and stop the clock.
    enum TriggerMode
    {
        manualStartStop = 0,
        midiQuickStop = 1,
        midiRestart = 2,
        midiManualStop = 3,
        midiLatch = 4,
        triggerOneBar = 5,
        triggerTwoBars = 6,
        triggerFourBars = 7,
        triggerEightBars = 8
    };
    static constexpr int numTriggerModes = 9;

    // Limits that keep the clock's arithmetic finite: a zero or negative
    // tempo, numerator or beat division would divide by zero; a tempo far
    // below one beat a minute would overflow the sample counts of a bar.
    static constexpr double defaultTempo = 120.0, minTempo = 1.0, maxTempo = 999.0;
    static constexpr int maxTimeSigValue = 128;
    static constexpr int maxBeatDivision = 64;

    // The source name of MIDI that arrives over OSC.
    static constexpr const char* oscMidiSourceName = "OSC-MIDI";

    //==========================================================================
    struct PlayHead : public juce::AudioPlayHead
    {
        PlayHead();

        // Plug-ins read the position while their layer renders; the audio
        // thread changes it only before the layers of a block start or
        // after they have finished.
        juce::Optional<PositionInfo> getPosition() const override;
        bool canControlTransport() override { return false; }
        void transportPlay (bool shouldStartPlaying) override;
        void transportRecord (bool) override {}
        void transportRewind() override;

        // Seconds per sample from the rate (ignored unless positive and
        // finite), then the derived values.
        void setSampleRate (double sampleRate);

        // Quarters and beats per second, ppq per sample, ticks per beat and
        // per division, from tempo, denominator and beat division.
        void recalculate() noexcept;

        // A playing clock moves on by numSamples, wrapping into the first
        // bar when a loop of loopBarCount bars is set.
        void advance (int numSamples) noexcept;

        void setBeatDivision (int division) noexcept;
        void setLoopBarCount (int bars) noexcept;

        // Bar and beat from 1, division from 1, tick from 0.
        void getBarBeatDivisionTick (int& bar, int& beat, int& division, int& tick) const noexcept;
        int getSamplesSinceBarStart() const noexcept;

        // "bpm", "timeSigNumerator", "timeSigDenominator", "beatDivision",
        // "loopBarCount"; restoring clamps each to its limits, rewinds and
        // recalculates.
        void writeValues (PatchSchema::Values<PatchSchema::Transport>& values) const;
        void readValues (const PatchSchema::Values<PatchSchema::Transport>& values);

        bool isPlaying() const noexcept { return position.getIsPlaying(); }
        double getBpm() const noexcept { return position.getBpm().orFallback (defaultTempo); }
        juce::AudioPlayHead::TimeSignature getTimeSignature() const noexcept { return position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature{}); }
        juce::int64 getTimeInSamples() const noexcept { return position.getTimeInSamples().orFallback (0); }
        double getTimeInSeconds() const noexcept { return position.getTimeInSeconds().orFallback (0.0); }
        double getPpqPosition() const noexcept { return position.getPpqPosition().orFallback (0.0); }

        // The framework's default record: 120 bpm, 4/4, every position 0,
        // stopped, not looping.
        void resetPosition() noexcept;

        double secondsPerSample = 1.0 / 44100.0;
        int loopBarCount = 0;
        int beatDivision = 16;
        PositionInfo position;
        double ppqPerSample = 0.0;
        double quartersPerSecond = 2.0;
        double beatsPerSecond = 2.0;
        int ticksPerBeat = 960;
        int ticksPerDivision = 60;

    private:
        // Bar count and the last bar start, which plug-ins read with the
        // position.
        void updateBarPosition() noexcept;
    };

    //==========================================================================
    // What the transport asks of the processor beyond driving it as an
    // audio processor: the MIDI controller mappings of an incoming message
    // (true when a mapping took it).
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual bool applyMidiControllerMappings (const juce::String& sourceName, juce::MidiMessage& message) = 0;
    };

    // Drives processor (its blocks, preparation and buses; the clock
    // changes under its callback lock); change notices go through events.
    // A plug-in instance follows its host by default, and its trigger
    // messages always wait for the next block.
    // Its trigger mode starts as the settings' default one.
    Transport (juce::AudioProcessor& processor, Host& host, AudioThreadEvents& events, bool isPluginInstance, const UserSettings& settings);
    ~Transport() override;

    // The INIT patch and a patch without "bpmData": 120 bpm 4/4, division
    // 16, keys 0..127, trigger mode 1, stopped and rewound, no reference
    // tempo, the default host following. The loop bar count stays. No change
    // message.
    void resetToDefaults();

    // The element with the play head's attributes and "triggerMode",
    // "followHost", "lokey", "hikey".
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& tagName) const;
    // Missing attributes take their defaults (trigger mode and host
    // following keep their current values); values out of range are
    // clamped. Stops and rewinds the clock.
    void restoreFromXml (const juce::XmlElement& element);

    //==========================================================================
    // Setters (message thread, or any thread but the audio thread): each
    // takes the owner's callback lock, changes one value, recomputes what
    // depends on it and sends a change message. Values out of range are
    // clamped; a tempo that is not a finite number is ignored.
    void setTempo (double bpm);
    void setTimeSigNumerator (int numerator);
    void setTimeSigDenominator (int denominator);
    void setBeatDivision (int division);
    void setLoopBarCount (int bars);
    void setTriggerMode (int mode);
    void setPlaying (bool shouldPlay);
    void setKeyRange (int lowKey, int highKey);

    bool isPlaying() const noexcept { return playHead.isPlaying(); }
    double getTempo() const noexcept { return playHead.getBpm(); }
    int getTriggerMode() const noexcept { return triggerMode.load (std::memory_order_relaxed); }
    int getTriggerLength() const noexcept { return triggerLength.load (std::memory_order_relaxed); }

    //==========================================================================
    // Audio thread. None of these allocates or locks.

    // The trigger logic for one message (notes and the sustain pedal; other
    // messages are ignored, malformed ones too).
    void handleMidiForTrigger (const juce::uint8* data, int numBytes) noexcept;
    void handleMidiForTrigger (const juce::MidiMessage& message) noexcept { handleMidiForTrigger (message.getRawData(), message.getRawDataSize()); }

    // Runs the trigger logic for every message queued by other threads,
    // oldest first. Every block starts with it.
    void handleQueuedTriggerMessages() noexcept;

    // After a block: moves a playing clock on, counts the samples since the
    // last note or pedal message, applies the stop rule and raises a change
    // notice.
    void advanceClock (int numSamples) noexcept;

    // Takes tempo and time signature from the host when they differ, and the
    // whole position when copyPosition; raises a change notice.
    void syncFromHost (const juce::AudioPlayHead::PositionInfo& host, bool copyPosition) noexcept;

    // The host started or stopped: the clock follows, and the stop rule's
    // counters start again.
    void followHostPlayState (bool hostPlaying) noexcept;

    //==========================================================================
    // Any thread but the audio thread (MIDI devices, OSC, the message
    // thread): hands a message to the trigger logic. It is queued for the
    // audio thread while blocks are rendered, and handled at once under the
    // transport's lock while no device runs in the standalone program. A
    // malformed message is ignored; when the queue is full the message is
    // dropped.
    void queueMidiForTrigger (const juce::MidiMessage& message);

    //==========================================================================
    // The standalone program's device side.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    // MIDI-input thread: injectMidiMessage with the device's name.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Any thread but the audio thread: MIDI from a named source (a device,
    // or "OSC-MIDI"). Malformed bytes are dropped first; then the owner's
    // controller mappings may consume or rewrite the message; what is left
    // is queued for the next block while a device runs, and always reaches
    // the trigger logic. However late the next block comes, it takes every
    // queued message, in order: a stamped one where its time falls in the
    // block (or at its start when older), one without a time (stamp 0) at
    // the start. Only a full queue refuses a message, and counts it.
    void injectMidiMessage (const juce::String& sourceName, const juce::MidiMessage& message);

    // Messages the block queue or the trigger queue refused because it was
    // full (or, for the block queue, the message was longer than a block
    // takes) since construction.
    long getNumDroppedBlockMessages() const noexcept { return blockMidi.getNumRefused(); }
    long getNumDroppedTriggerMessages() const noexcept { return droppedTriggerMessages.load (std::memory_order_relaxed); }

    // The MIDI output the processor's outgoing MIDI is sent to after each
    // block; null for none. Not owned.
    void setMidiOutput (juce::MidiOutput* output) noexcept { midiOutput.store (output, std::memory_order_release); }

    bool isDeviceRunning() const noexcept { return deviceRunning.load (std::memory_order_acquire); }
    double getDeviceSampleRate() const noexcept { return deviceSampleRate; }
    int getDeviceBlockSize() const noexcept { return deviceBlockSize; }

    //==========================================================================
    // Read by tests and the transport panel.
    juce::int64 getReleaseCounter() const noexcept { return releaseCounter; }
    int getTriggerOffset() const noexcept { return triggerOffset; }

    // The trigger key range; notes outside it never start or stop the clock.
    std::atomic<int> lokey{0}, hikey{127};
    std::atomic<int> triggerMode{midiQuickStop};
    const int defaultFollowHost;
    std::atomic<int> followHost;
    // The tempo stored with the patch; -1 when none.
    double referenceBpm = -1.0;

    PlayHead playHead;

private:
    struct TriggerMessage
    {
        juce::uint8 bytes[3];
        juce::uint8 size;
    };

    // Runs change under the owner's callback lock, then tells the listeners.
    template <typename Change>
    void changeClock (Change&& change);

    void updateTriggerLength() noexcept;
    void startClock() noexcept;
    void stopClock() noexcept;
    void noteOnForTrigger (int channel, int note) noexcept;
    void applyStopRule() noexcept;

    juce::AudioProcessor& owner;
    Host& host;
    const bool isPlugin;

    // Trigger state: the audio thread's (or, with no device running, the
    // holder of the transport's lock).
    ChannelNoteTrackers noteTrackers;
    juce::int64 releaseCounter = 0;
    int triggerOffset = 0;
    std::atomic<int> triggerLength{0};
    LockFreeQueue<TriggerMessage, 512> triggerQueue;
    std::atomic<long> droppedTriggerMessages{0};

    AudioThreadEvents::ChangeNotice changeNotice;

    // Device side. The lock is held by the block run and by device start and
    // stop; it comes before the owner's callback lock.
    juce::CriticalSection lock;
    std::atomic<bool> deviceRunning{false};
    double deviceSampleRate = 0.0;
    int deviceBlockSize = 0;
    int activeInputs = 0, activeOutputs = 0;
    juce::HeapBlock<float*> channelPointers;
    int numChannelPointers = 0;
    juce::AudioBuffer<float> workBuffer{1, 1};
    juce::MidiBuffer incomingMidi, outgoingMidi;
    // MIDI from devices, OSC and the message thread for the device's next
    // block.
    DeviceMidiQueue blockMidi;
    std::atomic<juce::MidiOutput*> midiOutput{nullptr};

    JUCE_DECLARE_NON_COPYABLE (Transport)
};
