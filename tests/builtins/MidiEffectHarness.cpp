/*
 * Runs a MIDI plug-in block by block on a sample clock, feeding it queued input and turning the
 * block offsets of what it sends into absolute times. A test calls prepare, queues events with
 * addInput, and then run moves the clock, the harness's own play head and the collected output on
 * together. The counting and describing functions are static and work on lists of events alone,
 * pairing note-ons with note-offs and pedal presses with releases in list order, so the events
 * must be in time order.
 */
#include "MidiEffectHarness.h"
#include "BuiltinTestSupport.h"

#include "core/MidiBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

MidiEffectHarness::MidiEffectHarness (const juce::String& name)
    : plugin (BuiltinTestSupport::create (name))
{
    if (plugin != nullptr)
        plugin->setPlayHead (&playHead);
}

MidiEffectHarness::~MidiEffectHarness()
{
    // Members are destroyed in reverse order, so playHead goes before plugin; without this the
    // plug-in would hold a dangling pointer during its own destruction.
    if (plugin != nullptr)
        plugin->setPlayHead (nullptr);
}

void MidiEffectHarness::prepare (double sampleRate, int maximumBlockSize)
{
    // A shorter length set through setBlockLength is dropped here, so it must be set again after
    // prepare; the same goes for restart.
    blockSize = blockLength = maximumBlockSize;
    playHead.setSampleRate (sampleRate);
    playHead.transportRewind();
    now = 0;
    output.clear();
    outputBypassed.clear();
    pendingInput.clear();
    BuiltinTestSupport::prepare (*plugin, sampleRate, maximumBlockSize);
}

void MidiEffectHarness::restart (double sampleRate, int maximumBlockSize)
{
    plugin->releaseResources();
    blockSize = blockLength = maximumBlockSize;
    playHead.setSampleRate (sampleRate);
    BuiltinTestSupport::prepare (*plugin, sampleRate, maximumBlockSize);
}

void MidiEffectHarness::setTempo (double bpm)
{
    playHead.position.setBpm (bpm);
    playHead.recalculate();
}

void MidiEffectHarness::setTimeSignature (int numerator, int denominator)
{
    playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, denominator});
    playHead.recalculate();
}

void MidiEffectHarness::setLoopBars (int bars)
{
    playHead.setLoopBarCount (bars);
}

void MidiEffectHarness::play()
{
    playHead.transportPlay (true);
}

void MidiEffectHarness::stop()
{
    playHead.transportPlay (false);
}

void MidiEffectHarness::locate (double ppq)
{
    // At 120 bpm and 48000 Hz a quarter note is 24000 samples, so ppq 4 gives sample 96000 and 2
    // seconds. The harness clock (now) does not jump: input and output times run on.
    const auto samples = (juce::int64) std::llround (ppq / playHead.ppqPerSample);
    playHead.position.setTimeInSamples (samples);
    playHead.position.setTimeInSeconds ((double) samples * playHead.secondsPerSample);
    playHead.position.setPpqPosition (ppq);
}

void MidiEffectHarness::setPlayHead (juce::AudioPlayHead* head)
{
    // run compares this with its own play head to decide whether to advance it. play, stop and
    // locate go on acting on the harness's head even while another is installed.
    currentHead = head;
    plugin->setPlayHead (head);
}

void MidiEffectHarness::setBlockLength (int length)
{
    // A failed EXPECT does not return, so the length is also clamped; a length of 0 would keep run
    // looping for ever.
    EXPECT_TRUE (length >= 1 && length <= blockSize) << "blocks of " << length << " after preparing for " << blockSize;
    blockLength = juce::jlimit (1, blockSize, length);
}

void MidiEffectHarness::addInput (juce::int64 time, const juce::MidiMessage& message)
{
    EXPECT_GE (time, now) << "input in the past";
    pendingInput.push_back ({time, message});
    // run takes a prefix of this list for each block, which needs time order. The stable sort
    // keeps events of one sample in the order they were added, such as a release before a new
    // strike.
    std::stable_sort (pendingInput.begin(), pendingInput.end(), [] (const Event& a, const Event& b)
                      { return a.time < b.time; });
}

std::vector<MidiEffectHarness::Event> MidiEffectHarness::run (juce::int64 numSamples, bool bypassed)
{
    std::vector<Event> produced;
    juce::MidiBuffer midi;
    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (juce::int64 done = 0; done < numSamples;)
    {
        // With a block length of 512, a run of 1200 samples renders 512, 512 and 176.
        const auto length = (int) std::min<juce::int64> (blockLength, numSamples - done);
        // The storage was allocated for the largest block, so shrinking reuses it, while the
        // effect still sees the exact length.
        buffer.setSize (channels, length, false, false, true);
        buffer.clear();
        midi.clear();

        // A block covers now up to but not including now + length: with both at 512, an event at
        // 1023 gets offset 511 and one at 1024 waits, for a later run if need be.
        auto firstLater = std::find_if (pendingInput.begin(), pendingInput.end(), [this, length] (const Event& e)
                                        { return e.time >= now + length; });

        for (auto e = pendingInput.begin(); e != firstLater; ++e)
            midi.addEvent (e->message, (int) (e->time - now));

        pendingInput.erase (pendingInput.begin(), firstLater);

        if (bypassed)
            plugin->processBlockBypassed (buffer, midi);
        else
            plugin->processBlock (buffer, midi);

        // The effect works on the buffer in place, so input it leaves there counts as output too.
        for (const auto metadata : midi)
        {
            EXPECT_GE (metadata.samplePosition, 0) << plugin->getName();
            EXPECT_LT (metadata.samplePosition, length) << plugin->getName();
            EXPECT_TRUE (MidiBytes::isWellFormed (metadata.data, metadata.numBytes))
                << plugin->getName() << ": malformed output at " << now + metadata.samplePosition;

            Event event{now + metadata.samplePosition, metadata.getMessage()};
            produced.push_back (event);
            output.push_back (event);
            // Kept index for index with output, which countStrayNoteOffs relies on.
            outputBypassed.push_back (bypassed);
        }

        // Advanced after processing, so the effect sees the position of the block's first sample.
        if (currentHead == &playHead)
            playHead.advance (length);

        now += length;
        done += length;
    }

    return produced;
}

namespace
{
// For each channel and note, the times of the note-ons not yet ended (but
// for what is held).
std::map<int, std::vector<juce::int64>> findHangingNotes (const std::vector<MidiEffectHarness::Event>& events, const MidiEffectHarness::Held& held)
{
    std::map<int, std::vector<juce::int64>> sounding;

    for (auto& e : events)
    {
        // Channel 1, note 60 becomes 188; dividing by 128 gives the channel back and the remainder
        // the note.
        const auto key = e.message.getChannel() * 128 + e.message.getNoteNumber();

        // A note-off ends the oldest open strike: note-ons at 100 and 200 with one note-off at 300
        // leave the one at 200. JUCE treats a note-on of velocity 0 as a note-off.
        if (e.message.isNoteOn())
            sounding[key].push_back (e.time);
        else if (e.message.isNoteOff() && ! sounding[key].empty())
            sounding[key].erase (sounding[key].begin());
    }

    for (auto& note : held.notes)
        sounding.erase (note.first * 128 + note.second);

    // Dropped after pairing, so that late note-ons still take part in matching the note-offs. The
    // default from drops nothing in practice.
    for (auto& entry : sounding)
        entry.second.erase (std::remove_if (entry.second.begin(), entry.second.end(), [&held] (juce::int64 time)
                                            { return time >= held.from; }),
                            entry.second.end());

    return sounding;
}
} // namespace

int MidiEffectHarness::countHangingNotes (const std::vector<Event>& events, const Held& held)
{
    int hanging = 0;

    for (auto& entry : findHangingNotes (events, held))
        hanging += (int) entry.second.size();

    return hanging;
}

int MidiEffectHarness::countStrayNoteOffs (const std::vector<Event>& events, const std::vector<bool>& bypassed)
{
    std::map<int, int> sounding;
    int stray = 0;

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& message = events[i].message;
        // The count never falls below 0, so a stray note-off cannot cancel a later note-on.
        // Bypassed note-offs still lower it, but are not counted as stray; an event without a flag
        // counts as not bypassed.
        auto& count = sounding[message.getChannel() * 128 + message.getNoteNumber()];

        if (message.isNoteOn())
            ++count;
        else if (message.isNoteOff() && count > 0)
            --count;
        else if (message.isNoteOff() && ! (i < bypassed.size() && bypassed[i]))
            ++stray;
    }

    return stray;
}

std::string MidiEffectHarness::describeHangingNotes (const std::vector<Event>& events, const Held& held)
{
    std::string text;

    for (auto& entry : findHangingNotes (events, held))
        for (auto time : entry.second)
            text += "channel " + std::to_string (entry.first / 128) + " note " + std::to_string (entry.first % 128) + " on at " + std::to_string (time) + "\n";

    return text;
}

namespace
{
// For each channel and pedal held down at the end, the time it went down.
std::map<std::pair<int, int>, juce::int64> findHangingPedals (const std::vector<MidiEffectHarness::Event>& events)
{
    std::map<std::pair<int, int>, juce::int64> down;

    for (auto& e : events)
    {
        if (! e.message.isController())
            continue;

        const auto number = e.message.getControllerNumber();

        if (number != 64 && number != 66 && number != 67)
            continue;

        const auto key = std::make_pair (e.message.getChannel(), number);

        // A repeated press keeps the first time: 127 at 10 and 90 at 20 give 10, and a 0 at 30
        // removes the entry.
        if (e.message.getControllerValue() < 64)
            down.erase (key);
        else if (down.count (key) == 0)
            down[key] = e.time;
    }

    return down;
}
} // namespace

int MidiEffectHarness::countHangingPedals (const std::vector<Event>& events)
{
    return (int) findHangingPedals (events).size();
}

std::string MidiEffectHarness::describeHangingPedals (const std::vector<Event>& events)
{
    std::string text;

    for (auto& entry : findHangingPedals (events))
        text += "channel " + std::to_string (entry.first.first) + " pedal " + std::to_string (entry.first.second) + " down since " + std::to_string (entry.second) + "\n";

    return text;
}

std::string MidiEffectHarness::describe (const std::vector<Event>& events)
{
    std::string text;

    for (auto& e : events)
        text += std::to_string (e.time) + ": " + e.message.getDescription().toStdString() + "\n";

    return text;
}

void MidiEffectHarness::expectEvents (const std::vector<Event>& actual, const std::vector<Event>& expected, const std::string& what)
{
    // ASSERT leaves this function on a size mismatch, which keeps the indexing below in range; the
    // calling test carries on.
    ASSERT_EQ (actual.size(), expected.size()) << what << "\n"
                                               << describe (actual);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].time, expected[i].time) << what << ", event " << i;
        EXPECT_EQ (actual[i].message.getDescription(), expected[i].message.getDescription()) << what << ", event " << i;
    }
}
