#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/TimedMidiQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class MidiMonitorEditor; // the GUI layer's (gui/builtins)

// The MIDI Monitor writes each incoming MIDI message it watches as one line
// of the log ("       12.34 ms: Ch01  Note on C3 nn 60 vel 100"): the time in
// milliseconds of processed audio since the first message, the channel and
// a description. Switches choose the kinds logged (program changes always
// are), a channel choice restricts the log to one channel. MIDI and audio
// pass untouched.
//
// Threads. The audio thread only copies the watched messages with their
// times into a lock-free queue; a 10 ms timer on the message thread turns
// them into text, so no formatting, allocation or lock happens in the audio
// callback. The switches are atomics the editor writes; Clear asks the audio
// thread to restart the time stamps at its next block.
class MidiMonitor : public InternalPlugin, public juce::ChangeBroadcaster, private juce::Timer
{
public:
    static constexpr BuiltinInfo info{"MIDI Monitor", BuiltinInfo::Kind::instrument, 2, 2, true, true};
    using Editor = MidiMonitorEditor;

    static juce::PluginDescription getDescription();

    explicit MidiMonitor (const juce::PluginDescription& description);
    ~MidiMonitor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;

    // The switches and the channel; the AAX build's older engine keeps no
    // state for this built-in.
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Message thread.

    // Empties the log; the next message is stamped 0.00 ms. Messages already
    // queued are still written, with their old times.
    void clearLog();

    // Writes what the audio thread queued into the log (the timer's work;
    // tests call it to have the lines at once).
    void writeQueuedMessages();

    // The description part of a log line; note names number note 60 in
    // octave octaveForMiddleC.
    static juce::String describeMessage (const juce::MidiMessage& message, int octaveForMiddleC);

    // A whole line (with its CR LF).
    static juce::String formatLine (double timeMs, const juce::MidiMessage& message, int octaveForMiddleC);

    // The log so far, each line ending in CR LF (message thread). A view
    // keeps a copy: it takes the text after the part it has (getLogSize() is
    // in bytes of UTF-8) and starts again when getNumClears() has moved on.
    juce::String getLogText() const { return log.toString(); }
    juce::String getLogTextFrom (size_t byteOffset) const;
    size_t getLogSize() const noexcept { return log.getDataSize(); }
    int getNumClears() const noexcept { return numClears; }

    long getNumDroppedMessages() const noexcept { return messageQueue.getNumDropped(); }

    //==========================================================================
    // The editor reads and writes these directly.
    std::atomic<bool> allowSystemCommonRealTime{false};
    std::atomic<bool> allowNoteOnOff{true};
    std::atomic<bool> allowController{false};
    std::atomic<bool> allowPitchBend{false};
    std::atomic<bool> allowAfterTouch{false};
    std::atomic<int> midiChannel{0}; // 0: every channel

private:
    void timerCallback() override { writeQueuedMessages(); }

    // The audio thread's; no allocation, lock or message.
    bool isWatched (const juce::uint8* data) const noexcept;

    juce::MemoryOutputStream log;
    int numClears = 0;
    TimedMidiQueue messageQueue;

    std::atomic<double> msPerSample{1000.0 / 44100.0};
    juce::int64 sampleCounter = 0;
    bool timeBaseSet = false;
    std::atomic<bool> restartTimeBase{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
