#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
using juce::MidiMessage;

// A message at a sample position (the time stamp carries it).
MidiMessage at (MidiMessage m, int position)
{
    m.setTimeStamp (position);
    return m;
}

MidiMessage on (int note, int velocity = 100, int channel = 1) { return MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
MidiMessage off (int note, int velocity = 0, int channel = 1) { return MidiMessage::noteOff (channel, note, (juce::uint8) velocity); }
MidiMessage cc (int controller, int value, int channel = 1) { return MidiMessage::controllerEvent (channel, controller, value); }
MidiMessage sysex() { return MidiMessage::createSysExMessage ("\x01\x02", 2); }

struct Block
{
    std::vector<MidiMessage> input;
    std::vector<MidiMessage> expected;
    // Runs before the block (settings the message thread changes between
    // blocks).
    std::function<void (PlexaProcessor&, LayerProcessor&)> before;
};

struct FilterCase
{
    const char* name;
    bool audioEffectLayer;
    std::function<void (PlexaProcessor&, LayerProcessor&)> setup;
    std::vector<Block> blocks;
    int velocityTolerance = 0;
};

std::string describe (const juce::MidiBuffer& midi)
{
    std::string text;

    for (const auto event : midi)
        text += event.getMessage().getDescription().toStdString() + " @" + std::to_string (event.samplePosition) + "; ";

    return text.empty() ? "(nothing)" : text;
}

void expectBlock (const juce::MidiBuffer& actual, const std::vector<MidiMessage>& expected, int tolerance, const std::string& where)
{
    std::vector<MidiMessage> got;

    for (const auto event : actual)
        got.push_back (at (event.getMessage(), event.samplePosition));

    ASSERT_EQ (got.size(), expected.size()) << where << ": got " << describe (actual);

    for (size_t i = 0; i < got.size(); ++i)
    {
        const auto& g = got[i];
        const auto& e = expected[i];
        EXPECT_EQ ((int) g.getTimeStamp(), (int) e.getTimeStamp()) << where << " event " << i;
        ASSERT_EQ (g.getRawDataSize(), e.getRawDataSize()) << where << " event " << i;

        if (g.isNoteOn() && e.isNoteOn())
        {
            EXPECT_EQ (g.getChannel(), e.getChannel()) << where << " event " << i;
            EXPECT_EQ (g.getNoteNumber(), e.getNoteNumber()) << where << " event " << i;
            EXPECT_NEAR (g.getVelocity(), e.getVelocity(), tolerance) << where << " event " << i;
        }
        else
        {
            EXPECT_EQ (std::vector<juce::uint8> (g.getRawData(), g.getRawData() + g.getRawDataSize()),
                       std::vector<juce::uint8> (e.getRawData(), e.getRawData() + e.getRawDataSize()))
                << where << " event " << i << ": got " << describe (actual);
        }
    }
}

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

void polyLatch (PlexaProcessor&, LayerProcessor& layer)
{
    layer.setLatchMode (true, true);
    layer.setLatchEnabled (true);
}

void monoLatch (PlexaProcessor&, LayerProcessor& layer)
{
    layer.setLatchMode (true, false);
    layer.setLatchEnabled (true);
}

const std::vector<FilterCase>& filterCases()
{
    static const std::vector<FilterCase> cases = {
        { "the channel filter passes its own channel only, system messages included",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.midiChannel.store (2); },
          { { { on (60, 100, 1), on (61, 100, 2), sysex(), cc (1, 5, 3) }, { on (61, 100, 2) } } } },

        { "without a channel filter system messages pass",
          false,
          nullptr,
          { { { sysex(), on (60, 100, 3) }, { sysex(), on (60, 100, 3) } } } },

        { "key range edges: 60 and 72 pass, 59 and 73 do not, nor their note-offs",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.setKeyRange (60, 72); },
          { { { on (59), on (60), on (72), on (73) }, { on (60), on (72) } },
            { { off (59), off (60), off (73) }, { off (60) } } } },

        { "the low key fade scales the velocity linearly up to the fade key",
          false,
          [] (PlexaProcessor&, LayerProcessor& l)
          {
              l.lokey.store (48);
              l.loFadeKey.store (60);
              l.updateKeyFadeTable();
          },
          { { { on (47, 127), on (48, 127), on (54, 127), on (60, 127), on (90, 127) },
              { on (48, 10), on (54, 68), on (60, 127), on (90, 127) } } },
          1 },

        { "the high key fade mirrors the low one: hikey still sounds",
          false,
          [] (PlexaProcessor&, LayerProcessor& l)
          {
              l.hiFadeKey.store (60);
              l.hikey.store (72);
              l.updateKeyFadeTable();
          },
          { { { on (30, 127), on (60, 127), on (66, 127), on (72, 127), on (73, 127) },
              { on (30, 127), on (60, 127), on (66, 68), on (72, 10) } } },
          1 },

        { "fades at both ends of 48..72 give the edge keys the same velocity",
          false,
          [] (PlexaProcessor&, LayerProcessor& l)
          {
              l.setKeyRange (48, 72);
              l.loFadeKey.store (54);
              l.hiFadeKey.store (66);
              l.updateKeyFadeTable();
          },
          { { { on (48, 127), on (49, 127), on (60, 127), on (71, 127), on (72, 127) },
              { on (48, 18), on (49, 36), on (60, 127), on (71, 36), on (72, 18) } } },
          1 },

        { "velocity window 20..100",
          false,
          [] (PlexaProcessor&, LayerProcessor& l)
          {
              l.lovel.store (20);
              l.hivel.store (100);
          },
          { { { on (60, 19), on (61, 20), on (62, 100), on (63, 101) }, { on (61, 20), on (62, 100) } } } },

        { "a computed velocity of 0 is sent as 1",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.velocityCurve.curve.setSegments ({ { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } }); },
          { { { on (60, 100) }, { on (60, 1) } } } },

        { "key offset 12 sends 120 as 127 and releases 127",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.keyOffset.store (12); },
          { { { on (120), on (60) }, { on (127), on (72) } },
            { { off (120, 40) }, { off (127, 40) } } } },

        { "channel conversion moves notes and their note-offs to channel 5",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.midiConvChannel.store (5); },
          { { { on (60, 100, 1), cc (1, 20, 1) }, { on (60, 100, 5), cc (1, 20, 5) } },
            { { off (60, 0, 1) }, { off (60, 0, 5) } } } },

        { "a note-off goes to the channel its note-on was sent on after the conversion channel changed",
          false,
          [] (PlexaProcessor&, LayerProcessor& l) { l.midiConvChannel.store (5); },
          { { { on (60, 100, 1) }, { on (60, 100, 5) } },
            { { off (60, 0, 1), on (62, 100, 1) },
              { off (60, 0, 5), on (62, 100, 7) },
              [] (PlexaProcessor&, LayerProcessor& l) { l.midiConvChannel.store (7); } } } },

        { "a note-off releases the sent note after the global transpose changed",
          false,
          [] (PlexaProcessor& p, LayerProcessor&) { p.getMidiInput().setGlobalTranspose (2); },
          { { { on (62) }, { on (62) } },
            { { off (60) }, { off (62) }, [] (PlexaProcessor& p, LayerProcessor&) { p.getMidiInput().setGlobalTranspose (0); } } } },

        { "a key struck twice before its release is released twice",
          false,
          nullptr,
          { { { on (60), at (on (60), 3) }, { on (60), at (on (60), 3) } },
            { { off (60), at (off (60), 3) }, { off (60), at (off (60), 3) } } } },

        { "each strike of a key ends what it started, though the key offset changed between them",
          false,
          nullptr,
          { { { on (60) }, { on (60) } },
            { { on (60) }, { on (72) }, [] (PlexaProcessor&, LayerProcessor& l) { l.keyOffset.store (12); } },
            { { off (60), at (off (60), 4) }, { off (60), at (off (72), 4) } } } },

        { "polyphonic latch: keys toggle their own notes, releases are ignored",
          false,
          polyLatch,
          { { { on (60), on (64) }, { on (60), on (64) } },
            { { off (60), off (64) }, {} },
            { { at (on (60), 7) }, { at (off (60), 7) } } } },

        { "monophonic latch: a new key releases the other latched notes",
          false,
          monoLatch,
          { { { on (60) }, { on (60) } },
            { { at (on (64), 10) }, { at (off (60), 10), at (on (64), 10) } } } },

        { "the sustain pedal is dropped while latch acts",
          false,
          polyLatch,
          { { { cc (64, 127) }, {} } } },

        { "the sustain pedal passes without latch",
          false,
          nullptr,
          { { { cc (64, 127) }, { cc (64, 127) } } } },

        { "switching latch off releases the latched notes at the next block",
          false,
          polyLatch,
          { { { on (60) }, { on (60) } },
            { {}, concat (sustainOffOnAllChannels(), { off (60) }), [] (PlexaProcessor&, LayerProcessor& l) { l.setLatchEnabled (false); } } } },

        { "turning the latch mode off releases the latched notes at the next block",
          false,
          monoLatch,
          { { { on (60) }, { on (60) } },
            { {}, concat (sustainOffOnAllChannels(), { off (60) }), [] (PlexaProcessor&, LayerProcessor& l) { l.setLatchMode (false, false); } } } },

        { "a notes reset sends sustain off on 16 channels, then one note-off per sounding note",
          false,
          nullptr,
          { { { on (60, 100, 1), on (64, 100, 2) }, { on (60, 100, 1), on (64, 100, 2) } },
            { { at (on (67), 5) },
              concat (sustainOffOnAllChannels(), { off (60, 0, 1), off (64, 0, 2), at (on (67), 5) }),
              [] (PlexaProcessor&, LayerProcessor& l) { l.requestNotesReset(); } } } },

        { "MIDI disabled drops note-ons, but sounding notes are still released",
          false,
          nullptr,
          { { { on (60) }, { on (60) } },
            { { on (62), off (60) }, { off (60) }, [] (PlexaProcessor&, LayerProcessor& l) { l.midiDisabled.store (true); } } } },

        { "an audio-effect layer passes every event of its channel unchanged",
          true,
          [] (PlexaProcessor&, LayerProcessor& l)
          {
              l.midiChannel.store (1);
              l.keyOffset.store (12);
              l.setKeyRange (70, 80);
          },
          { { { on (60, 100, 1), off (60, 0, 1), cc (64, 127, 1), on (61, 100, 2) }, { on (60, 100, 1), off (60, 0, 1), cc (64, 127, 1) } } } },
    };

    return cases;
}
} // namespace

TEST (LayerMidiFilter, TableOfCases)
{
    for (const auto& c : filterCases())
    {
        SCOPED_TRACE (c.name);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        prepare (processor, 48000.0, 256);

        LayerProcessor& layer = c.audioEffectLayer ? static_cast<LayerProcessor&> (*processor.getLayers().getAudioFxLayers()[0])
                                                   : static_cast<LayerProcessor&> (*processor.getLayers().getInstrumentLayers()[0]);

        if (c.setup)
            c.setup (processor, layer);

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto& block = c.blocks[b];

            if (block.before)
                block.before (processor, layer);

            juce::MidiBuffer input;

            for (const auto& m : block.input)
                input.addEvent (m, (int) m.getTimeStamp());

            layer.prepareInputForBlock (256, input);
            expectBlock (layer.midiBuffer, block.expected, c.velocityTolerance, std::string (c.name) + ", block " + std::to_string (b));
        }
    }
}

TEST (LayerMidiFilter, ActivityIsSetByPassingChannelMessagesOnly)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& instrument = *processor.getLayers().getInstrumentLayers()[0];
    auto& master = *processor.getLayers().getAudioFxLayers()[0];

    struct Case
    {
        MidiMessage message;
        bool instrumentActivity;
    };

    const Case cases[] = {
        { on (60), true },
        { cc (1, 10), true },
        { MidiMessage::pitchWheel (1, 9000), true },
        { cc (64, 127), false }, // the pedal does not light the lamp
        { sysex(), false },
        { off (61), false }, // nothing sounding: dropped
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer input;
        input.addEvent (c.message, 0);
        instrument.takeMidiActivity();
        instrument.prepareInputForBlock (256, input);
        EXPECT_EQ (instrument.takeMidiActivity(), c.instrumentActivity) << c.message.getDescription();
        EXPECT_FALSE (instrument.takeMidiActivity());

        master.prepareInputForBlock (256, input);
        EXPECT_FALSE (master.takeMidiActivity()) << c.message.getDescription();
    }
}

TEST (LayerMidiFilter, ProcessorVelocityCurvesApplyOnlyToLayersFedByTheProcessor)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, 48000.0, 256);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];

    // Channel 1's curve halves every velocity.
    processor.getVelocityCurves().getCurve (0).setSegments ({ { 0.0f, 1.0f, 0.0f, 0.5f, 0.0f } });

    juce::MidiBuffer input;
    input.addEvent (on (60, 100), 0);

    layer.prepareInputForBlock (256, input);
    auto first = *layer.midiBuffer.begin();
    EXPECT_EQ (first.getMessage().getVelocity(), 50);

    // Fed by a MIDI layer, the curve was applied there already.
    layer.midiSourceIndex.store (0);
    input.clear();
    input.addEvent (on (62, 100), 0);
    layer.prepareInputForBlock (256, input);
    EXPECT_EQ ((*layer.midiBuffer.begin()).getMessage().getVelocity(), 100);

    // The curve is stored in the settings, which later tests share.
    processor.getVelocityCurves().getCurve (0).setDefaultShape();
}
