// The MIDI Monitor: its log lines, which messages its switches and channel
// choice let into the log, the time stamps and Clear, its state, and the
// lock-free hand-over from the audio thread to the log under load.
#include "builtins/midi/MidiMonitor.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Msg = juce::MidiMessage;

// One block through the monitor; the audio and the MIDI must come out as
// they went in.
void runBlock (MidiMonitor& monitor, int numSamples, const std::vector<std::pair<int, Msg>>& events = {})
{
    juce::AudioBuffer<float> audio (2, numSamples);

    // Opposite ramps on the two channels, so silence, a changed gain or swapped channels would
    // show in the last samples checked below.
    for (int i = 0; i < numSamples; ++i)
    {
        audio.setSample (0, i, (float) i * 0.001f);
        audio.setSample (1, i, -(float) i * 0.001f);
    }

    juce::MidiBuffer midi;

    for (auto& [position, message] : events)
        midi.addEvent (message, position);

    const juce::MidiBuffer before (midi);
    monitor.processBlock (audio, midi);

    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    EXPECT_EQ (audio.getSample (0, numSamples - 1), (float) (numSamples - 1) * 0.001f);
    EXPECT_EQ (audio.getSample (1, numSamples - 1), -(float) (numSamples - 1) * 0.001f);
}

// Empties the monitor's queue into its log first, without waiting for the timer, so a test can
// read the lines right after a block.
juce::StringArray logLines (MidiMonitor& monitor)
{
    monitor.writeQueuedMessages();
    juce::StringArray lines;
    lines.addTokens (monitor.getLogText(), "\r\n", {});
    lines.removeEmptyStrings();
    return lines;
}

// What follows the time and channel of each line.
juce::StringArray descriptions (MidiMonitor& monitor)
{
    juce::StringArray result;

    // The prefix has a fixed width for the times used here: 12 characters of time, 5 for " ms: ",
    // 4 for the channel and 2 spaces make 23.
    for (auto& line : logLines (monitor))
        result.add (line.substring (23));

    return result;
}

struct MonitorFixture : ::testing::Test
{
    MidiMonitor monitor{MidiMonitor::getDescription()};

    void SetUp() override
    {
        monitor.setRateAndBufferSizeDetails (44100.0, 512);
        monitor.prepareToPlay (44100.0, 512);
    }
};
} // namespace

// The octave is the number that middle C, key 60, gets: with 3 it is C3, and with 5 key 59 is B4.
// A note-on with velocity 0 is shown as a note-off, controller 123 as all notes off even with
// value 5, and messages without a channel as Ch00.
TEST (MidiMonitorLines, AreFormattedAsTheLogShowsThem)
{
    const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};
    const juce::uint8 meta[] = {0xff};

    struct Case
    {
        double timeMs;
        Msg message;
        int octave;
        const char* expected;
    };

    const Case cases[] = {
        {12.34, Msg::noteOn (1, 60, (juce::uint8) 100), 3, "       12.34 ms: Ch01  Note on C3 nn 60 vel 100\r\n"},
        {0.0, Msg::noteOn (16, 61, (juce::uint8) 1), 4, "        0.00 ms: Ch16  Note on C#4 nn 61 vel 1\r\n"},
        {1234567.891, Msg::noteOff (2, 72, (juce::uint8) 64), 3, "  1234567.89 ms: Ch02  Note off C4 nn 72 vel 64\r\n"},
        {5.0, Msg::noteOn (3, 59, (juce::uint8) 0), 5, "        5.00 ms: Ch03  Note off B4 nn 59 vel 0\r\n"},
        {5.0, Msg::programChange (10, 127), 3, "        5.00 ms: Ch10  Program change 127\r\n"},
        {5.0, Msg::pitchWheel (1, 8192), 3, "        5.00 ms: Ch01  Pitch wheel 8192\r\n"},
        {5.0, Msg::aftertouchChange (4, 64, 33), 3, "        5.00 ms: Ch04  After touch E3: 33\r\n"},
        {5.0, Msg::channelPressureChange (5, 90), 3, "        5.00 ms: Ch05  Channel pressure 90\r\n"},
        {5.0, Msg::controllerEvent (1, 123, 5), 3, "        5.00 ms: Ch01  All notes off\r\n"},
        {5.0, Msg::controllerEvent (1, 120, 0), 3, "        5.00 ms: Ch01  All sound off\r\n"},
        {5.0, Msg::controllerEvent (1, 7, 100), 3, "        5.00 ms: Ch01  CC7 (Volume (coarse)): 100\r\n"},
        {5.0, Msg::controllerEvent (1, 3, 1), 3, "        5.00 ms: Ch01  CC3 ([3]): 1\r\n"},
        {5.0, Msg::midiClock(), 3, "        5.00 ms: Ch00  f8\r\n"},
        {5.0, Msg (sysex, (int) sizeof (sysex)), 3, "        5.00 ms: Ch00  f0 7e 7f 06 01 f7\r\n"},
        {5.0, Msg (meta, 1), 3, "        5.00 ms: Ch00  Meta event\r\n"},
    };

    for (auto& c : cases)
        EXPECT_EQ (MidiMonitor::formatLine (c.timeMs, c.message, c.octave), c.expected) << c.expected;

    // The pitch wheel's value from its two data bytes.
    const juce::uint8 bend[] = {0xe0, 0x00, 0x40};
    // The low seven bits come first: 0x00 + 0x40 * 128 = 8192, the wheel's centre.
    EXPECT_EQ (MidiMonitor::describeMessage (Msg (bend, 3), 3), "Pitch wheel 8192");
}

// A program change has no switch and so is in each expected list. With channel 5 chosen the clock
// is left out, as it has no channel, even though the system switch is on.
TEST_F (MonitorFixture, SwitchesAndTheChannelChooseWhatIsLogged)
{
    const std::vector<std::pair<int, Msg>> mix = {
        {0, Msg::noteOn (1, 60, (juce::uint8) 100)},
        {1, Msg::noteOff (5, 60)},
        {2, Msg::controllerEvent (5, 1, 2)},
        {3, Msg::pitchWheel (5, 0)},
        {4, Msg::channelPressureChange (5, 7)},
        {5, Msg::aftertouchChange (1, 60, 8)},
        {6, Msg::programChange (5, 9)},
        {7, Msg::midiClock()},
    };

    struct Case
    {
        const char* what;
        bool system, notes, controllers, bend, aftertouch;
        int channel;
        std::vector<const char*> expected;
    };

    const Case cases[] = {
        {"as new: notes and program changes", false, true, false, false, false, 0, {"Note on C3 nn 60 vel 100", "Note off C3 nn 60 vel 0", "Program change 9"}},
        {"all off: program changes still", false, false, false, false, false, 0, {"Program change 9"}},
        {"everything", true, true, true, true, true, 0, {"Note on C3 nn 60 vel 100", "Note off C3 nn 60 vel 0", "CC1 (Modulation Wheel (coarse)): 2", "Pitch wheel 0", "Channel pressure 7", "After touch C3: 8", "Program change 9", "f8"}},
        {"channel 5 only, no system messages", true, true, true, true, true, 5, {"Note off C3 nn 60 vel 0", "CC1 (Modulation Wheel (coarse)): 2", "Pitch wheel 0", "Channel pressure 7", "Program change 9"}},
        {"aftertouch covers both kinds", false, false, false, false, true, 0, {"Channel pressure 7", "After touch C3: 8", "Program change 9"}},
    };

    for (auto& c : cases)
    {
        // Starts the row with an empty log. The queue is empty too, since the row before wrote it
        // out when its lines were read.
        monitor.clearLog();
        monitor.allowSystemCommonRealTime = c.system;
        monitor.allowNoteOnOff = c.notes;
        monitor.allowController = c.controllers;
        monitor.allowPitchBend = c.bend;
        monitor.allowAfterTouch = c.aftertouch;
        monitor.midiChannel = c.channel;
        runBlock (monitor, 64, mix);

        juce::StringArray expected;

        for (auto* e : c.expected)
            expected.add (e);

        EXPECT_EQ (descriptions (monitor), expected) << c.what;
    }
}

TEST_F (MonitorFixture, TimesCountProcessedAudioFromTheFirstMessageAndClearRestartsThem)
{
    ChangeMessageCounter changes (monitor);

    runBlock (monitor, 512); // no message yet: no time passes
    runBlock (monitor, 512, {{100, Msg::controllerEvent (1, 1, 1)}, {120, Msg::noteOn (1, 60, (juce::uint8) 100)}});
    runBlock (monitor, 512, {{29, Msg::noteOff (1, 60)}}); // 441 samples after the first message

    EXPECT_EQ (logLines (monitor), juce::StringArray ({"        0.45 ms: Ch01  Note on C3 nn 60 vel 100", "       10.00 ms: Ch01  Note off C3 nn 60 vel 0"}));
    pumpMessages();
    EXPECT_EQ (changes.count, 1);

    // Already queued before Clear: written afterwards with the old time.
    runBlock (monitor, 512, {{0, Msg::programChange (1, 1)}});
    // Clears the text and restarts the time, but leaves the queue. The waiting program change
    // keeps its time of 441 + 483 = 924 samples, or 20.95 ms, and comes out ahead of the newer
    // lines.
    monitor.clearLog();
    EXPECT_TRUE (monitor.getLogText().isEmpty());
    runBlock (monitor, 512, {{300, Msg::programChange (1, 2)}});
    // 212 samples remain after position 300 in the block before, and 212 + 4198 = 4410, which is
    // 100 ms.
    runBlock (monitor, 4410, {{4198, Msg::programChange (1, 3)}}); // 4410 samples later

    EXPECT_EQ (logLines (monitor), juce::StringArray ({"       20.95 ms: Ch01  Program change 1", "        0.00 ms: Ch01  Program change 2", "      100.00 ms: Ch01  Program change 3"}));

    // The timer writes them without being asked.
    runBlock (monitor, 512, {{0, Msg::programChange (1, 4)}});
    // getLogText alone does not write the queue, so the line can only come from the timer while
    // the message loop runs.
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return monitor.getLogText().contains ("Program change 4"); },
                                      2000));
}

TEST_F (MonitorFixture, StateHoldsTheSwitchesAndTheChannel)
{
    // Each switch is the opposite of the first row in the switches test, and the channel is not 0,
    // so a setting that was not restored would show.
    monitor.allowSystemCommonRealTime = true;
    monitor.allowNoteOnOff = false;
    monitor.allowController = true;
    monitor.allowPitchBend = true;
    monitor.allowAfterTouch = true;
    monitor.midiChannel = 16;

    juce::MemoryBlock state;
    monitor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MIDIMonitor"));
    EXPECT_EQ (xml->getStringAttribute ("allowNoteOnOff"), "0");
    EXPECT_EQ (xml->getStringAttribute ("midiChannel"), "16");

    MidiMonitor restored (MidiMonitor::getDescription());
    ChangeMessageCounter changes (restored);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.allowSystemCommonRealTime.load());
    EXPECT_FALSE (restored.allowNoteOnOff.load());
    EXPECT_TRUE (restored.allowController.load());
    EXPECT_TRUE (restored.allowPitchBend.load());
    EXPECT_TRUE (restored.allowAfterTouch.load());
    EXPECT_EQ (restored.midiChannel.load(), 16);
    pumpMessages();
    EXPECT_EQ (changes.count, 1);

    // Any root; missing attributes take the new monitor's values; "yes"
    // counts as on; not XML changes nothing.
    auto other = juce::parseXML (R"(<Other allowController="yes" midiChannel="3"/>)");
    juce::MemoryBlock otherState;
    juce::AudioProcessor::copyXmlToBinary (*other, otherState);
    restored.setStateInformation (otherState.getData(), (int) otherState.getSize());
    // The first load had turned this on and notes off; both go back, so a load replaces the
    // settings and does not add to them.
    EXPECT_FALSE (restored.allowSystemCommonRealTime.load());
    EXPECT_TRUE (restored.allowNoteOnOff.load());
    EXPECT_TRUE (restored.allowController.load());
    EXPECT_EQ (restored.midiChannel.load(), 3);

    const char garbage[] = "garbage";
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (restored.midiChannel.load(), 3);
}

// The monitor itself: its audio thread logs while the message thread writes
// the lines; the log ends with every line, in order.
TEST (MidiMonitorHandOver, EveryMessageReachesTheLogWhileTheAudioThreadRuns)
{
    MidiMonitor monitor (MidiMonitor::getDescription());
    monitor.allowController = true;
    monitor.setRateAndBufferSizeDetails (48000.0, 64);
    monitor.prepareToPlay (48000.0, 64);

    constexpr int numBlocks = 400, perBlock = 50;
    std::atomic<bool> done{false};
    // The audio thread runs at most 100 blocks (5,000 messages, well within
    // the queue) ahead of the last write, so a message thread a busy machine
    // holds up cannot make the queue overflow.
    constexpr int mostBlocksAhead = 100;
    std::atomic<int> renderedBlocks{0}, writtenBlocks{0};

    // The lambda uses locals by reference, so the thread must be joined before they go. No ASSERT
    // stands in between, because its early return would destroy a running std::thread and end the
    // program.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 64);
                           juce::MidiBuffer midi;
                           // Makes room beforehand so that adding events does not allocate on this
                           // thread.
                           midi.ensureSize (4096);

                           for (int block = 0; block < numBlocks; ++block)
                           {
                               midi.clear();

                               for (int e = 0; e < perBlock; ++e)
                               {
                                   // A running number over all blocks; channel and value follow
                                   // from it, so each log line can be checked by its position
                                   // alone. Block 2, event 3 is 103: channel 1 + 7 = 8, value 103.
                                   const auto n = block * perBlock + e;
                                   midi.addEvent (Msg::controllerEvent (1 + n % 16, 1, n % 128), e);
                               }

                               while (block - writtenBlocks.load() > mostBlocksAhead)
                                   std::this_thread::yield();

                               monitor.processBlock (buffer, midi);
                               renderedBlocks.store (block + 1);

                               // The next callback comes a block later.
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           }

                           done = true; });

    // As often as the monitor's own timer would.
    while (! done.load())
    {
        // Read before the write, not after it: the blocks counted here are already queued, so the
        // write takes them in. Read afterwards, the count could include blocks finished in the
        // meantime and let the audio thread run too far ahead.
        const auto rendered = renderedBlocks.load();
        monitor.writeQueuedMessages();
        writtenBlocks.store (rendered);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    audio.join();
    // The last blocks may be queued after the loop's final write, so what is left is fetched here,
    // with the audio thread gone.
    monitor.writeQueuedMessages();

    // Checked first because a dropped message would shift all later lines and make the checks by
    // position meaningless.
    EXPECT_EQ (monitor.getNumDroppedMessages(), 0);
    juce::StringArray lines;
    lines.addTokens (monitor.getLogText(), "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), numBlocks * perBlock);

    // 97 shares no factor with 16 or 128, so the 207 lines looked at still cover each channel and
    // each value.
    for (int n = 0; n < lines.size(); n += 97)
    {
        char channel[8];
        std::snprintf (channel, sizeof (channel), "Ch%02d", 1 + n % 16);
        EXPECT_TRUE (lines[n].contains (channel)) << lines[n];
        // The closing bracket pins the whole number: without it a value of 5 would also accept 25.
        EXPECT_TRUE (lines[n].endsWith ("): " + juce::String (n % 128))) << lines[n];
    }
}
