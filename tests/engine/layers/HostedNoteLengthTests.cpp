// The note lengths a hosted MIDI plug-in makes are its own: a delay's echo,
// a toggled note, a quantised or strummed one lasts at an instrument as long
// as it does while a key is held elsewhere (which keeps every rule that ends
// notes at rest). What such a plug-in leaves on ends when it stops being
// heard or changes under its notes, and at the latest once the player has
// been up for as long as it reports as its tail (a limit where it reports
// none). Tried with the MIDI tool the build makes (a delay and a toggle) and
// with x42's MIDI tools where they are installed.
#include "ProcessorTestSupport.h"

#include "common/TestPlugins.h"
#include "engine/layers/LayerKinds.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int second = 48000;
// How long the graph lets a plug-in that reports no tail keep notes on once
// nothing is held at its input.
constexpr int unreportedTail = 8 * second;

constexpr const char* midiToolUri = "urn:plexa:test:midi-tool";

juce::File midiToolFolder() { return testLv2Folder().getSiblingFile ("lv2-midi"); }

// One note as it reached the instrument: channel, number, its note-on's and
// note-off's samples (-1 while it sounds).
struct Heard
{
    int channel, note;
    juce::int64 on, off;
};

// An instrument that notes when each note starts and ends (in samples from
// the first block), and the note-offs that ended nothing.
class TimedLedger : public InternalPlugin
{
public:
    explicit TimedLedger (const std::atomic<juce::int64>& clock)
        : InternalPlugin (InternalPlugin::makeDescription ("Timed Ledger", true, 0, 2))
        , now (clock)
    {
        acceptsMidiFlag = true;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        const std::lock_guard<std::mutex> guard (mutex);

        for (const auto event : midi)
        {
            const auto m = event.getMessage();
            const auto time = now.load() + event.samplePosition;

            if (m.isNoteOn())
            {
                notes.push_back ({m.getChannel(), m.getNoteNumber(), time, -1});
            }
            else if (m.isNoteOff())
            {
                auto found = false;

                for (auto& heard : notes)
                    if (heard.channel == m.getChannel() && heard.note == m.getNoteNumber() && heard.off < 0)
                    {
                        heard.off = time;
                        found = true;
                        break;
                    }

                strays += found ? 0 : 1;
            }
        }
    }

    std::vector<Heard> heard()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return notes;
    }

    int numSounding()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        auto count = 0;

        for (const auto& heard : notes)
            count += heard.off < 0 ? 1 : 0;

        return count;
    }

    int numStrays()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return strays;
    }

private:
    const std::atomic<juce::int64>& now;
    std::mutex mutex;
    std::vector<Heard> notes;
    int strays = 0;
};

struct TransportHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setBpm (120.0);
        return info;
    }

    std::atomic<bool> playing{true};
};

// A MIDI layer whose only insert is the plug-in, feeding an instrument layer,
// in blocks of 256 at 48 kHz; MIDI is scheduled at absolute samples.
struct ToolRig
{
    ToolRig (const juce::File& folder, const juce::String& uri)
    {
        processor.setPlayHead (&head);
        prepare (processor, sampleRate, blockSize);
        type = scanLv2 (processor, folder, uri);
        midiLayer = processor.getLayerCommands().addMidiLayer();
        auto ledgerPlugin = std::make_unique<TimedLedger> (now);
        ledger = ledgerPlugin.get();
        instrument = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (ledgerPlugin), 1.0f, 0.5f);
        instrument->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                        { ms.midiSourceIndex = 0; });
        processor.getLayers().activate (*instrument);
        added = midiLayer->addMidiInsert (processor.getLayerPlugins().loadPlugin (type, 0, 0, nullptr), &type, true);
    }

    juce::AudioProcessor& tool() { return *midiLayer->getInsertPlugin (true, 0); }

    void at (juce::int64 time, const juce::MidiMessage& message) { scheduled.emplace (time, message); }

    // Renders up to the sample given (whole blocks).
    void playUntil (juce::int64 end)
    {
        juce::AudioBuffer<float> audio (2, blockSize);

        while (now.load() < end)
        {
            const auto start = now.load();
            juce::MidiBuffer midi;

            for (auto it = scheduled.begin(); it != scheduled.end() && it->first < start + blockSize;)
            {
                midi.addEvent (it->second, (int) (it->first - start));
                it = scheduled.erase (it);
            }

            audio.clear();
            processor.processBlock (audio, midi);
            now.store (start + blockSize);
        }
    }

    ScriptedUi ui;
    TransportHead head;
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    juce::PluginDescription type;
    MidiFxProcessor* midiLayer = nullptr;
    InstrumentProcessor* instrument = nullptr;
    TimedLedger* ledger = nullptr;
    bool added = false;
    std::atomic<juce::int64> now{0};
    std::multimap<juce::int64, juce::MidiMessage> scheduled;
};

struct Tool
{
    const char* name;
    const char* folder; // empty: the build's MIDI tool
    const char* uri;
    const char* parameter = nullptr; // set to value before playing
    float value = 0.0f;
};

std::string describe (const std::vector<Heard>& notes)
{
    std::string text;

    for (const auto& n : notes)
        text += std::to_string (n.note) + "@" + std::to_string (n.channel) + " " + std::to_string (n.on) + ".." + std::to_string (n.off) + "; ";

    return text;
}

// The channel-1 notes, with those still sounding (or ended after horizon)
// ending at horizon.
std::vector<Heard> channelOneUntil (const std::vector<Heard>& notes, juce::int64 horizon)
{
    std::vector<Heard> kept;

    for (auto n : notes)
        if (n.channel == 1 && n.on < horizon)
        {
            n.off = n.off < 0 || n.off > horizon ? horizon : n.off;
            kept.push_back (n);
        }

    return kept;
}

const Tool tools[] = {
    {"the build's MIDI tool as a delay", "", midiToolUri},
    {"the build's MIDI tool as a toggle", "", midiToolUri, "Mode", 1.0f},
    {"x42 mididelay", "/usr/lib/lv2/midifilter.lv2", "http://gareus.org/oss/lv2/midifilter#mididelay"},
    {"x42 ntapdelay", "/usr/lib/lv2/midifilter.lv2", "http://gareus.org/oss/lv2/midifilter#ntapdelay"},
    {"x42 notetoggle", "/usr/lib/lv2/midifilter.lv2", "http://gareus.org/oss/lv2/midifilter#notetoggle"},
    {"x42 quantize", "/usr/lib/lv2/midifilter.lv2", "http://gareus.org/oss/lv2/midifilter#quantize"},
    {"x42 midistrum", "/usr/lib/lv2/midifilter.lv2", "http://gareus.org/oss/lv2/midifilter#midistrum"},
};

juce::File folderOf (const Tool& tool) { return *tool.folder == 0 ? midiToolFolder() : juce::File (tool.folder); }

// Key 60 held 200 ms; with channelSixteen, a key on channel 16 held from
// before it to long after. Returns what reached the instrument; every note
// has ended once the player is up and the tail has passed.
std::vector<Heard> playKey (const Tool& tool, bool channelSixteen, juce::int64 horizon)
{
    ToolRig rig (folderOf (tool), tool.uri);
    EXPECT_TRUE (rig.added) << tool.name;

    if (! rig.added)
        return {};

    if (tool.parameter != nullptr)
        setParameterByName (rig.tool(), tool.parameter, tool.value);

    if (channelSixteen)
    {
        rig.at (1034, juce::MidiMessage::noteOn (16, 40, (juce::uint8) 100));
        rig.at (horizon, juce::MidiMessage::noteOff (16, 40));
    }

    rig.at (2528, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    rig.at (12128, juce::MidiMessage::noteOff (1, 60));
    rig.playUntil (horizon + unreportedTail + second);
    EXPECT_EQ (rig.ledger->numSounding(), 0) << tool.name << ": " << describe (rig.ledger->heard());
    EXPECT_EQ (rig.ledger->numStrays(), 0) << tool.name;
    return rig.ledger->heard();
}

bool isInstalled (const Tool& tool) { return folderOf (tool).isDirectory(); }
} // namespace

// The issue's reproducer: x42's delay (its defaults) sends key 60, held from
// 2,528 to 12,128, half a second later, as long as it was held.
TEST (HostedNoteLength, ADelayedNoteKeepsItsLength)
{
    for (const auto& tool : {tools[0], tools[2]})
    {
        if (! isInstalled (tool))
            continue;

        SCOPED_TRACE (tool.name);
        const auto notes = channelOneUntil (playKey (tool, false, 3 * second), 3 * second);
        ASSERT_EQ (notes.size(), 1u) << describe (notes);
        EXPECT_EQ (notes[0].note, 60);
        EXPECT_EQ (notes[0].on, 26528);
        EXPECT_EQ (notes[0].off, 36128);
    }
}

// Every tool's notes last as long with nothing else held as with a key held
// elsewhere, within a block.
TEST (HostedNoteLength, NotesLastAsLongWithNothingElseHeld)
{
    constexpr juce::int64 horizon = 3 * second;
    auto tried = 0;

    for (const auto& tool : tools)
    {
        if (! isInstalled (tool))
            continue;

        SCOPED_TRACE (tool.name);
        ++tried;
        const auto alone = channelOneUntil (playKey (tool, false, horizon), horizon);
        const auto held = channelOneUntil (playKey (tool, true, horizon), horizon);
        ASSERT_FALSE (held.empty());
        ASSERT_EQ (alone.size(), held.size()) << "alone: " << describe (alone) << "\nheld: " << describe (held);

        for (size_t i = 0; i < alone.size(); ++i)
        {
            EXPECT_EQ (alone[i].note, held[i].note);
            EXPECT_NEAR ((double) alone[i].on, (double) held[i].on, blockSize) << describe (alone) << "\n"
                                                                               << describe (held);
            EXPECT_NEAR ((double) alone[i].off, (double) held[i].off, blockSize) << describe (alone) << "\n"
                                                                                 << describe (held);
        }
    }

    EXPECT_GE (tried, 2);
}

// What the toggle leaves on ends, within a block or two, when the plug-in
// stops being heard or changes under it; with nothing done, once the player
// has been up for the limit (and not while a key is held elsewhere).
TEST (HostedNoteLength, WhatAToolLeavesOnEndsWhenItStopsOrChanges)
{
    struct Row
    {
        const char* name;
        std::function<void (ToolRig&)> change;
        // The longest the toggled note may sound after the change.
        juce::int64 within = 2 * blockSize;
    };

    juce::MemoryBlock otherState;

    const Row rows[] = {
        {"bypassed", [] (ToolRig& r)
         { r.midiLayer->setInsertBypassed (true, 0, true); }},
        {"removed", [] (ToolRig& r)
         { r.midiLayer->removeMidiInsert (0); }},
        {"a parameter changed", [] (ToolRig& r)
         { setParameterByName (r.tool(), "Delay", 0.1f); }},
        {"a state loaded", [&] (ToolRig& r)
         { r.tool().setStateInformation (otherState.getData(), (int) otherState.getSize()); }},
        {"a program loaded", [] (ToolRig& r)
         { r.tool().setCurrentProgram (0); }},
        {"the player's panic", [] (ToolRig& r)
         { r.at (r.now.load() + 100, juce::MidiMessage::allNotesOff (1)); }},
        {"the transport stopped", [] (ToolRig& r)
         { r.head.playing = false; }},
        {"nothing: the limit", [] (ToolRig&) {}, unreportedTail},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ToolRig rig (midiToolFolder(), midiToolUri);
        ASSERT_TRUE (rig.added);
        setParameterByName (rig.tool(), "Delay", 0.5f);
        rig.tool().getStateInformation (otherState);
        setParameterByName (rig.tool(), "Delay", 0.25f);
        setParameterByName (rig.tool(), "Mode", 1.0f);
        rig.playUntil (blockSize);

        rig.at (2528, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        rig.at (12128, juce::MidiMessage::noteOff (1, 60));
        rig.playUntil (2 * second);
        ASSERT_EQ (rig.ledger->numSounding(), 1) << "toggled on";

        // The limit counts from the key's release (to a block).
        const auto countsToLimit = row.within > 2 * blockSize;
        const auto from = countsToLimit ? (juce::int64) 12128 : rig.now.load();
        row.change (rig);
        rig.playUntil (from + row.within - 2 * blockSize);

        if (countsToLimit)
            EXPECT_EQ (rig.ledger->numSounding(), 1) << "sounds on until the limit: " << describe (rig.ledger->heard());

        rig.playUntil (from + row.within + blockSize);
        EXPECT_EQ (rig.ledger->numSounding(), 0) << describe (rig.ledger->heard());
        EXPECT_EQ (rig.ledger->numStrays(), 0);
    }
}

// A key held elsewhere keeps the toggled notes on past the limit; they end
// the limit after that key is up.
TEST (HostedNoteLength, TheLimitCountsFromThePlayersLastKey)
{
    ToolRig rig (midiToolFolder(), midiToolUri);
    ASSERT_TRUE (rig.added);
    setParameterByName (rig.tool(), "Mode", 1.0f);
    rig.at (1000, juce::MidiMessage::noteOn (16, 40, (juce::uint8) 100));
    rig.at (2528, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    rig.at (12128, juce::MidiMessage::noteOff (1, 60));
    rig.playUntil (12 * second);
    EXPECT_EQ (rig.ledger->numSounding(), 2) << describe (rig.ledger->heard());

    // Channel 16's key up (its note, toggled on, sounds on): the player has
    // nothing held any more.
    rig.at (12 * second, juce::MidiMessage::noteOff (16, 40));
    rig.playUntil (12 * second + unreportedTail - blockSize);
    EXPECT_EQ (rig.ledger->numSounding(), 2);
    rig.playUntil (12 * second + unreportedTail + 4 * blockSize);
    EXPECT_EQ (rig.ledger->numSounding(), 0) << describe (rig.ledger->heard());
    EXPECT_EQ (rig.ledger->numStrays(), 0);
}
