/*
 * Feeds blocks of MIDI to a layer's MIDI filter and compares what comes out event by event. The
 * first tests are tables of cases played through a Rig, where notes, pedals and settings carry
 * over from one block of a case to the next, so a later block can show how an earlier note ends.
 * The tests after them send input through a real layer's prepareInputForBlock, and the last ones
 * render the whole processor. Two tests let a second thread change settings or curves while blocks
 * play, and look for a block that mixes old and new. The processor's velocity curves outlive a
 * test in the shared settings, so a test that edits them has to restore the default shape.
 */
#include "ProcessorTestSupport.h"

#include "engine/layers/LayerMidiFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
using juce::MidiMessage;

// A message at a sample position (the time stamp carries it).
MidiMessage at (MidiMessage m, int position)
{
    // The message is taken by value, so the caller's copy keeps its own stamp. A message that does
    // not go through here has time stamp 0 and so sits at sample 0 of its block.
    m.setTimeStamp (position);
    return m;
}

// The cast selects JUCE's overload with velocities 0 to 127; the other overload takes a float from
// 0 to 1. Velocity 0 must not be asked for here, since JUCE reads such a note-on as a note-off.
MidiMessage on (int note, int velocity = 100, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
// The release velocity counts in comparisons, because note-offs are compared byte for byte: off
// (120, 40) has to come out with its 40.
MidiMessage off (int note, int velocity = 0, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) velocity); }
MidiMessage cc (int controller, int value, int channel = 1) { return MidiMessage::controllerEvent (channel, controller, value); }
// JUCE adds the start and end bytes around the two data bytes. The message belongs to no channel,
// which is what the channel filter cases use it for.
MidiMessage sysex() { return MidiMessage::createSysExMessage ("\x01\x02", 2); }

// A layer's MIDI filter on its own: the settings a layer hands it, a
// velocity curve and key-range fades as a layer starts them, and what the
// processor applies as the layer takes its MIDI (transpose, velocity tables).
struct Rig
{
    // The table gets its size and the callback is installed before the curve gets a shape, so a
    // callback run by the shape change finds a table ready to fill. The callback holds this Rig's
    // address and settings refers into its snapshot, so a Rig must not be copied: the copy would
    // go on working on the original.
    Rig()
    {
        velocityCurve.table.resize (512);
        velocityCurve.curve.changeCallback = [this]
        { velocityCurve.curve.fillTable (velocityCurve.table); };
        velocityCurve.curve.setDefaultShape();
        velocityCurve.curve.updateCoefficients();
        setFades (0, 0, 127, 127);
    }

    // The key range with its fade keys (no fades when they are the ends).
    void setFades (int lo, int loFade, int hiFade, int hi)
    {
        // The key limits live in the settings and the fades in a separate table, so both are
        // written together here. Setting just one would let the range and the fade disagree about
        // which keys sound.
        settings.lokey = lo;
        settings.hikey = hi;
        keyFades.setKeyRangeFades (lo, loFade, 0.0f, hiFade, hi, 0.0f);
    }

    // Using each end as its own fade key leaves no keys to fade over: setKeyRange (60, 72) becomes
    // setFades (60, 60, 72, 72).
    void setKeyRange (int lo, int hi) { setFades (lo, lo, hi, hi); }

    // Copying both tables on each call lets a curve or fade changed by a case's setup or hook take
    // effect in the next block. The output buffer starts empty each time, while the filter keeps
    // its record of sounding notes and held pedals from call to call.
    juce::MidiBuffer process (const juce::MidiBuffer& input)
    {
        // The tables as the layer hands them over with its settings.
        copyTable (velocityCurve.table, snapshot.velocityCurve);
        copyTable (keyFades.table, snapshot.keyFades);
        juce::MidiBuffer out;
        filter.process (input, transpose, tables, snapshot, channelOnly, out);
        return out;
    }

    static void copyTable (const FunctionTable& from, FunctionTable& to)
    {
        // The target takes the source's size first, so that the indices written below exist in it.
        to.resize (from.getSize());

        for (int i = 0; i < from.getSize(); ++i)
            to.set (i, from.get (i));
    }

    LayerMidiFilter filter;
    LayerMidiFilter::Snapshot snapshot;
    // Refers into snapshot, so whatever a case writes here is what the next process() hands to the
    // filter. It is declared after snapshot because members are initialised in the order of
    // declaration.
    LayerMidiFilter::Settings& settings = snapshot.settings;
    // Set for the way an audio-effect layer listens: the channel filter and the transpose act, but
    // not the key range or the key offset.
    bool channelOnly = false;
    CurveTable velocityCurve, keyFades;
    int transpose = 0;
    // Null means no velocity table per input channel, which leaves the layer's own curve to shape
    // the velocity. The Rig does not own what this points to.
    const LayerMidiFilter::VelocityTables* tables = nullptr;
};

// One call of Rig::process with the output it must give. The hook stands last so that a case can
// leave it out, although it runs first. Positions in both lists are the messages' time stamps.
struct Block
{
    // Messages at the same position are played in the order listed.
    std::vector<MidiMessage> input;
    // Has to be written in output order, because it is compared index by index and not searched.
    std::vector<MidiMessage> expected;
    // Runs before the block (what changes between blocks).
    std::function<void (Rig&)> before;
};

// The blocks of a case share one Rig, so their order matters: a note-off in the second block can
// match a note-on in the first. The setup may be null for a filter with default settings.
struct FilterCase
{
    const char* name;
    std::function<void (Rig&)> setup;
    std::vector<Block> blocks;
    // How far a note-on's velocity may be off, for cases where scaling by a table ends in
    // rounding. Other messages are compared exactly whatever this says.
    int velocityTolerance = 0;
};

// Text for failure messages. An empty buffer gets words of its own, so that a failure does not end
// in a blank.
std::string describe (const juce::MidiBuffer& midi)
{
    std::string text;

    for (const auto event : midi)
        text += event.getMessage().getDescription().toStdString() + " @" + std::to_string (event.samplePosition) + "; ";

    return text.empty() ? "(nothing)" : text;
}

// Compares position, size and content of each event. Its fatal checks leave this function and not
// the test, so a failed block does not keep the caller from playing the blocks after it.
void expectBlock (const juce::MidiBuffer& actual, const std::vector<MidiMessage>& expected, int tolerance, const std::string& where)
{
    std::vector<MidiMessage> got;

    for (const auto event : actual)
        got.push_back (at (event.getMessage(), event.samplePosition));

    // Must stop here on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ (got.size(), expected.size()) << where << ": got " << describe (actual);

    for (size_t i = 0; i < got.size(); ++i)
    {
        const auto& g = got[i];
        const auto& e = expected[i];
        EXPECT_EQ ((int) g.getTimeStamp(), (int) e.getTimeStamp()) << where << " event " << i;
        ASSERT_EQ (g.getRawDataSize(), e.getRawDataSize()) << where << " event " << i;

        // Note-ons are compared field by field so that the tolerance can apply to the velocity
        // alone. A note-on facing any other message takes the branch below, where the status byte
        // differs and the check fails.
        if (g.isNoteOn() && e.isNoteOn())
        {
            EXPECT_EQ (g.getChannel(), e.getChannel()) << where << " event " << i;
            EXPECT_EQ (g.getNoteNumber(), e.getNoteNumber()) << where << " event " << i;
            EXPECT_NEAR (g.getVelocity(), e.getVelocity(), tolerance) << where << " event " << i;
        }
        else
        {
            // Copied into vectors so that the bytes are compared, not the pointers to them.
            EXPECT_EQ (std::vector<juce::uint8> (g.getRawData(), g.getRawData() + g.getRawDataSize()),
                       std::vector<juce::uint8> (e.getRawData(), e.getRawData() + e.getRawDataSize()))
                << where << " event " << i << ": got " << describe (actual);
        }
    }
}

juce::MidiBuffer bufferOf (const std::vector<MidiMessage>& messages)
{
    juce::MidiBuffer midi;

    // addEvent puts a message behind those already at its position, so the list order survives
    // within a sample. That order matters for a monophonic latch, whose note-off must come before
    // the new note-on at the same position.
    for (const auto& m : messages)
        midi.addEvent (m, (int) m.getTimeStamp());

    return midi;
}

// The opening of a notes reset: controller 64 at value 0 on channels 1 to 16 in rising order, all
// at position 0, whether or not a pedal was down.
std::vector<MidiMessage> sustainOffOnAllChannels()
{
    std::vector<MidiMessage> messages;

    for (int channel = 1; channel <= 16; ++channel)
        messages.push_back (cc (64, 0, channel));

    return messages;
}

std::vector<MidiMessage> concat (std::vector<MidiMessage> a, const std::vector<MidiMessage>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Each case's blocks through a fresh filter, checked block by block.
void playCases (const std::vector<FilterCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Rig per case, so that no sounding note, held pedal or setting leaks into the next
        // one.
        Rig rig;

        if (c.setup)
            c.setup (rig);

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto& block = c.blocks[b];

            // Runs after the previous block was checked and before this one is processed, so
            // anything the change itself causes, such as the releases of a notes reset, shows up
            // at the start of this block's output.
            if (block.before)
                block.before (rig);

            expectBlock (rig.process (bufferOf (block.input)), block.expected, c.velocityTolerance, std::string (c.name) + ", block " + std::to_string (b));
        }
    }
}

// The flag and the source index are set together. Index -3 with the flag on is the polyphonic
// latch, in which a key's second strike ends its own note.
void polyLatch (Rig& r)
{
    r.settings.latchEnabled = true;
    r.settings.midiSourceIndex = -3;
}

// Index -2 with the flag on is the monophonic latch, in which a new key first ends the other
// latched notes.
void monoLatch (Rig& r)
{
    r.settings.latchEnabled = true;
    r.settings.midiSourceIndex = -2;
}

// Each input channel's velocity table as the processor keeps them: a
// straight line, but channel 2's halves every velocity.
const LayerMidiFilter::VelocityTables& processorTables()
{
    // Built at the first call and kept until the program ends, so the pointer a Rig takes to the
    // tables stays valid for any later block.
    static const auto tables = []
    {
        auto made = std::make_unique<LayerMidiFilter::VelocityTables>();

        for (int channel = 0; channel < LayerMidiFilter::numChannels; ++channel)
        {
            // The index counts from 0, so index 1 below is MIDI channel 2. Velocity 100 there
            // gives 0.5 * 100 / 127, about 0.39, which is sent as 50.
            auto& table = (*made)[(size_t) channel];
            table.allocate (128);

            for (int v = 0; v < 128; ++v)
                table.set (v, (channel == 1 ? 0.5f : 1.0f) * (float) v / 127.0f);
        }

        return made;
    }();

    return *tables;
}

// Ends follow records made at the start: a note-off goes to the note and channel its note-on was
// sent on, whatever the settings say now. A key struck at offset 0 and again at offset 12
// therefore ends as 60 and then 72, in strike order. A panic also ends other inputs' notes where
// it goes out itself: converted to channel 5, a panic from channel 1 ends the note from channel 2
// there too. Once conversion has moved to 7, it ends channel 1's note on 5 and leaves channel 2's
// sounding.
const std::vector<FilterCase>& filterCases()
{
    // Fade velocities follow from counting the end key as the first step. With a fade from 48 to
    // 60 there are 13 steps, so 48 gets 127 * 1/13, about 10, 54 gets 127 * 7/13, about 68, and 60
    // the full 127. The high side counts down to its end key in the same way. A fade from 48 to 54
    // has 7 steps, which gives 18 for key 48 and 36 for key 49. The end key thus stays audible and
    // does not fall to 0.
    static const std::vector<FilterCase> cases = {
        {"the channel filter passes its own channel only, system messages included",
         [] (Rig& r)
         { r.settings.midiChannel = 2; },
         {{{on (60, 100, 1), on (61, 100, 2), sysex(), cc (1, 5, 3)}, {on (61, 100, 2)}}}},

        {"without a channel filter system messages pass",
         nullptr,
         {{{sysex(), on (60, 100, 3)}, {sysex(), on (60, 100, 3)}}}},

        {"key range edges: 60 and 72 pass, 59 and 73 do not, nor their note-offs",
         [] (Rig& r)
         { r.setKeyRange (60, 72); },
         {{{on (59), on (60), on (72), on (73)}, {on (60), on (72)}},
          {{off (59), off (60), off (73)}, {off (60)}}}},

        {"the low key fade scales the velocity linearly up to the fade key",
         [] (Rig& r)
         { r.setFades (48, 60, 127, 127); },
         {{{on (47, 127), on (48, 127), on (54, 127), on (60, 127), on (90, 127)},
           {on (48, 10), on (54, 68), on (60, 127), on (90, 127)}}},
         1},

        {"the high key fade mirrors the low one: the top key still sounds",
         [] (Rig& r)
         { r.setFades (0, 0, 60, 72); },
         {{{on (30, 127), on (60, 127), on (66, 127), on (72, 127), on (73, 127)},
           {on (30, 127), on (60, 127), on (66, 68), on (72, 10)}}},
         1},

        {"fades at both ends of 48..72 give the edge keys the same velocity",
         [] (Rig& r)
         { r.setFades (48, 54, 66, 72); },
         {{{on (48, 127), on (49, 127), on (60, 127), on (71, 127), on (72, 127)},
           {on (48, 18), on (49, 36), on (60, 127), on (71, 36), on (72, 18)}}},
         1},

        {"velocity window 20..100",
         [] (Rig& r)
         {
             // Both ends belong to the window: 20 and 100 pass, 19 and 101 are dropped.
             r.settings.lovel = 20;
             r.settings.hivel = 100;
         },
         {{{on (60, 19), on (61, 20), on (62, 100), on (63, 101)}, {on (61, 20), on (62, 100)}}}},

        {"a computed velocity of 0 is sent as 1",
         [] (Rig& r)
         { r.velocityCurve.curve.setSegments ({{0.0f, 1.0f, 0.0f, 0.0f, 0.0f}}); },
         {{{on (60, 100)}, {on (60, 1)}}}},

        {"the processor's velocity table of the input channel comes before the layer's curve",
         [] (Rig& r)
         { r.tables = &processorTables(); },
         {{{on (60, 100, 1), on (60, 100, 2)}, {on (60, 100, 1), on (60, 50, 2)}}},
         1},

        {"key offset 12 sends 120 as 127 and releases 127",
         [] (Rig& r)
         { r.settings.keyOffset = 12; },
         {{{on (120), on (60)}, {on (127), on (72)}},
          {{off (120, 40)}, {off (127, 40)}}}},

        {"the transpose moves notes before the key range, the fades and the key offset",
         [] (Rig& r)
         {
             // Key 56 becomes 61, which lies below the range, and is dropped. Key 57 becomes 62,
             // the first of four fade steps, so its velocity is 127 / 4, about 32, and the key
             // offset then sends it as 63. Key 60 becomes 65, where the fade is complete, and goes
             // out as 66. Any other order of the three steps would change these numbers.
             r.transpose = 5;
             r.settings.keyOffset = 1;
             r.setFades (62, 65, 127, 127);
         },
         {{{on (56, 127), on (57, 127), on (60, 127)}, {on (63, 32), on (66, 127)}},
          {{off (57), off (60)}, {off (63), off (66)}}},
         1},

        {"channel conversion moves notes and their note-offs to channel 5",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{on (60, 100, 1), cc (1, 20, 1)}, {on (60, 100, 5), cc (1, 20, 5)}},
          {{off (60, 0, 1)}, {off (60, 0, 5)}}}},

        {"a note-off goes to the channel its note-on was sent on after the conversion channel changed",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{on (60, 100, 1)}, {on (60, 100, 5)}},
          {{off (60, 0, 1), on (62, 100, 1)},
           {off (60, 0, 5), on (62, 100, 7)},
           [] (Rig& r)
           { r.settings.midiConvChannel = 7; }}}},

        {"a note-off and a pedal's release reach their records from a channel the filter no longer takes",
         nullptr,
         {{{on (60, 100, 1), cc (64, 127, 1), cc (66, 100, 1)}, {on (60, 100, 1), cc (64, 127, 1), cc (66, 100, 1)}},
          {{off (60, 0, 1), cc (64, 0, 1), cc (66, 10, 1), cc (66, 127, 1)},
           {off (60, 0, 1), cc (64, 0, 1), cc (66, 10, 1)},
           [] (Rig& r)
           { r.settings.midiChannel = 2; }}}},

        // (Held through the change, the pedals go down where the notes go
        // now, at the block's start.)
        {"a pedal's release goes to the channels its press went out on after the conversion changed",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{cc (64, 127, 1), cc (67, 127, 1)}, {cc (64, 127, 5), cc (67, 127, 5)}},
          {{cc (64, 100, 1), cc (64, 0, 1), cc (67, 0, 1)},
           {cc (64, 127, 7), cc (67, 127, 7), cc (64, 100, 7), cc (64, 0, 5), cc (64, 0, 7), cc (67, 0, 5), cc (67, 0, 7)},
           [] (Rig& r)
           { r.settings.midiConvChannel = 7; }}}},

        {"a pedal two input channels hold down on one output channel comes up with the last release",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{cc (64, 127, 1), cc (64, 127, 2)}, {cc (64, 127, 5), cc (64, 127, 5)}},
          {{cc (64, 0, 1)}, {}},
          {{cc (64, 0, 2)}, {cc (64, 0, 5)}}}},

        {"the sustain pedal's release passes under a latch that started after its press",
         nullptr,
         {{{cc (64, 127)}, {cc (64, 127)}},
          {{cc (64, 0), cc (64, 127), cc (64, 0)}, {cc (64, 0)}, polyLatch}}},

        {"a panic on a channel the filter no longer takes ends what came in on it",
         nullptr,
         {{{on (60, 100, 1), on (61, 100, 2)}, {on (60, 100, 1), on (61, 100, 2)}},
          {{cc (123, 0, 1)}, {off (60, 0, 1)}, [] (Rig& r)
           { r.settings.midiChannel = 2; }},
          {{off (60, 0, 1), off (61, 0, 2)}, {off (61, 0, 2)}}}},

        {"a panic ends what came in on its channel where it went out, after the conversion changed",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{on (60, 100, 1), on (62, 100, 2)}, {on (60, 100, 5), on (62, 100, 5)}},
          {{cc (120, 0, 1)}, {off (60, 0, 5), cc (120, 0, 7)}, [] (Rig& r)
           { r.settings.midiConvChannel = 7; }},
          {{off (60, 0, 1), off (62, 0, 2)}, {off (62, 0, 5)}}}},

        {"a panic ends what went out where it goes out before it, so no note-off follows",
         [] (Rig& r)
         { r.settings.midiConvChannel = 5; },
         {{{on (60, 100, 1), on (62, 100, 2)}, {on (60, 100, 5), on (62, 100, 5)}},
          {{cc (123, 0, 1)}, {off (60, 0, 5), off (62, 0, 5), cc (123, 0, 5)}},
          {{off (60, 0, 1), off (62, 0, 2)}, {}}}},

        {"a note-off releases the sent note after the global transpose changed",
         [] (Rig& r)
         { r.transpose = 2; },
         {{{on (60)}, {on (62)}},
          {{off (60)}, {off (62)}, [] (Rig& r)
           { r.transpose = 0; }}}},

        {"a key struck twice before its release is released twice",
         nullptr,
         {{{on (60), at (on (60), 3)}, {on (60), at (on (60), 3)}},
          {{off (60), at (off (60), 3)}, {off (60), at (off (60), 3)}}}},

        {"each strike of a key ends what it started, though the key offset changed between them",
         nullptr,
         {{{on (60)}, {on (60)}},
          {{on (60)}, {on (72)}, [] (Rig& r)
           { r.settings.keyOffset = 12; }},
          {{off (60), at (off (60), 4)}, {off (60), at (off (72), 4)}}}},

        {"polyphonic latch: keys toggle their own notes, releases are ignored",
         polyLatch,
         {{{on (60), on (64)}, {on (60), on (64)}},
          {{off (60), off (64)}, {}},
          {{at (on (60), 7)}, {at (off (60), 7)}}}},

        {"keys transposed past the top are latched each on its own",
         [] (Rig& r)
         {
             // 116 + 12 and 120 + 12 both exceed 127 and are sent as 127. The latch has to
             // remember the key that was struck and not the note that was sent; otherwise 120
             // would switch off the note that 116 started.
             polyLatch (r);
             r.transpose = 12;
         },
         {{{on (116), at (on (120), 8)}, {on (127), at (on (127), 8)}},
          {{on (116)}, {off (127)}},
          {{on (120)}, {off (127)}}}},

        {"monophonic latch: a new key releases the other latched notes",
         monoLatch,
         {{{on (60)}, {on (60)}},
          {{at (on (64), 10)}, {at (off (60), 10), at (on (64), 10)}}}},

        {"the sustain pedal is dropped while latch acts",
         polyLatch,
         {{{cc (64, 127)}, {}}}},

        {"the sustain pedal passes without latch",
         nullptr,
         {{{cc (64, 127)}, {cc (64, 127)}}}},

        {"a notes reset sends sustain off on 16 channels, then one note-off per sounding note",
         nullptr,
         {{{on (60, 100, 1), on (64, 100, 2)}, {on (60, 100, 1), on (64, 100, 2)}},
          {{at (on (67), 5)},
           concat (sustainOffOnAllChannels(), {off (60, 0, 1), off (64, 0, 2), at (on (67), 5)}),
           [] (Rig& r)
           { r.filter.requestNotesReset(); }}}},

        {"a notes reset releases latched notes",
         polyLatch,
         {{{on (60)}, {on (60)}},
          {{}, concat (sustainOffOnAllChannels(), {off (60)}), [] (Rig& r)
           { r.filter.requestNotesReset(); }}}},

        {"MIDI disabled drops note-ons, but sounding notes are still released",
         nullptr,
         {{{on (60)}, {on (60)}},
          {{on (62), off (60)}, {off (60)}, [] (Rig& r)
           { r.settings.midiDisabled = true; }}}},

        {"an audio-effect layer passes every event of its channel unchanged but for the transpose",
         [] (Rig& r)
         {
             // The settings are chosen so that ignoring them shows: key 60 is outside 70..80 yet
             // passes, and comes out as 63 and not 75, so the transpose of 3 acts but the key
             // offset of 12 does not. The aftertouch message keeps its key 60, since the transpose
             // moves notes alone. Channel 2's note is still dropped.
             r.channelOnly = true;
             r.settings.midiChannel = 1;
             r.settings.keyOffset = 12;
             r.setKeyRange (70, 80);
             r.transpose = 3;
         },
         {{{on (60, 100, 1), off (60, 0, 1), cc (64, 127, 1), MidiMessage::aftertouchChange (1, 60, 9), on (61, 100, 2)},
           {on (63, 100, 1), off (63, 0, 1), cc (64, 127, 1), MidiMessage::aftertouchChange (1, 60, 9)}}}},
    };

    return cases;
}
} // namespace

// The filter as a unit: blocks of input through the settings a layer hands
// it, no processor or layer built.
TEST (LayerMidiFilter, BlockTables)
{
    playCases (filterCases());
}

// The last channel is a channel like the others: what came in on 16 or went
// out on 16 ends there, by a release, a panic or a notes reset, sustain,
// sostenuto and soft pedals alike. (Pedals still held at the input go down
// again where notes now go, after a reset as after a conversion change.)
TEST (LayerMidiFilter, EndsReachChannelSixteenAsEveryOther)
{
    // The request takes effect in the next process() call, even when that block has no input.
    const auto reset = [] (Rig& r)
    { r.filter.requestNotesReset(); };
    const auto convertTo16 = [] (Rig& r)
    { r.settings.midiConvChannel = 16; };

    // After a reset the order is fixed: sustain off on all channels, note-offs, pedal releases,
    // then the presses of pedals still held. When conversion to 16 ends, the held pedals go down
    // on channel 1 at the start of the block, so each later release has two places to reach, 1 and
    // 16. In the panic case the note on channel 15 must stay untouched.
    const std::vector<FilterCase> cases = {
        {"a notes reset ends channel 16's notes and lifts its sostenuto and soft pedals",
         nullptr,
         {{{on (60, 100, 16), cc (66, 127, 16), cc (67, 127, 16)}, {on (60, 100, 16), cc (66, 127, 16), cc (67, 127, 16)}},
          {{}, concat (sustainOffOnAllChannels(), {off (60, 0, 16), cc (66, 0, 16), cc (67, 0, 16), cc (66, 127, 16), cc (67, 127, 16)}), reset}}},

        {"a notes reset ends what was converted to 16 on 16",
         convertTo16,
         {{{on (60, 100, 1), cc (66, 127, 1), cc (67, 127, 2)}, {on (60, 100, 16), cc (66, 127, 16), cc (67, 127, 16)}},
          {{}, concat (sustainOffOnAllChannels(), {off (60, 0, 16), cc (66, 0, 16), cc (67, 0, 16), cc (66, 127, 16), cc (67, 127, 16)}), reset}}},

        {"a notes reset ends what came in on 16 where it went out",
         [] (Rig& r)
         { r.settings.midiConvChannel = 3; },
         {{{on (60, 100, 16), cc (67, 127, 16)}, {on (60, 100, 3), cc (67, 127, 3)}},
          {{}, concat (sustainOffOnAllChannels(), {off (60, 0, 3), cc (67, 0, 3), cc (67, 127, 3)}), reset}}},

        {"releases on 16 reach 16 after the channel filter moved away",
         [] (Rig& r)
         { r.settings.midiChannel = 16; },
         {{{on (60, 100, 16), cc (64, 127, 16), cc (66, 127, 16)}, {on (60, 100, 16), cc (64, 127, 16), cc (66, 127, 16)}},
          {{off (60, 0, 16), cc (64, 0, 16), cc (66, 0, 16)}, {off (60, 0, 16), cc (64, 0, 16), cc (66, 0, 16)}, [] (Rig& r)
           { r.settings.midiChannel = 2; }}}},

        {"releases reach 16 after the conversion to 16 was switched off",
         convertTo16,
         {{{on (60, 100, 1), cc (64, 127, 1), cc (67, 127, 1)}, {on (60, 100, 16), cc (64, 127, 16), cc (67, 127, 16)}},
          {{off (60, 0, 1), cc (64, 0, 1), cc (67, 0, 1)},
           {cc (64, 127, 1), cc (67, 127, 1), off (60, 0, 16), cc (64, 0, 1), cc (64, 0, 16), cc (67, 0, 1), cc (67, 0, 16)},
           [] (Rig& r)
           { r.settings.midiConvChannel = 0; }}}},

        {"a panic on 16 ends what came in on 16",
         nullptr,
         {{{on (60, 100, 16), on (62, 100, 15)}, {on (60, 100, 16), on (62, 100, 15)}},
          {{cc (123, 0, 16)}, {off (60, 0, 16), cc (123, 0, 16)}}}},
    };

    playCases (cases);
}

// The same two filters take all the messages in turn, so the state builds up: key 60 is still
// sounding when the release of 61 arrives, and that release is dropped because 61 was never
// struck.
TEST (LayerMidiFilter, ActivityIsSetByPassingChannelMessagesOnly)
{
    struct Case
    {
        MidiMessage message;
        bool activity;
    };

    const Case cases[] = {
        {on (60), true},
        {cc (1, 10), true},
        {MidiMessage::pitchWheel (1, 9000), true},
        {cc (64, 127), false}, // the pedal does not light the lamp
        {sysex(), false},
        {off (61), false}, // nothing sounding: dropped
    };

    Rig instrument, audioEffect;
    // A filter that checks just the channel reports no activity, even for messages it passes.
    audioEffect.channelOnly = true;

    for (const auto& c : cases)
    {
        instrument.process (bufferOf ({c.message}));
        EXPECT_EQ (instrument.filter.takeActivity(), c.activity) << c.message.getDescription();
        // Reading the flag clears it, so a second read without new input gives false. Without
        // that, one message would make the following rows look active too.
        EXPECT_FALSE (instrument.filter.takeActivity());

        audioEffect.process (bufferOf ({c.message}));
        EXPECT_FALSE (audioEffect.filter.takeActivity()) << c.message.getDescription();
    }
}

//==============================================================================
// What a layer hands its filter.

// Only what the latch held: a note struck and released under it; a key
// still held sounds on and ends with its release, and no pedal is lifted.
TEST (LayerMidiFilter, LatchSwitchedOffAtTheLayerReleasesTheLatchedNotes)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    const juce::MidiBuffer nothing;
    const LayerMidiFilter::ProcessorMidi none{nothing, 0, processor.getVelocityCurves().adoptTables()};

    // The latch can be ended through its switch or through its mode, and both ways must release
    // the same notes.
    const std::function<void (LayerProcessor&)> switchesOff[] = {
        [] (LayerProcessor& l)
        { l.setLatchEnabled (false); },
        [] (LayerProcessor& l)
        { l.setLatchMode (false, false); },
    };

    // Both ways run on the same layer, so a round has to leave nothing sounding; a leftover note
    // would turn up in the next round's output.
    for (const auto& switchOff : switchesOff)
    {
        layer.setLatchMode (true, true);
        layer.setLatchEnabled (true);
        const auto notes = bufferOf ({on (60), on (62)});
        layer.prepareInputForBlock (256, {notes, 0, processor.getVelocityCurves().adoptTables()});
        expectBlock (layer.midiBuffer, {on (60), on (62)}, 0, "latched");
        // From here key 60 is up and sounds by the latch alone, while key 62 is still down. The
        // two keys are meant to part ways when the latch goes off.
        const auto released = bufferOf ({off (60)});
        layer.prepareInputForBlock (256, {released, 0, processor.getVelocityCurves().adoptTables()});
        expectBlock (layer.midiBuffer, {}, 0, "latched: its release does not end it");

        switchOff (layer);
        // The release comes out with the next block and needs no input to trigger it. The exact
        // comparison also shows that no sustain-off messages are sent, unlike after a notes reset.
        layer.prepareInputForBlock (256, none);
        expectBlock (layer.midiBuffer, {off (60)}, 0, "switched off");

        const auto keyUp = bufferOf ({off (62)});
        layer.prepareInputForBlock (256, {keyUp, 0, processor.getVelocityCurves().adoptTables()});
        expectBlock (layer.midiBuffer, {off (62)}, 0, "the held key's release");
    }
}

// The latch is the source's: however it was set (the latch switch, a
// source chosen, a layer reset), the patch stores it with the source, and
// the engine that loads the patch latches as the one that saved it.
TEST (LayerMidiFilter, TheLatchTravelsWithTheSourceIntoTheStoredPatch)
{
    struct Case
    {
        const char* what;
        std::function<void (LayerProcessor&)> set;
        // The value latchMode() must give: 0 for no latch, 1 for polyphonic, 2 for monophonic.
        int latch;
    };

    const Case cases[] = {
        {"polyphonic switched on", [] (LayerProcessor& l)
         { l.setLatchMode (true, true); l.setLatchEnabled (true); },
         1},
        {"monophonic switched on", [] (LayerProcessor& l)
         { l.setLatchMode (true, false); l.setLatchEnabled (true); },
         2},
        {"a latch source chosen", [] (LayerProcessor& l)
         { l.changeMidiSettings ([] (LayerProcessor::MidiSettings& s)
                                 { s.midiSourceIndex = -3; s.latchEnabled = true; }); },
         1},
        {"switched off again", [] (LayerProcessor& l)
         { l.setLatchMode (true, true); l.setLatchEnabled (true); l.setLatchMode (false, false); },
         0},
        {"kept by a layer reset", [] (LayerProcessor& l)
         { l.setLatchMode (true, false); l.setLatchEnabled (true); l.resetToDefaults (1.0f, 0.5f); },
         2},
    };

    // Chosen so that the three modes sound different. Without latch all five events pass. With the
    // polyphonic latch the releases vanish and the second strike of 60 ends it. With the
    // monophonic latch 62 first ends 60, and the last strike ends 62 and starts 60 again.
    const auto keys = bufferOf ({on (60), at (off (60), 4), at (on (62), 8), at (off (62), 12), at (on (60), 16)});
    const juce::MidiBuffer nothing;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlexaProcessor saved (PlexaProcessor::Mode::plugin);
        prepare (saved, 48000.0, 256);
        auto& layer = *saved.getLayers().getInstrumentLayers()[0];
        c.set (layer);
        EXPECT_EQ (layer.getMidiSettings().latchMode(), c.latch);

        juce::MemoryBlock state;
        saved.getStateInformation (state);
        PlexaProcessor loaded (PlexaProcessor::Mode::plugin);
        prepare (loaded, 48000.0, 256);
        loaded.setStateInformation (state.getData(), (int) state.getSize());
        // Fetched after the state is loaded, so that it is the layer as the patch left it.
        auto& again = *loaded.getLayers().getInstrumentLayers()[0];
        EXPECT_EQ (again.getMidiSettings().latchMode(), c.latch);
        EXPECT_EQ (again.getMidiSettings().latchEnabled, layer.getMidiSettings().latchEnabled);

        // A block of nothing first: a latch switched off lets go of its
        // notes there.
        for (const auto* input : {&nothing, &keys})
        {
            // Both layers get the same blocks, each with its own processor's tables. The
            // comparison after the loop sees the output of the second block, the one with the
            // keys.
            layer.prepareInputForBlock (256, {*input, 0, saved.getVelocityCurves().adoptTables()});
            again.prepareInputForBlock (256, {*input, 0, loaded.getVelocityCurves().adoptTables()});
        }

        EXPECT_EQ (describeMidi (again.midiBuffer), describeMidi (layer.midiBuffer));
    }
}

TEST (LayerMidiFilter, TheLayersKeyRangeAndFadesReachItsFilter)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];

    // With the fade up to 54 and the offset of 2 set below, key 48 is the first of 7 fade steps:
    // 127 / 7 is about 18, sent as note 50. Key 60 is past the fade and goes out as 62 at full
    // velocity, while 47 and 73 lie outside the range.
    layer.setKeyRange (48, 72);
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.loFadeKey = 54;
                                  ms.keyOffset = 2; });

    const auto notes = bufferOf ({on (47, 127), on (48, 127), on (60, 127), on (73, 127)});
    layer.prepareInputForBlock (256, {notes, 0, processor.getVelocityCurves().adoptTables()});
    expectBlock (layer.midiBuffer, {on (50, 18), on (62, 127)}, 1, "range and fades");
}

TEST (LayerMidiFilter, ProcessorVelocityCurvesApplyOnlyToLayersFedByTheProcessor)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    auto& curves = processor.getVelocityCurves();

    // Channel 1's curve halves every velocity.
    processor.getVelocityCurves().getCurve (0).setSegments ({{0.0f, 1.0f, 0.0f, 0.5f, 0.0f}});

    // (A change of source ends the notes of the one before first.)
    auto noteOnVelocity = [&layer]
    {
        // Skips anything that is not a note-on, since releases of the previous source's notes may
        // stand in front of it.
        for (const auto event : layer.midiBuffer)
            if (event.getMessage().isNoteOn())
                return (int) event.getMessage().getVelocity();

        // No MIDI velocity is negative, so a missing note-on cannot pass for an expected value.
        return -1;
    };

    // The curve ends at half height, so velocity 100 has to arrive as 50. The later steps strike
    // other keys, because no step releases its note.
    auto input = bufferOf ({on (60, 100)});
    layer.prepareInputForBlock (256, {input, 0, curves.adoptTables()});
    EXPECT_EQ (noteOnVelocity(), 50);

    // Fed by a MIDI layer, the curve was applied there already.
    ASSERT_NE (processor.getLayerCommands().addMidiLayer(), nullptr);
    input = bufferOf ({on (62, 100)});
    // This overload names a MIDI layer as the feeder instead of handing over the processor's
    // tables, so velocity 100 must arrive unchanged.
    layer.prepareInputForBlock (256, input, *processor.getLayers().getMidiLayers()[0]);
    EXPECT_EQ (noteOnVelocity(), 100);

    // A source naming no MIDI layer gives the processor's MIDI, without the
    // tables.
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              { ms.midiSourceIndex = 3; });
    input = bufferOf ({on (64, 100)});
    layer.prepareInputForBlock (256, {input, 0, curves.adoptTables()});
    EXPECT_EQ (noteOnVelocity(), 100);

    // The curve is stored in the settings, which later tests share.
    processor.getVelocityCurves().getCurve (0).setDefaultShape();
}

//==============================================================================
// The settings reach the audio thread whole.

namespace
{
// Two ways a layer listens that differ in every value its filter reads.
struct Listening
{
    int channel, convChannel, lokey, loFadeKey, hiFadeKey, hikey, lovel, hivel, keyOffset, source;
};

// The two share no input channel, key or velocity, and convert to different channels. A snapshot
// with some values of one and some of the other would therefore play something neither plays
// alone, or nothing.
constexpr Listening listeningLow{1, 3, 0, 40, 63, 63, 1, 63, 5, -1};
constexpr Listening listeningHigh{2, 4, 64, 64, 100, 127, 64, 127, -7, 3};

void listen (LayerProcessor& layer, const Listening& l)
{
    // All ten values are written inside one change. Written by separate calls, the states in
    // between would be valid settings of their own, and a mixed block would prove nothing.
    layer.changeMidiSettings ([&l] (LayerProcessor::MidiSettings& s)
                              {
                                  s.midiChannel = l.channel;
                                  s.midiConvChannel = l.convChannel;
                                  s.lokey = l.lokey;
                                  s.loFadeKey = l.loFadeKey;
                                  s.hiFadeKey = l.hiFadeKey;
                                  s.hikey = l.hikey;
                                  s.lovel = l.lovel;
                                  s.hivel = l.hivel;
                                  s.keyOffset = l.keyOffset;
                                  s.midiSourceIndex = l.source; });
}

// Plays the layer's blocks of input while another thread applies two
// changes in turn, at least minBlocks blocks and until it has applied 100:
// the first block that played neither as after a alone nor as after b alone
// (empty: every block played one or the other, never a mix).
juce::String firstMixedBlock (PlexaProcessor& processor,
                              LayerProcessor& layer,
                              const juce::MidiBuffer& input,
                              const std::function<void()>& a,
                              const std::function<void()>& b,
                              int minBlocks)
{
    auto block = [&]
    {
        layer.prepareInputForBlock (256, {input, 0, processor.getVelocityCurves().adoptTables()});
        return describeMidi (layer.midiBuffer).joinIntoString (", ");
    };

    // The two reference outputs are taken before the writer starts, while nothing else touches the
    // settings. They must differ and not be empty, or a mix could not be told from them. The input
    // has to end its own notes within the block, otherwise releases left from one setting would
    // show up in the other's output.
    a();
    const auto afterA = block();
    b();
    const auto afterB = block();
    EXPECT_NE (afterA, afterB);
    EXPECT_TRUE (afterA.isNotEmpty() && afterB.isNotEmpty());

    std::atomic<bool> stop{false};
    // Counts the finished changes. The writer picks the next change by it, a on even counts and b
    // on odd ones, and the playing loop reads it to know when enough have happened.
    std::atomic<int> applied{0};
    std::thread writer ([&]
                        {
                            while (! stop.load())
                            {
                                (applied.load() % 2 == 0 ? a : b)();
                                applied.fetch_add (1);
                            } });

    juce::String firstMix;

    // Both conditions must be met: enough blocks, and 100 changes applied while they play. The
    // block count alone could be used up before the writer has really started. A mix is stored and
    // the loop goes on, so the thread is still stopped and joined in the ordinary way.
    for (int n = 0; n < minBlocks || applied.load() < 100; ++n)
        if (const auto played = block(); played != afterA && played != afterB && firstMix.isEmpty())
            firstMix = played;

    // The join must come before returning: the writer uses this function's locals by reference,
    // and destroying a thread that is still joinable ends the program.
    stop.store (true);
    writer.join();
    return firstMix;
}
} // namespace

TEST (LayerMidiFilter, AChangeOfSeveralSettingsReachesTheAudioThreadWhole)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];

    // Every channel, range and velocity window of the two, each note ended
    // in its block, so that each block starts with no note sounding.
    juce::MidiBuffer input;
    int position = 0;

    // Gives eight notes, at positions 0 to 15 with their releases. The low settings let through
    // just channel 1, key 30, velocity 40, and the high ones just channel 2, key 90, velocity 100.
    // The other six are there to expose a mix: the low channel with the high ranges, for example,
    // would let channel 1, key 90, velocity 100 sound.
    for (const auto channel : {1, 2})
        for (const auto key : {30, 90})
            for (const auto velocity : {40, 100})
            {
                input.addEvent (on (key, velocity, channel), position++);
                input.addEvent (off (key, 0, channel), position++);
            }

    const auto mix = firstMixedBlock (
        processor, layer, input, [&]
        { listen (layer, listeningLow); },
        [&]
        { listen (layer, listeningHigh); },
        20000);
    EXPECT_TRUE (mix.isEmpty()) << mix;
}

// Velocity curves reach the audio thread whole: the layer's with its other
// MIDI settings, the input channels' all sixteen at once. A curve editor
// rewriting one while blocks play, each block maps every velocity through one
// curve, the one before the edit or the one after.
TEST (LayerMidiFilter, AVelocityCurveRewrittenWhileBlocksPlayReachesEachBlockWhole)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];

    juce::MidiBuffer input;

    // Starts at 1, because a note-on with velocity 0 counts as a release. Each velocity takes two
    // samples, on and off, so velocity 127 ends at position 253, still inside the block of 256.
    for (int velocity = 1; velocity < 128; ++velocity)
    {
        input.addEvent (on (60, velocity), 2 * (velocity - 1));
        input.addEvent (off (60), 2 * (velocity - 1) + 1);
    }

    // Rising and falling: every velocity but the middle one differs.
    const std::vector<CurveSegment> rising{{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}}, falling{{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}};

    // The notes arrive on channel 1, whose curve has index 0. Both curves shape their velocity, so
    // rewriting either one changes the output.
    for (auto* curve : {&layer.velocityCurve.curve, &processor.getVelocityCurves().getCurve (0)})
    {
        SCOPED_TRACE (curve == &layer.velocityCurve.curve ? "the layer's curve" : "input channel 1's curve");
        const auto mix = firstMixedBlock (
            processor, layer, input, [&]
            { curve->setSegments (rising); },
            [&]
            { curve->setSegments (falling); },
            5000);
        EXPECT_TRUE (mix.isEmpty()) << mix;
        // The writer has ended by now, so the curve can be set from this thread. This leaves the
        // layer's curve in a known shape for the second round, where the input channel's curve is
        // the one rewritten.
        curve->setSegments (rising);
    }

    // The channels' curves are stored in the settings, which later tests share.
    processor.getVelocityCurves().getCurve (0).setDefaultShape();
}

//==============================================================================
// The way of a note from the processor's input through its layers.

namespace
{
// Goes through the processor's own rendering and not prepareInputForBlock, so the global transpose
// and the routing between layers take part.
void renderBlock (PlexaProcessor& processor, const std::vector<MidiMessage>& input)
{
    render (processor, 256, 256, bufferOf (input));
}
} // namespace

TEST (LayerMidiFilter, ANoteThroughAMidiLayerIsReleasedAfterTheGlobalTransposeChanged)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    ASSERT_NE (processor.getLayerCommands().addMidiLayer(), nullptr);
    auto& probe = addMidiRecordingLayer (processor);
    // The recording layer was added last. Source 0 makes it listen to the first MIDI layer, so the
    // note passes through that layer before it reaches this one.
    processor.getLayers().getInstrumentLayers().getLast()->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                                               { ms.midiSourceIndex = 0; });

    // 60 + 2 is 62, hex 3e, and velocity 100 is hex 64. The number before the colon in the
    // recorded text is the sample position.
    processor.getMidiInput().setGlobalTranspose (2);
    renderBlock (processor, {on (60)});
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "0:90 3e 64");

    // The key now maps to 60, but the release still has to go to 62: a note-off for 60 would leave
    // the sounding note hanging.
    processor.getMidiInput().setGlobalTranspose (0);
    renderBlock (processor, {off (60)});
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "0:80 3e 00");
}

TEST (LayerMidiFilter, KeysTransposedPastTheTopKeepTheirOwnLatchedNotes)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& probe = addMidiRecordingLayer (processor);
    auto& layer = *processor.getLayers().getInstrumentLayers().getLast();
    // The latch sits on the recording layer itself, so the probe sees what the latch makes of the
    // keys.
    layer.setLatchMode (true, true);
    layer.setLatchEnabled (true);

    // 116 and 120 both sound as 127: two keys, two latched notes.
    processor.getMidiInput().setGlobalTranspose (12);
    // Both keys pass the top once 12 is added, 128 and 132, and are held at 127, hex 7f.
    renderBlock (processor, {on (116), at (on (120), 8)});
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "0:90 7f 64, 8:90 7f 64");

    // Each key toggles its own note off.
    renderBlock (processor, {on (116)});
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "0:80 7f 00");
    // The note 120 started must still be latched here. Had the latch been keyed by the sent note,
    // the strike of 116 before could have ended it, and this strike would start a new note.
    renderBlock (processor, {on (120)});
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "0:80 7f 00");
}
