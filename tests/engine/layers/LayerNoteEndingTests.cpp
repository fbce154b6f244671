// Notes that always end, counted where they sound: every note-on that reaches
// a layer's instrument gets exactly one note-off on its channel, and every
// sustain, sostenuto or soft pedal that goes down there goes up there,
// whatever changes between a key or pedal and its release: the layers'
// channels, conversion channels, key ranges, velocity windows, latch, MIDI
// source and MIDI enable; MIDI layers and inserts added, deleted, replaced,
// moved and bypassed; the effects' settings and loaded states; re-prepares,
// resets and panics in the input. The instruments keep the books; no panic
// cleans up at the end.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"
#include "common/TestPlugins.h"
#include "core/MidiRoom.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerKinds.h"
#include "engine/patch/LayerPresets.h"
#include "engine/patch/LoadMode.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

using namespace ProcessorTestSupport;

namespace
{
using juce::MidiMessage;

// An instrument that keeps the books of what reaches it: the note-ons not yet
// ended per channel and note, the note-offs that ended nothing, the pedals
// down, and how many note messages came at all.
class NoteLedger : public InternalPlugin
{
public:
    // As an instrument, or as an audio effect that takes MIDI.
    explicit NoteLedger (bool asEffect = false)
        : InternalPlugin (InternalPlugin::makeDescription ("Ledger", ! asEffect, asEffect ? 2 : 0, 2))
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
            const auto channel = m.getChannel() - 1;

            if (m.isNoteOn())
            {
                ++open[(size_t) (channel * 128 + m.getNoteNumber())];
                ++noteMessages;
            }
            else if (m.isNoteOff())
            {
                auto& count = open[(size_t) (channel * 128 + m.getNoteNumber())];
                ++noteMessages;

                if (count > 0)
                    --count;
                else
                    ++strays;
            }
            else if (m.isController())
            {
                const auto number = m.getControllerNumber();
                const auto pedal = number == 64 ? 0 : number == 66 ? 1
                                                  : number == 67   ? 2
                                                                   : -1;

                if (pedal >= 0)
                    pedals[(size_t) (channel * 3 + pedal)] = m.getControllerValue() >= 64;
            }
        }
    }

    struct Books
    {
        int openNotes = 0, pedalsDown = 0, strays = 0;
        juce::int64 noteMessages = 0;
        std::string detail;
    };

    // Channels and notes (a pair each).
    using Notes = std::set<std::pair<int, int>>;

    // What it holds, but for the notes named in except (what a key still
    // held keeps sounding).
    Books read (const Notes& except = {})
    {
        const std::lock_guard<std::mutex> guard (mutex);
        Books books;
        books.strays = strays;
        books.noteMessages = noteMessages;

        for (size_t i = 0; i < open.size(); ++i)
            if (open[i] > 0 && except.count ({(int) i / 128 + 1, (int) i % 128}) == 0)
            {
                books.openNotes += open[i];
                books.detail += "note " + std::to_string (i % 128) + " on channel " + std::to_string (i / 128 + 1) + "; ";
            }

        for (size_t i = 0; i < pedals.size(); ++i)
            if (pedals[i])
            {
                ++books.pedalsDown;
                books.detail += "pedal " + std::to_string (std::array<int, 3>{64, 66, 67}[i % 3]) + " down on channel " + std::to_string (i / 3 + 1) + "; ";
            }

        return books;
    }

    bool isPedalDown (int channel, int controller)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return pedals[(size_t) ((channel - 1) * 3 + (controller == 64 ? 0 : controller == 66 ? 1
                                                                                             : 2))];
    }

    int countOpen (int channel, int note)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return open[(size_t) ((channel - 1) * 128 + note)];
    }

    Notes sounding()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        Notes notes;

        for (size_t i = 0; i < open.size(); ++i)
            if (open[i] > 0)
                notes.insert ({(int) i / 128 + 1, (int) i % 128});

        return notes;
    }

private:
    std::mutex mutex;
    std::array<int, 16 * 128> open{};
    std::array<bool, 16 * 3> pedals{};
    int strays = 0;
    juce::int64 noteMessages = 0;
};

MidiMessage on (int channel, int note, int velocity = 100) { return MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
MidiMessage off (int channel, int note) { return MidiMessage::noteOff (channel, note); }
MidiMessage pedal (int channel, int controller, bool down) { return MidiMessage::controllerEvent (channel, controller, down ? 127 : 0); }

// A processor prepared for blocks of up to 4,096 samples, with what the rows
// and the fuzz need to build layers and play.
struct Rig
{
    static constexpr int maxBlock = 4096;

    Rig() { prepare (processor, 48000.0, maxBlock); }

    std::unique_ptr<juce::AudioPluginInstance> make (const juce::String& name)
    {
        auto plugin = processor.getRoot().getBuiltinFormat().createInstanceByName (name);
        EXPECT_NE (plugin, nullptr) << name.toStdString();
        return plugin;
    }

    MidiFxProcessor& addMidiLayer()
    {
        auto* layer = processor.getLayerCommands().addMidiLayer();
        EXPECT_NE (layer, nullptr);
        return *layer;
    }

    InstrumentProcessor& addInstrument (int source)
    {
        auto ledger = std::make_unique<NoteLedger>();
        ledgers.push_back (ledger.get());
        auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (ledger), 1.0f, 0.5f);
        layer->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                   { ms.midiSourceIndex = source; });
        processor.getLayers().activate (*layer);
        instruments.push_back (layer);
        return *layer;
    }

    // The layer whose MIDI inserts lie on the way to a new instrument layer:
    // a MIDI layer that feeds it, or the instrument layer itself.
    LayerProcessor& addInsertHolder (bool inMidiLayer)
    {
        if (! inMidiLayer)
            return addInstrument (-1);

        auto& midiLayer = addMidiLayer();
        addInstrument (processor.getLayers().getMidiLayers().indexOf (&midiLayer));
        return midiLayer;
    }

    // A MIDI Filter that moves every note by semitones, so a note's path
    // shows in its number.
    std::unique_ptr<juce::AudioPluginInstance> transposer (int semitones)
    {
        auto plugin = make ("MIDI Filter");
        dynamic_cast<MidiFilter&> (*plugin).transposeOffset = semitones;
        return plugin;
    }

    // One block with these messages at its start.
    void play (std::initializer_list<MidiMessage> messages, int length = 256)
    {
        juce::MidiBuffer midi;

        for (const auto& m : messages)
            midi.addEvent (m, 0);

        render (length, midi);
    }

    // Blocks of nothing, numSamples in all.
    void playFor (int numSamples)
    {
        for (int done = 0; done < numSamples; done += maxBlock)
            render (juce::jmin (maxBlock, numSamples - done), {});
    }

    void render (int length, const juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        auto block = midi;
        processor.processBlock (audio, block);
        now += length;
    }

    // Blocks until nothing reached an instrument for ten seconds (at most a
    // minute): delays and gates have run out.
    void playOut()
    {
        constexpr int second = 48000;
        auto quiet = 0;

        for (int played = 0; quiet < 10 * second && played < 60 * second; played += Rig::maxBlock)
        {
            const auto before = countNoteMessages();
            render (Rig::maxBlock, {});
            quiet = countNoteMessages() == before ? quiet + Rig::maxBlock : 0;
        }
    }

    juce::int64 countNoteMessages()
    {
        juce::int64 count = 0;

        for (auto* ledger : ledgers)
            count += ledger->read().noteMessages;

        return count;
    }

    // What the instruments hold: open notes (but those excepted for each),
    // pedals down, stray note-offs.
    void expectNothingHeld (const std::string& what, const std::vector<NoteLedger::Notes>& except = {})
    {
        for (size_t i = 0; i < ledgers.size(); ++i)
        {
            const auto books = ledgers[i]->read (i < except.size() ? except[i] : NoteLedger::Notes{});
            EXPECT_EQ (books.openNotes, 0) << what << ", instrument " << i << ": " << books.detail;
            EXPECT_EQ (books.pedalsDown, 0) << what << ", instrument " << i << ": " << books.detail;
            EXPECT_EQ (books.strays, 0) << what << ", instrument " << i << ": note-offs that ended nothing";
        }
    }

    ScriptedUi ui;
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    std::vector<NoteLedger*> ledgers;
    std::vector<InstrumentProcessor*> instruments;
    juce::int64 now = 0;
};

// The ways a layer's MIDI reaches an instrument, for the rows that change a
// channel: an instrument layer fed by the processor, and one fed by a MIDI
// layer (whose own channel may change, or the instrument layer's).
enum class Path
{
    processor,
    midiLayer,
    fedInstrument
};

struct PathRig : Rig
{
    explicit PathRig (Path path)
    {
        if (path == Path::processor)
        {
            changed = &addInstrument (-1);
            return;
        }

        auto& midiLayer = addMidiLayer();
        midiLayer.addMidiInsert (make ("MIDI Filter"), nullptr, false);
        auto& instrument = addInstrument (0);
        changed = path == Path::midiLayer ? static_cast<LayerProcessor*> (&midiLayer) : &instrument;
    }

    LayerProcessor* changed = nullptr;
};

struct ChannelRow
{
    const char* name;
    Path path;
    MidiMessage press, release;
    std::function<void (LayerProcessor&)> change;
};

const char* pathName (Path path)
{
    return path == Path::processor ? "fed by the processor" : path == Path::midiLayer ? "the MIDI layer"
                                                                                      : "fed by a MIDI layer";
}

void toChannel2 (LayerProcessor& l)
{
    l.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                          { ms.midiChannel = 2; });
}
void convertTo5 (LayerProcessor& l)
{
    l.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                          { ms.midiConvChannel = 5; });
}
void convertTo16 (LayerProcessor& l)
{
    l.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                          { ms.midiConvChannel = 16; });
}
void keysAbove70 (LayerProcessor& l) { l.setKeyRange (70, 127); }
void loudOnly (LayerProcessor& l)
{
    l.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                          { ms.lovel = 120; });
}
void midiOff (LayerProcessor& l) { l.setMidiDisabled (true); }

std::vector<ChannelRow> channelRows()
{
    std::vector<ChannelRow> rows;

    for (auto path : {Path::processor, Path::midiLayer, Path::fedInstrument})
    {
        rows.push_back ({"a key held while the channel becomes 2", path, on (1, 60), off (1, 60), toChannel2});
        rows.push_back ({"the pedal held while the channel becomes 2", path, pedal (1, 64, true), pedal (1, 64, false), toChannel2});
        rows.push_back ({"the pedal held while the conversion channel becomes 5", path, pedal (1, 64, true), pedal (1, 64, false), convertTo5});
        rows.push_back ({"sostenuto held while the conversion channel becomes 5", path, pedal (1, 66, true), pedal (1, 66, false), convertTo5});
        rows.push_back ({"a key held while the conversion channel becomes 5", path, on (1, 60), off (1, 60), convertTo5});
        rows.push_back ({"a key held while the key range leaves it", path, on (1, 60), off (1, 60), keysAbove70});
        rows.push_back ({"a key held while the velocity window leaves it", path, on (1, 60), off (1, 60), loudOnly});
        rows.push_back ({"a key held while MIDI is switched off", path, on (1, 60), off (1, 60), midiOff});
        rows.push_back ({"a key on channel 16 held while the channel becomes 2", path, on (16, 60), off (16, 60), toChannel2});
        rows.push_back ({"a key on channel 16 held while the conversion channel becomes 5", path, on (16, 60), off (16, 60), convertTo5});
        rows.push_back ({"the pedal on channel 16 held while the channel becomes 2", path, pedal (16, 64, true), pedal (16, 64, false), toChannel2});
        rows.push_back ({"sostenuto on channel 16 held while the conversion channel becomes 5", path, pedal (16, 66, true), pedal (16, 66, false), convertTo5});
        rows.push_back ({"the soft pedal on channel 16 held while the channel becomes 2", path, pedal (16, 67, true), pedal (16, 67, false), toChannel2});
        rows.push_back ({"a key held while the conversion channel becomes 16", path, on (1, 60), off (1, 60), convertTo16});
    }

    return rows;
}

// A key or pedal goes down, a layer's setting changes, it comes up: the
// instrument that got it hears it end, on its channel.
TEST (LayerNoteEnding, ChannelsAndWindowsChangedWhileAKeyOrPedalIsHeld)
{
    for (const auto& row : channelRows())
    {
        const auto what = std::string (row.name) + ", " + pathName (row.path);
        PathRig rig (row.path);
        rig.play ({row.press});
        row.change (*rig.changed);
        rig.play ({});
        rig.play ({row.release});
        rig.playOut();
        rig.expectNothingHeld (what);
    }
}

// The changes of routing between a key and its release. A MIDI layer moves
// notes up a fifth and to channel 3 (and a second insert an octave), so what
// the instrument got is not what the processor's key names.
// Nothing ends early where no path was cut: a key held keeps sounding
// through a change that keeps its way, and a pedal held stays down; then
// each ends with its release.
struct KeptWayRow
{
    const char* name;
    std::function<void (Rig&, LayerProcessor&)> change;
};

// The first MIDI Filter on the way to the instrument, if any.
MidiFilter* filterOnTheWay (Rig& r, LayerProcessor& l)
{
    std::vector<LayerProcessor*> layers{&l};

    for (auto* midiLayer : r.processor.getLayers().getMidiLayers())
        layers.push_back (midiLayer);

    for (auto* layer : layers)
        for (int slot = 0; slot < layer->getNumInserts (true); ++slot)
            if (auto* filter = dynamic_cast<MidiFilter*> (layer->getInsertPlugin (true, slot)))
                return filter;

    return nullptr;
}

std::vector<KeptWayRow> keptWayRows()
{
    return {
        {"the channel set to the key's own", [] (Rig&, LayerProcessor& l)
         { l.changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.midiChannel = 1; }); }},
        {"the conversion channel set to the key's own", [] (Rig&, LayerProcessor& l)
         { l.changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.midiConvChannel = 1; }); }},
        {"a key range that still holds the key", [] (Rig&, LayerProcessor& l)
         { l.setKeyRange (40, 80); }},
        {"a velocity window that still holds the key", [] (Rig&, LayerProcessor& l)
         { l.changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.lovel = 50; ms.hivel = 127; }); }},
        // (Where the layer takes the processor's MIDI: the latch is a
        // source of its own.)
        {"the latch mode changed while the latch is off", [] (Rig&, LayerProcessor& l)
         {
             if (l.getMidiSettings().midiSourceIndex == -1)
                 l.setLatchMode (true, false);
         }},
        {"MIDI switched off and on again", [] (Rig& r, LayerProcessor& l)
         {
             l.setMidiDisabled (true);
             l.setMidiDisabled (false);
             r.play ({});
         }},
        {"a MIDI Filter's key range that still holds the key", [] (Rig& r, LayerProcessor& l)
         {
             if (auto* filter = filterOnTheWay (r, l))
             {
                 filter->lokey = 40;
                 filter->hikey = 80;
             }
         }},
        {"a MIDI Filter's channel set to the key's own", [] (Rig& r, LayerProcessor& l)
         {
             if (auto* filter = filterOnTheWay (r, l))
                 filter->midiChannel = 1;
         }},
    };
}

TEST (LayerNoteEnding, NothingEndsEarlyThroughAChangeThatKeepsItsWay)
{
    for (const auto& row : keptWayRows())
        for (const auto path : {Path::processor, Path::midiLayer, Path::fedInstrument})
            for (const auto byPedal : {false, true})
            {
                SCOPED_TRACE (std::string (row.name) + ", " + pathName (path) + (byPedal ? ", held by the pedal" : ", key held"));
                PathRig rig (path);
                auto& ledger = *rig.ledgers[0];

                if (byPedal)
                    rig.play ({pedal (1, 64, true), on (1, 60)});
                else
                    rig.play ({on (1, 60)});

                if (byPedal)
                    rig.play ({off (1, 60)});

                row.change (rig, *rig.changed);
                rig.play ({});
                rig.play ({});

                // (The instrument sustains what the pedal holds: its key's
                // note-off has reached it.)
                if (byPedal)
                {
                    EXPECT_TRUE (ledger.isPedalDown (1, 64)) << "the pedal came up early";
                    rig.play ({pedal (1, 64, false)});
                    EXPECT_FALSE (ledger.isPedalDown (1, 64)) << "the release did not lift it";
                }
                else
                {
                    EXPECT_EQ (ledger.countOpen (1, 60), 1) << "the note ended early";
                    rig.play ({off (1, 60)});
                    EXPECT_EQ (ledger.countOpen (1, 60), 0) << "the release did not end it";
                }

                rig.playOut();
                rig.expectNothingHeld (row.name);
            }
}

struct RoutingRow
{
    const char* name;
    std::function<void (Rig&)> change;
    MidiMessage press = on (1, 60), release = off (1, 60);
};

void midiLayerWithTwoTransposers (Rig& rig, int source = 0)
{
    auto& midiLayer = rig.addMidiLayer();
    auto fifth = rig.transposer (7);
    dynamic_cast<MidiFilter&> (*fifth).convChannel = 3;
    midiLayer.addMidiInsert (std::move (fifth), nullptr, false);
    midiLayer.addMidiInsert (rig.transposer (12), nullptr, false);
    rig.addInstrument (source);
}

std::vector<RoutingRow> routingRows()
{
    auto firstMidiLayer = [] (Rig& r) -> MidiFxProcessor&
    { return *r.processor.getLayers().getMidiLayers()[0]; };

    return {
        {"the MIDI layer deleted", [] (Rig& r)
         { r.processor.getLayerCommands().deleteMidiLayer (0); }},
        {"the MIDI layer replaced from its preset",
         [firstMidiLayer] (Rig& r)
         {
             auto& layer = firstMidiLayer (r);
             const auto xml = layer.createXml();
             r.processor.getLayerPresets().replaceMidiLayerFromPreset (&layer, *xml, true);
         }},
        {"the instrument's source switched to the processor", [] (Rig& r)
         { r.instruments[0]->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                 { ms.midiSourceIndex = -1; }); }},
        {"the instrument's source switched to another MIDI layer",
         [] (Rig& r)
         {
             r.addMidiLayer().addMidiInsert (r.transposer (2), nullptr, false);
             r.instruments[0]->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                   { ms.midiSourceIndex = 1; });
         }},
        {"a MIDI insert removed", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).removeInsert (true, 1); }},
        {"a MIDI insert replaced", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).replaceMidiInsert (1, r.transposer (12), nullptr, false); }},
        {"a MIDI insert added", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).addMidiInsert (r.transposer (-3), nullptr, false); }},
        {"the MIDI inserts moved", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).moveInsert (true, 0, 1); }},
        {"the first MIDI insert removed", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).removeInsert (true, 0); }},
        {"an insert added to the instrument layer", [] (Rig& r)
         { r.instruments[0]->addMidiInsert (r.transposer (1), nullptr, false); }},
        {"the MIDI layer moved below a new one",
         [] (Rig& r)
         {
             r.addMidiLayer().addMidiInsert (r.transposer (2), nullptr, false);
             r.processor.getLayerCommands().moveMidiLayer (0, 1);
         }},
        {"the pedal held while the MIDI layer is deleted", [] (Rig& r)
         { r.processor.getLayerCommands().deleteMidiLayer (0); },
         pedal (1, 64, true),
         pedal (1, 64, false)},
        {"the pedal held while a MIDI insert is removed", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).removeInsert (true, 0); },
         pedal (1, 67, true),
         pedal (1, 67, false)},
        {"the pedal held while a MIDI insert is replaced", [firstMidiLayer] (Rig& r)
         { firstMidiLayer (r).replaceMidiInsert (0, r.transposer (0), nullptr, false); },
         pedal (1, 64, true),
         pedal (1, 64, false)},
        {"the pedal held while the source switches", [] (Rig& r)
         { r.instruments[0]->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                 { ms.midiSourceIndex = -1; }); },
         pedal (1, 66, true),
         pedal (1, 66, false)},
    };
}

TEST (LayerNoteEnding, RoutingChangedWhileAKeyOrPedalIsHeld)
{
    for (const auto& row : routingRows())
    {
        Rig rig;
        midiLayerWithTwoTransposers (rig);
        rig.play ({row.press});
        row.change (rig);
        rig.play ({});
        rig.play ({row.release});
        rig.playOut();
        rig.expectNothingHeld (row.name);
    }
}

// Bypassing a hosted MIDI source changes where a node's MIDI comes from as
// much as removing it: what it sent ends at the instrument, whether the
// source sits in a MIDI layer or in the instrument layer's own chain, and
// whether it is bypassed or brought back under a held key.
TEST (LayerNoteEnding, AHostedMidiSourceBypassedWhileAKeyIsHeld)
{
    struct Row
    {
        const char* name;
        bool inMidiLayer, bypassedAtFirst;
        MidiMessage press = on (1, 60), release = off (1, 60);
    };

    const Row rows[] = {
        {"in a MIDI layer, bypassed", true, false},
        {"in a MIDI layer, brought back", true, true},
        {"in the instrument layer, bypassed", false, false},
        {"in the instrument layer, brought back", false, true},
        {"in a MIDI layer, bypassed under a key on channel 16", true, false, on (16, 70), off (16, 70)},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        auto* holder = &rig.addInsertHolder (row.inMidiLayer);

        // (Bypassed, it passes its input as it comes, so a key pressed before
        // its bypass and released after it asks to end a note the
        // instrument never got.)
        ASSERT_TRUE (holder->addMidiInsert (std::make_unique<LayerTestPlugins::HostedShifter>(), nullptr, false));
        holder->setInsertBypassed (true, 0, row.bypassedAtFirst);
        rig.play ({});

        rig.play ({row.press});
        EXPECT_EQ (rig.ledgers[0]->read().openNotes, 1) << "the key reached the instrument";
        holder->setInsertBypassed (true, 0, ! row.bypassedAtFirst);
        rig.play ({});
        rig.play ({row.release});
        rig.playOut();
        rig.expectNothingHeld (row.name);
    }
}

// Latch switched on while a key is held does not take the key's note: it
// ends with the key.
TEST (LayerNoteEnding, AKeyHeldWhileLatchStartsEndsWithItsRelease)
{
    Rig rig;
    auto& layer = rig.addInstrument (-1);
    rig.play ({on (1, 60)});
    layer.setLatchMode (true, true);
    layer.setLatchEnabled (true);
    rig.play ({off (1, 60)});
    rig.playOut();
    rig.expectNothingHeld ("latch switched on under a held key");

    // A key pressed under latch is latched: its second press ends it.
    rig.play ({on (1, 62)});
    rig.play ({off (1, 62)});
    EXPECT_EQ (rig.ledgers[0]->read().openNotes, 1);
    rig.play ({on (1, 62)});
    rig.expectNothingHeld ("a latched key pressed again");
}

//==============================================================================
// The latch, merged pedals and pedals held through operations.

// A latch switched off ends only what it held: a key held through it sounds
// until it comes up, and a pedal the player holds stays down.
TEST (LayerNoteEnding, ALatchSwitchedOffEndsOnlyWhatItHeld)
{
    for (const auto polyphonic : {true, false})
    {
        SCOPED_TRACE (polyphonic ? "polyphonic latch" : "monophonic latch");
        Rig rig;
        auto& layer = rig.addInstrument (-1);
        auto& ledger = *rig.ledgers[0];
        rig.play ({pedal (1, 64, true), on (1, 62)});
        rig.play ({off (1, 62), on (1, 60)});
        layer.setLatchMode (true, polyphonic);
        layer.setLatchEnabled (true);
        rig.play ({});
        // Latched: struck and released under the latch, it sounds on. (On
        // another channel: a monophonic latch's key ends the other notes of
        // its own.)
        rig.play ({on (2, 67)});
        rig.play ({off (2, 67)});
        EXPECT_EQ (ledger.countOpen (2, 67), 1);
        layer.setLatchEnabled (false);
        rig.play ({});
        rig.play ({});

        EXPECT_EQ (ledger.countOpen (1, 60), 1) << "a key held through the latch ended when it was switched off";
        EXPECT_EQ (ledger.countOpen (2, 67), 0) << "the latched note sounds on";
        EXPECT_TRUE (ledger.isPedalDown (1, 64)) << "the pedal the player holds went up with the latch";

        rig.play ({off (1, 60)});
        EXPECT_EQ (ledger.countOpen (1, 60), 0);
        rig.play ({pedal (1, 64, false)});
        rig.playOut();
        rig.expectNothingHeld ("the latch switched off");
    }
}

// Channels merged by the conversion: a pedal that two input channels hold
// down on the one output channel comes up there with the last release.
TEST (LayerNoteEnding, APedalOfMergedChannelsComesUpWithTheLastRelease)
{
    for (const auto controller : {64, 66, 67})
        for (const auto path : {Path::processor, Path::fedInstrument})
        {
            SCOPED_TRACE (std::to_string (controller) + ", " + pathName (path));
            PathRig rig (path);
            convertTo5 (*rig.changed);
            auto& ledger = *rig.ledgers[0];
            rig.play ({pedal (2, controller, true), on (2, 60)});
            rig.play ({off (2, 60), pedal (1, controller, true)});
            rig.play ({pedal (1, controller, false)});
            EXPECT_TRUE (ledger.isPedalDown (5, controller)) << "channel 1's release lifted channel 2's pedal";
            rig.play ({pedal (2, controller, false)});
            EXPECT_FALSE (ledger.isPedalDown (5, controller));
            rig.playOut();
            rig.expectNothingHeld ("merged channels");
        }
}

// A pedal held at the input through an operation that lifted it or sends
// the notes elsewhere is down again where the notes go: a key struck and
// released after it sounds on under it until the pedal comes up.
struct HeldPedalRow
{
    const char* name;
    std::function<void (Rig&, LayerProcessor&)> operation;
    // The channel the new note goes out on.
    int channel = 1;
};

std::vector<HeldPedalRow> heldPedalRows()
{
    return {
        {"the conversion channel changed", [] (Rig&, LayerProcessor& l)
         { convertTo5 (l); },
         5},
        {"the latch switched on and off", [] (Rig& r, LayerProcessor& l)
         {
             l.setLatchMode (true, true);
             l.setLatchEnabled (true);
             r.play ({});
             l.setLatchEnabled (false);
         }},
        // (A latch is a source of its own: switched on, it feeds a layer fed
        // by a MIDI layer from the processor.)
        {"the source switched to the processor", [] (Rig&, LayerProcessor& l)
         { l.changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.midiSourceIndex = -1; }); }},
        {"the engine prepared again", [] (Rig& r, LayerProcessor&)
         { prepare (r.processor, 48000.0, Rig::maxBlock); }},
        {"the engine reset", [] (Rig& r, LayerProcessor&)
         { r.processor.reset(); }},
        {"the engine's all-notes-off", [] (Rig& r, LayerProcessor&)
         { r.processor.getMidiInput().requestAllNotesOff(); }},
        // The MIDI layer's insert where there is one, else one of the
        // layer's own, added first.
        {"a MIDI insert replaced", [] (Rig& r, LayerProcessor& l)
         {
             auto* target = &l;
             const auto& midiLayers = r.processor.getLayers().getMidiLayers();

             if (l.getNumInserts (true) == 0 && ! midiLayers.isEmpty())
                 target = midiLayers[0];

             if (target->getNumInserts (true) == 0)
             {
                 target->addMidiInsert (r.make ("MIDI Filter"), nullptr, false);
                 r.play ({});
             }

             target->replaceMidiInsert (0, r.make ("MIDI Filter"), nullptr, false);
         }},
    };
}

TEST (LayerNoteEnding, APedalHeldThroughAnOperationHoldsTheNextKey)
{
    for (const auto& row : heldPedalRows())
        for (const auto path : {Path::processor, Path::fedInstrument})
        {
            SCOPED_TRACE (std::string (row.name) + ", " + pathName (path));
            PathRig rig (path);
            auto& ledger = *rig.ledgers[0];
            rig.play ({pedal (1, 64, true)});
            row.operation (rig, *rig.changed);
            rig.play ({});
            rig.play ({on (1, 60)});
            rig.play ({off (1, 60)});
            EXPECT_TRUE (ledger.isPedalDown (row.channel, 64)) << "the pedal is not down where the note went";
            rig.play ({pedal (1, 64, false)});
            EXPECT_FALSE (ledger.isPedalDown (row.channel, 64));
            rig.playOut();
            rig.expectNothingHeld (row.name);
        }
}

// An AUX layer's audio insert that takes MIDI: the layer's channel changed
// under a held key (and a key the pedal holds) still hears the key's end.
TEST (LayerNoteEnding, AnAuxInsertThatTakesMidiHearsTheEndsOfWhatItGot)
{
    for (const auto withPedal : {false, true})
    {
        SCOPED_TRACE (withPedal ? "a key the pedal holds" : "a key held");
        Rig rig;
        auto* aux = rig.processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        rig.processor.getLayers().activate (*aux);
        auto ledger = std::make_unique<NoteLedger> (true);
        rig.ledgers.push_back (ledger.get());
        aux->addAudioInsert (std::move (ledger), nullptr, true);
        ASSERT_TRUE (aux->getInsertAllowMidiIn (0));
        aux->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.midiChannel = 1; });
        rig.play ({});

        if (withPedal)
            rig.play ({pedal (1, 64, true)});

        rig.play ({on (1, 60)});
        aux->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                 { ms.midiChannel = 2; });
        rig.play ({});
        rig.play ({off (1, 60)});

        if (withPedal)
            rig.play ({pedal (1, 64, false)});

        rig.playOut();
        rig.expectNothingHeld ("the AUX layer's channel changed");
    }
}

//==============================================================================
// The MIDI Filter's own pedal and transposition in a layer: in a MIDI layer
// that feeds the instrument, or as the instrument layer's own insert. A
// witness key on channel 2 is held throughout, so no rule for an empty
// input ends what the filter holds.
struct FilterRow
{
    const char* name;
    std::function<void (MidiFilter&)> setup;
    // Plays the row on the filter's layer (holder, its insert 0); the
    // checks are the row's own.
    std::function<void (Rig&, LayerProcessor& holder, MidiFilter&, NoteLedger&)> play;
};

std::vector<FilterRow> filterRows()
{
    auto emulated = [] (MidiFilter& f)
    { f.sustainMode = MidiFilter::emulateSustain; };

    return {
        {"the emulated pedal released while the filter is bypassed", emulated, [] (Rig& r, LayerProcessor& holder, MidiFilter& filter, NoteLedger& ledger)
         {
             r.play ({pedal (1, 64, true)});
             holder.setInsertBypassed (true, 0, true);
             r.play ({pedal (1, 64, false)});
             holder.setInsertBypassed (true, 0, false);
             r.play ({on (1, 60)});
             r.play ({off (1, 60)});
             r.playFor (14400); // 300 ms
             EXPECT_EQ (ledger.countOpen (1, 60), 0) << "the note sounds on with no pedal held";
             EXPECT_FALSE (filter.isSustainPedalDown());
         }},
        {"the emulated pedal released and pressed again while the filter is bypassed", emulated, [] (Rig& r, LayerProcessor& holder, MidiFilter& filter, NoteLedger& ledger)
         {
             r.play ({pedal (1, 64, true)});
             holder.setInsertBypassed (true, 0, true);
             r.play ({pedal (1, 64, false)});
             r.play ({pedal (1, 64, true)});
             holder.setInsertBypassed (true, 0, false);
             r.play ({on (1, 60)});
             r.play ({off (1, 60)});
             // (The pedal pressed while bypassed went on untouched: the
             // instrument holds the note itself.)
             EXPECT_TRUE (ledger.isPedalDown (1, 64));
             r.play ({pedal (1, 64, false)});
             r.playFor (14400);
             EXPECT_EQ (ledger.countOpen (1, 60), 0) << "the note sounds on after the pedal came up";
             EXPECT_FALSE (filter.isSustainPedalDown());
         }},
        {"emulation switched off while the player's pedal holds a released key", emulated, [] (Rig& r, LayerProcessor&, MidiFilter& filter, NoteLedger& ledger)
         {
             r.play ({pedal (1, 64, true), on (1, 60)});
             r.play ({off (1, 60)});
             filter.sustainMode = MidiFilter::passSustain;
             r.play ({});
             r.play ({});
             EXPECT_EQ (ledger.countOpen (1, 60), 1) << "the note ended with the pedal still down";
             r.play ({pedal (1, 64, false)});
             r.play ({});
             EXPECT_EQ (ledger.countOpen (1, 60), 0) << "the pedal's release did not end it";
         }},
        {"keys transposed past 127 are dropped", [] (MidiFilter& f)
         { f.transposeOffset = 7; },
         [] (Rig& r, LayerProcessor&, MidiFilter&, NoteLedger& ledger)
         {
             r.play ({on (1, 122), on (1, 120)});
             EXPECT_EQ (ledger.countOpen (1, 1), 0) << "key 122 played note 1";
             EXPECT_EQ (ledger.countOpen (1, 127), 1);
             r.play ({off (1, 122), off (1, 120)});
         }},
        {"keys transposed below 0 are dropped", [] (MidiFilter& f)
         { f.transposeOffset = -7; },
         [] (Rig& r, LayerProcessor&, MidiFilter&, NoteLedger& ledger)
         {
             r.play ({on (1, 5), on (1, 7)});
             EXPECT_EQ (ledger.countOpen (1, 126), 0) << "key 5 played note 126";
             EXPECT_EQ (ledger.countOpen (1, 0), 1);
             r.play ({off (1, 5), off (1, 7)});
         }},
    };
}

TEST (LayerNoteEnding, TheMidiFiltersPedalAndTranspositionInALayer)
{
    for (const auto& row : filterRows())
        for (const auto inMidiLayer : {true, false})
        {
            SCOPED_TRACE (std::string (row.name) + (inMidiLayer ? ", in a MIDI layer" : ", in the instrument layer"));
            Rig rig;
            auto* holder = &rig.addInsertHolder (inMidiLayer);

            auto plugin = rig.make ("MIDI Filter");
            auto& filter = dynamic_cast<MidiFilter&> (*plugin);
            row.setup (filter);
            ASSERT_TRUE (holder->addMidiInsert (std::move (plugin), nullptr, false));
            rig.play ({on (2, 30)});
            row.play (rig, *holder, filter, *rig.ledgers[0]);

            rig.play ({off (2, 30)});
            rig.playOut();
            rig.expectNothingHeld (row.name);
        }
}

// A layer made, loaded or given a new source while the sustain pedal is
// held gets the pedal: a key struck and released on it afterwards sounds on
// under it (the instrument holds it) until the pedal comes up.
struct NewLayerRow
{
    const char* name;
    // What exists before the pedal goes down.
    std::function<void (Rig&)> before;
    // Makes the layer under the held pedal; returns the ledger its notes
    // reach.
    std::function<NoteLedger&(Rig&)> make;
};

// The layer's instrument replaced by a new ledger.
NoteLedger& ledgerAsInstrument (Rig& rig, LayerProcessor& layer)
{
    auto ledger = std::make_unique<NoteLedger>();
    auto& books = *ledger;
    rig.ledgers.push_back (ledger.get());
    layer.setMainPlugin (std::move (ledger), nullptr, true);
    return books;
}

std::vector<NewLayerRow> newLayerRows()
{
    auto nothing = [] (Rig&) {};
    auto midiLayerWithFilter = [] (Rig& r)
    { r.addMidiLayer().addMidiInsert (r.make ("MIDI Filter"), nullptr, false); };

    return {
        {"a new instrument layer fed by the processor", nothing, [] (Rig& r) -> NoteLedger&
         { r.addInstrument (-1); return *r.ledgers.back(); }},
        {"a new instrument layer fed by a MIDI layer", midiLayerWithFilter, [] (Rig& r) -> NoteLedger&
         { r.addInstrument (0); return *r.ledgers.back(); }},
        {"a new MIDI layer and a new instrument layer it feeds", nothing, [midiLayerWithFilter] (Rig& r) -> NoteLedger&
         {
             midiLayerWithFilter (r);
             r.addInstrument (0);
             return *r.ledgers.back();
         }},
        {"a new MIDI layer an instrument layer switches to", [] (Rig& r)
         { r.addInstrument (-1); },
         [midiLayerWithFilter] (Rig& r) -> NoteLedger&
         {
             midiLayerWithFilter (r);
             r.instruments[0]->changeMidiSettings ([] (LayerProcessor::MidiSettings& ms)
                                                   { ms.midiSourceIndex = 0; });
             return *r.ledgers.back();
         }},
        {"a new AUX layer whose insert takes MIDI", nothing, [] (Rig& r) -> NoteLedger&
         {
             auto* aux = r.processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
             auto ledger = std::make_unique<NoteLedger> (true);
             r.ledgers.push_back (ledger.get());
             aux->addAudioInsert (std::move (ledger), nullptr, true);
             r.processor.getLayers().activate (*aux);
             return *r.ledgers.back();
         }},
        {"a new layer's instrument replaced after it played", nothing, [] (Rig& r) -> NoteLedger&
         {
             auto* layer = r.processor.getLayerCommands().createNewInstrumentLayerWithPlugin (r.make ("Sine Wave Synth"), 1.0f, 0.5f);
             r.processor.getLayers().activate (*layer);
             r.play ({});
             return ledgerAsInstrument (r, *layer);
         }},
        {"a patch loaded", nothing, [] (Rig& r) -> NoteLedger&
         {
             PlexaProcessor other{PlexaProcessor::Mode::plugin};
             auto patch = other.getPatchState().createPatchXml();
             EXPECT_TRUE (r.processor.getPatchState().loadPatchXml (patch.get(), LoadModes::loadReplace, nullptr));
             return ledgerAsInstrument (r, *r.processor.getLayers().getInstrumentLayers()[0]);
         }},
        {"INIT", nothing, [] (Rig& r) -> NoteLedger&
         {
             r.processor.getPatchState().initPatch (false);
             return ledgerAsInstrument (r, *r.processor.getLayers().getInstrumentLayers()[0]);
         }},
    };
}

TEST (LayerNoteEnding, ALayerMadeUnderAHeldPedalGetsThePedal)
{
    for (const auto& row : newLayerRows())
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        row.before (rig);
        rig.play ({});
        rig.play ({pedal (1, 64, true)});
        auto& ledger = row.make (rig);
        rig.play ({});
        rig.play ({on (1, 60)});
        rig.play ({off (1, 60)});
        EXPECT_TRUE (ledger.isPedalDown (1, 64)) << "the new layer never got the pedal";
        rig.play ({pedal (1, 64, false)});
        EXPECT_FALSE (ledger.isPedalDown (1, 64));
        rig.playOut();
        rig.expectNothingHeld (row.name);
    }
}

// An audio insert that takes the layer's MIDI, switched off while a key or
// a pedal it got is held, then the key or pedal let go of: it is left
// holding nothing, whether it comes back or stays off.
TEST (LayerNoteEnding, AnAudioInsertThatTakesMidiBypassedUnderAHeldKeyOrPedal)
{
    const std::pair<const char*, std::pair<MidiMessage, MidiMessage>> held[] = {
        {"a key", {on (1, 60), off (1, 60)}},
        {"the sustain pedal", {pedal (1, 64, true), pedal (1, 64, false)}},
        {"the soft pedal", {pedal (1, 67, true), pedal (1, 67, false)}},
    };

    for (const auto inAux : {true, false})
        for (const auto& what : held)
            for (const auto comesBack : {true, false})
            {
                SCOPED_TRACE (std::string (what.first) + (inAux ? ", an AUX layer's insert" : ", an instrument layer's insert") + (comesBack ? ", back on" : ", left off"));
                Rig rig;
                LayerProcessor* layer = nullptr;

                if (inAux)
                {
                    layer = rig.processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
                    rig.processor.getLayers().activate (*layer);
                }
                else
                {
                    layer = &rig.addInstrument (-1);
                }

                auto ledger = std::make_unique<NoteLedger> (true);
                auto& insert = *ledger;
                rig.ledgers.push_back (ledger.get());
                ASSERT_TRUE (layer->addAudioInsert (std::move (ledger), nullptr, true));
                ASSERT_TRUE (layer->getInsertAllowMidiIn (0));
                rig.play ({on (2, 30)});
                rig.play ({what.second.first});
                ASSERT_GT (insert.read().openNotes + insert.read().pedalsDown, 0) << "the insert did not get it";
                layer->setInsertBypassed (false, 0, true);
                rig.play ({});
                rig.play ({what.second.second});

                if (comesBack)
                    layer->setInsertBypassed (false, 0, false);

                rig.play ({});
                rig.play ({off (2, 30)});
                rig.playOut();
                rig.expectNothingHeld (what.first);
            }
}

// The rule at a hosted MIDI insert's output: every note it sent ends, at the
// latest once nothing has been held at its input for as long as its tail
// (here a shifter told another interval under held keys, unseen by the
// host; x42's MIDI tools below, their parameters changed, which ends what
// they sent at once).
TEST (LayerNoteEnding, AHostedMidiInsertChangedUnderAHeldKeyLeavesNothingOn)
{
    for (const auto inMidiLayer : {true, false})
        for (const auto withPedal : {false, true})
        {
            SCOPED_TRACE (std::string (inMidiLayer ? "in a MIDI layer" : "in the instrument layer") + (withPedal ? ", the pedal held too" : ""));
            Rig rig;
            auto* holder = &rig.addInsertHolder (inMidiLayer);

            auto shifter = std::make_unique<LayerTestPlugins::HostedShifter>();
            auto& hosted = *shifter;
            ASSERT_TRUE (holder->addMidiInsert (std::move (shifter), nullptr, false));
            rig.play ({});

            if (withPedal)
                rig.play ({pedal (1, 64, true)});

            rig.play ({on (1, 60), on (1, 64)});
            EXPECT_EQ (rig.ledgers[0]->countOpen (1, 65), 1);
            hosted.semitones = -3;
            rig.play ({off (1, 60)});
            // Still held: its note sounds on.
            EXPECT_EQ (rig.ledgers[0]->countOpen (1, 69), 1);
            hosted.semitones = 12;
            rig.play ({off (1, 64)});

            if (withPedal)
                rig.play ({pedal (1, 64, false)});

            rig.playOut();
            rig.expectNothingHeld ("the hosted shifter");
        }
}

// A hosted insert's burst larger than the room of the MIDI buffers: what
// does not fit is dropped and counted, note-ons first, so every note that
// reached the instrument ends and no note-off ends nothing there.
TEST (LayerNoteEnding, ABurstPastTheRoomOfTheBuffersLeavesNothingOn)
{
    // Under a sanitizer the largest burst takes its block seconds: the stage
    // waits for it rather than leave the layer out.
    Timeouts::ScopedValue slowBurst (Timeouts::stageWaitMs, 60000);

    for (const auto size : {MidiRoom::burstEvents, MidiRoom::burstEvents + 1000, 3 * MidiRoom::burstEvents})
    {
        SCOPED_TRACE (std::to_string (size) + " notes in one block");
        Rig rig;
        auto& midiLayer = rig.addMidiLayer();
        auto burster = std::make_unique<LayerTestPlugins::HostedBurster>();
        burster->burstSize = size;
        ASSERT_TRUE (midiLayer.addMidiInsert (std::move (burster), nullptr, false));
        rig.addInstrument (0);
        rig.play ({});

        const auto droppedBefore = MidiRoom::getNumDropped();
        rig.play ({on (1, 60)});
        const auto reached = rig.ledgers[0]->read().openNotes;

        if (size <= MidiRoom::burstEvents)
        {
            EXPECT_EQ (reached, size);
            EXPECT_EQ (MidiRoom::getNumDropped(), droppedBefore);
        }
        else
        {
            EXPECT_GT (reached, 0);
            EXPECT_LE (reached, MidiRoom::burstEvents);
            EXPECT_GT (MidiRoom::getNumDropped(), droppedBefore);
        }

        // Every note that reached it ends with its key's release.
        rig.play ({off (1, 60)});
        EXPECT_EQ (rig.ledgers[0]->read().openNotes, 0);
        rig.playOut();
        rig.expectNothingHeld ("after the burst");

        // Struck and let go in one block: the note-ons of the burst that
        // fit and all of their note-offs reach it at once.
        rig.play ({on (1, 62), off (1, 62)});
        EXPECT_EQ (rig.ledgers[0]->read().openNotes, 0) << "struck and let go in one block";
        rig.playOut();
        rig.expectNothingHeld ("after the burst in one block");
    }
}

struct X42Row
{
    const char* uri;
    // The parameter changed under the held key, and its new value.
    const char* parameter;
    float value;
};

TEST (LayerNoteEnding, AnX42MidiToolChangedUnderAHeldKeyLeavesNothingOn)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::x42MidiTransposeLv2);
    const auto folder = SystemPlugins::fileOf (SystemPlugins::x42MidiTransposeLv2).getParentDirectory();
    const X42Row rows[] = {
        {"http://gareus.org/oss/lv2/midifilter#miditranspose", "Inversion point", 0.75f},
        {"http://gareus.org/oss/lv2/midifilter#miditranspose", "Transpose", 0.8f},
        {"http://gareus.org/oss/lv2/midifilter#midichord", "Scale", 0.5f},
        {"http://gareus.org/oss/lv2/midifilter#mapkeyscale", "C", 0.9f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.uri) + ", " + row.parameter);
        Rig rig;
        const auto type = scanLv2 (rig.processor, folder, row.uri);
        ASSERT_EQ (type.pluginFormatName, "LV2");
        auto& midiLayer = rig.addMidiLayer();
        ASSERT_TRUE (midiLayer.addMidiInsert (rig.processor.getLayerPlugins().loadPlugin (type, 0, 0, nullptr), &type, true));
        rig.addInstrument (0);
        rig.play ({});
        rig.play ({on (1, 60)});
        setParameterByName (*midiLayer.getInsertPlugin (true, 0), row.parameter, row.value);
        rig.play ({});
        rig.play ({off (1, 60)});
        rig.playOut();
        rig.expectNothingHeld (row.parameter);
    }
}

//==============================================================================
// The fuzz.

// The MIDI effects the fuzz builds chains of, with a way to set each at
// random and to change one of its settings as its editor would.
struct FuzzEffect
{
    const char* name;
    std::function<void (juce::AudioPluginInstance&, juce::Random&)> change;
    // Once every key and pedal is up: what its own controls still hold goes.
    std::function<void (juce::AudioPluginInstance&)> letGo = {};
};

void setRandomParameter (juce::AudioPluginInstance& p, juce::Random& random)
{
    auto& parameters = p.getParameters();

    if (! parameters.isEmpty())
        parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
}

const std::vector<FuzzEffect>& fuzzEffects()
{
    static const std::vector<FuzzEffect> effects = {
        {"MIDI Filter",
         [] (juce::AudioPluginInstance& p, juce::Random& random)
         {
             auto& filter = dynamic_cast<MidiFilter&> (p);

             switch (random.nextInt (7))
             {
                 case 0:
                     filter.transposeOffset = random.nextInt ({-12, 13});
                     break;
                 case 1:
                     filter.convChannel = random.nextInt (6);
                     break;
                 case 2:
                     filter.midiChannel = random.nextBool() ? random.nextInt (5) : 0;
                     break;
                 case 3:
                     filter.lokey = random.nextInt (64);
                     filter.hikey = 64 + random.nextInt (64);
                     break;
                 case 4:
                     filter.sustainMode = random.nextInt (4);
                     break;
                 case 5:
                     filter.suppressMultipleNoteOns = random.nextBool();
                     break;
                 default:
                     filter.filteredCC[0] = random.nextBool() ? 64 + random.nextInt (4) : -1;
                     break;
             }
         },
         // A latch, or a latch the mode kept as a held pedal.
         [] (juce::AudioPluginInstance& p)
         { dynamic_cast<MidiFilter&> (p).setSustainPedalDown (false); }},
        {"VodeZaz",
         BuiltinTestSupport::changeSpreaderAtRandom,
         [] (juce::AudioPluginInstance& p)
         { dynamic_cast<VodeZaz&> (p).setSustainPedalDown (false); }},
        {"VuravuDed",
         [] (juce::AudioPluginInstance& p, juce::Random& random)
         {
             // Delays of a second at most (a quarter at 60 bpm): not the
             // longest note values.
             setRandomParameter (p, random);
             auto& rangeIndex = *dynamic_cast<VuravuDed&> (p).valueTreeState.getParameter ("rangeIndex");
             rangeIndex.setValueNotifyingHost (rangeIndex.convertTo0to1 ((float) random.nextInt ({0, 3})));
         }},
        {"RudidurIva",
         [] (juce::AudioPluginInstance& p, juce::Random& random)
         {
             auto& effect = dynamic_cast<RudidurIva&> (p);

             switch (random.nextInt (6))
             {
                 case 0:
                     effect.triggerMode = random.nextInt (4);
                     break;
                 case 1:
                     effect.ccGatingMode = random.nextInt (3);
                     break;
                 // A pedal gates it, or nothing.
                 case 2:
                     effect.ccNum = std::array<int, 4>{-1, 64, 66, 67}[(size_t) random.nextInt (4)];
                     break;
                 case 3:
                     effect.enterMode = random.nextInt (4);
                     break;
                 // Not a note-on on leaving the window: that one sounds
                 // while the pedal is up.
                 case 4:
                     effect.exitMode = std::array<int, 3>{0, 2, 3}[(size_t) random.nextInt (3)];
                     break;
                 default:
                     setRandomParameter (p, random);
                     break;
             }
         }},
        {"Doraruro Player", BuiltinTestSupport::changeChordMapOrStrum},
    };

    return effects;
}

const FuzzEffect* fuzzEffectOf (const juce::AudioProcessor* plugin)
{
    for (auto& effect : fuzzEffects())
        if (plugin != nullptr && plugin->getName() == effect.name)
            return &effect;

    return nullptr;
}

// The RudidurIva gate must not sound a note while the pedal rests: a new
// one is made with a pedal as its gate and no note on leaving its window.
void startQuietly (juce::AudioPluginInstance& p)
{
    if (auto* effect = dynamic_cast<RudidurIva*> (&p))
    {
        effect->ccNum = 64;
        effect->exitMode = 3;
        effect->ccInRange = false;
    }
}

// A chain of effects that hold notes of their own (a gate, a delay, a
// spreader) in a MIDI layer that feeds an instrument, keys held and keys
// the pedal holds on two channels; then loads of other states, a re-prepare,
// a reset, panics in the input, in the orders of the rows; then every key
// and pedal up: the instrument holds nothing.
enum class Step
{
    stateLoads,
    prepare,
    reset,
    allSoundOff,
    allNotesOff
};

struct ChainStepsRow
{
    const char* name;
    std::vector<Step> steps;
};

TEST (LayerNoteEnding, StateLoadsRestartsAndPanicsInAChainOfEffectsUnderHeldKeys)
{
    const ChainStepsRow rows[] = {
        {"state loads, a re-prepare, All Sound Off", {Step::stateLoads, Step::prepare, Step::allSoundOff}},
        {"All Sound Off, state loads", {Step::allSoundOff, Step::stateLoads}},
        {"a re-prepare, All Notes Off, state loads", {Step::prepare, Step::allNotesOff, Step::stateLoads}},
        {"a reset, All Sound Off, a re-prepare", {Step::reset, Step::allSoundOff, Step::prepare}},
    };

    for (const auto& row : rows)
        for (juce::int64 seed = 1; seed <= 4; ++seed)
        {
            SCOPED_TRACE (std::string (row.name) + ", seed " + std::to_string (seed));
            Rig rig;
            juce::Random random (seed);
            auto& midiLayer = rig.addMidiLayer();
            std::vector<juce::AudioPluginInstance*> chain;

            for (const char* name : {"RudidurIva", "VuravuDed", "VodeZaz"})
            {
                auto plugin = rig.make (name);
                startQuietly (*plugin);
                chain.push_back (plugin.get());
                midiLayer.addMidiInsert (std::move (plugin), nullptr, false);
            }

            rig.addInstrument (0);
            rig.play ({pedal (1, 64, true), pedal (2, 64, true), on (1, 60), on (2, 64), on (1, 67)});
            rig.play ({off (1, 67), on (2, 48)});
            rig.play ({});

            for (const auto step : row.steps)
            {
                switch (step)
                {
                    case Step::stateLoads:
                        for (auto* plugin : chain)
                        {
                            auto other = rig.make (plugin->getName());
                            auto* effect = fuzzEffectOf (other.get());
                            ASSERT_NE (effect, nullptr);

                            for (int i = 0; i < 3; ++i)
                                effect->change (*other, random);

                            startQuietly (*other);
                            juce::MemoryBlock state;
                            other->getStateInformation (state);
                            plugin->setStateInformation (state.getData(), (int) state.getSize());
                        }
                        break;
                    case Step::prepare:
                        prepare (rig.processor, 44100.0, Rig::maxBlock);
                        break;
                    case Step::reset:
                        rig.processor.reset();
                        break;
                    case Step::allSoundOff:
                        rig.play ({MidiMessage::allSoundOff (1), MidiMessage::allSoundOff (2)});
                        break;
                    case Step::allNotesOff:
                        rig.play ({MidiMessage::allNotesOff (1), MidiMessage::allNotesOff (2)});
                        break;
                }

                rig.play ({});
            }

            rig.play ({on (1, 72)});
            rig.play ({off (1, 60), off (2, 64), off (2, 48), off (1, 72)});
            rig.play ({pedal (1, 64, false), pedal (2, 64, false)});

            for (auto* plugin : chain)
                if (auto* effect = fuzzEffectOf (plugin); effect->letGo)
                    effect->letGo (*plugin);

            rig.playOut();
            rig.expectNothingHeld (row.name);
        }
}

// A panic in the input while keys and pedals are held, on their channel or
// another, through each effect set at random, at random moments and in
// blocks of random lengths: the pedals still come up with their releases,
// and nothing the keys started stays on.
TEST (LayerNoteEnding, APanicInTheInputUnderHeldPedalsLeavesNothingDown)
{
    std::vector<const FuzzEffect*> effects{nullptr};

    for (auto& effect : fuzzEffects())
        effects.push_back (&effect);

    for (const auto* effect : effects)
        for (juce::int64 seed = 1; seed <= 12; ++seed)
        {
            juce::Random random (seed);
            const auto controller = random.nextBool() ? 120 : 123;
            const auto panicChannel = 2 + random.nextInt (2);
            const auto pedalNumber = std::array<int, 3>{64, 66, 67}[(size_t) random.nextInt (3)];
            SCOPED_TRACE (std::string (effect != nullptr ? effect->name : "no effect") + ", seed " + std::to_string (seed) + ", controller "
                          + std::to_string (controller) + " on channel " + std::to_string (panicChannel) + ", pedal " + std::to_string (pedalNumber));
            Rig rig;
            juce::AudioPluginInstance* chained = nullptr;

            if (effect != nullptr)
            {
                auto& midiLayer = rig.addMidiLayer();
                auto plugin = rig.make (effect->name);
                startQuietly (*plugin);

                for (int i = 0; i < 3; ++i)
                    effect->change (*plugin, random);

                startQuietly (*plugin);
                chained = plugin.get();
                midiLayer.addMidiInsert (std::move (plugin), nullptr, false);
                rig.addInstrument (0);
            }
            else
            {
                rig.addInstrument (-1);
            }

            juce::MidiBuffer midi;
            auto t = random.nextInt (100);
            midi.addEvent (pedal (2, pedalNumber, true), t);
            midi.addEvent (on (2, 60), t += random.nextInt (2000));
            midi.addEvent (MidiMessage::controllerEvent (panicChannel, controller, 0), t += random.nextInt (2000));
            midi.addEvent (on (2, 64), t += random.nextInt (2000));
            midi.addEvent (off (2, 60), t += random.nextInt (2000));
            midi.addEvent (off (2, 64), t += random.nextInt (2000));
            midi.addEvent (pedal (2, pedalNumber, false), t += random.nextInt (2000));
            const auto length = t + 1 + random.nextInt (3000);

            for (int done = 0; done < length;)
            {
                const auto block = juce::jmin (length - done, 1 + random.nextInt (random.nextBool() ? 64 : 4096));
                juce::MidiBuffer part;
                part.addEvents (midi, done, block, -done);
                rig.render (block, part);
                done += block;
            }

            if (chained != nullptr && effect->letGo)
                effect->letGo (*chained);

            rig.playOut();
            rig.expectNothingHeld ("a panic under a held pedal");
        }
}

struct LayerFuzz : Rig
{
    LayerFuzz (juce::int64 seed, int largestBlock)
        : random (seed)
        , blockLimit (largestBlock)
    {
        // The layer the processor starts with plays on, unbooked.
        for (int i = 0; i < 2; ++i)
            addMidiLayerWithEffects();

        for (int i = 0; i < 3; ++i)
        {
            auto& layer = addInstrument (i - 1);

            if (random.nextInt (3) == 0)
                layer.addMidiInsert (makeEffect(), nullptr, false);
        }

        // An AUX layer whose audio insert takes MIDI, booked too.
        aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*aux);
        auto auxLedger = std::make_unique<NoteLedger> (true);
        ledgers.push_back (auxLedger.get());
        aux->addAudioInsert (std::move (auxLedger), nullptr, true);

        // Other states of each effect to load.
        for (auto& effect : fuzzEffects())
            for (int i = 0; i < 2; ++i)
            {
                auto other = makeEffect (&effect);
                juce::MemoryBlock state;
                other->getStateInformation (state);
                states[effect.name].push_back (state);
            }
    }

    std::unique_ptr<juce::AudioPluginInstance> makeEffect (const FuzzEffect* effect = nullptr)
    {
        const auto& effects = fuzzEffects();

        if (effect == nullptr)
            effect = &effects[(size_t) random.nextInt ((int) effects.size())];

        auto plugin = make (effect->name);
        startQuietly (*plugin);

        for (int i = 0, n = random.nextInt (4); i < n; ++i)
            effect->change (*plugin, random);

        startQuietly (*plugin);
        return plugin;
    }

    void addMidiLayerWithEffects()
    {
        auto& layer = addMidiLayer();

        for (int i = 0, n = 1 + random.nextInt (3); i < n; ++i)
            layer.addMidiInsert (makeEffect(), nullptr, false);
    }

    // Every layer with a MIDI chain: the MIDI layers and the booked
    // instrument layers.
    std::vector<LayerProcessor*> chainLayers()
    {
        std::vector<LayerProcessor*> layers (instruments.begin(), instruments.end());

        for (auto* layer : processor.getLayers().getMidiLayers())
            layers.push_back (layer);

        return layers;
    }

    LayerProcessor& anyLayer()
    {
        auto layers = chainLayers();
        return *layers[(size_t) random.nextInt ((int) layers.size())];
    }

    // A layer with at least one MIDI insert, or null.
    LayerProcessor* layerWithInserts()
    {
        std::vector<LayerProcessor*> withInserts;

        for (auto* layer : chainLayers())
            if (layer->getNumInserts (true) > 0)
                withInserts.push_back (layer);

        return withInserts.empty() ? nullptr : withInserts[(size_t) random.nextInt ((int) withInserts.size())];
    }

    int numMidiLayers() { return processor.getLayers().getMidiLayers().size(); }

    LayerProcessor* aux = nullptr;

    // One change of the kinds the rule covers; its name goes to the log.
    void change (bool latchAllowed)
    {
        auto& commands = processor.getLayerCommands();

        switch (random.nextInt (21))
        {
            case 0:
                log ("channel");
                anyLayer().changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                               { ms.midiChannel = random.nextBool() ? 0 : random.nextInt (5); });
                break;
            case 1:
                log ("conversion channel");
                anyLayer().changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                               { ms.midiConvChannel = random.nextInt (6); });
                break;
            case 2:
                log ("key range");
                anyLayer().setKeyRange (random.nextInt (70), 60 + random.nextInt (68));
                break;
            case 3:
            {
                log ("velocity window");
                auto& layer = anyLayer();
                layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                          {
                                              ms.lovel = random.nextInt (64);
                                              ms.hivel = 64 + random.nextInt (64); });
                break;
            }
            case 4:
            {
                auto& layer = *instruments[(size_t) random.nextInt ((int) instruments.size())];

                if (! latchAllowed || layer.getMidiSettings().midiSourceIndex >= 0)
                    break;

                log ("latch");
                layer.setLatchMode (random.nextBool(), random.nextBool());
                layer.setLatchEnabled (random.nextBool());
                break;
            }
            case 5:
            {
                log ("source");
                auto& layer = *instruments[(size_t) random.nextInt ((int) instruments.size())];
                layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                          { ms.midiSourceIndex = random.nextInt (numMidiLayers() + 1) - 1; });

                if (! latchAllowed)
                    layer.setLatchMode (false, false);

                break;
            }
            case 6:
                if (numMidiLayers() < 3)
                {
                    log ("MIDI layer added");
                    addMidiLayerWithEffects();
                }
                break;
            case 7:
                if (numMidiLayers() > 0)
                {
                    log ("MIDI layer deleted");
                    commands.deleteMidiLayer (random.nextInt (numMidiLayers()));
                }
                break;
            case 8:
                if (numMidiLayers() > 0)
                {
                    log ("MIDI layer replaced from a preset");
                    auto& layers = processor.getLayers().getMidiLayers();
                    auto* replaced = layers[random.nextInt (layers.size())];
                    const auto xml = layers[random.nextInt (layers.size())]->createXml();
                    processor.getLayerPresets().replaceMidiLayerFromPreset (replaced, *xml, random.nextBool());
                }
                break;
            case 9:
                if (numMidiLayers() > 1)
                {
                    log ("MIDI layer moved");
                    commands.moveMidiLayer (random.nextInt (numMidiLayers()), random.nextInt (numMidiLayers()));
                }
                break;
            case 10:
            {
                auto& layer = anyLayer();

                if (layer.getNumInserts (true) < 3)
                {
                    log ("insert added");
                    layer.addMidiInsert (makeEffect(), nullptr, false);
                }
                break;
            }
            case 11:
                if (auto* layer = layerWithInserts())
                {
                    log ("insert removed");
                    layer->removeInsert (true, random.nextInt (layer->getNumInserts (true)));
                }
                break;
            case 12:
                if (auto* layer = layerWithInserts())
                {
                    log ("insert replaced");
                    layer->replaceMidiInsert (random.nextInt (layer->getNumInserts (true)), makeEffect(), nullptr, false);
                }
                break;
            case 13:
                if (auto* layer = layerWithInserts())
                {
                    log ("insert moved");
                    layer->moveInsert (true, random.nextInt (layer->getNumInserts (true)), random.nextInt (3));
                }
                break;
            case 14:
                if (auto* layer = layerWithInserts())
                {
                    log ("insert bypassed");
                    const auto slot = random.nextInt (layer->getNumInserts (true));
                    layer->setInsertBypassed (true, slot, ! layer->isInsertBypassed (true, slot));
                }
                break;
            case 15:
                if (auto* layer = layerWithInserts())
                {
                    auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (layer->getInsertPlugin (true, random.nextInt (layer->getNumInserts (true))));

                    if (auto* effect = fuzzEffectOf (plugin))
                    {
                        log (std::string ("setting of ") + effect->name);
                        effect->change (*plugin, random);
                    }
                }
                break;
            case 16:
                if (auto* layer = layerWithInserts())
                {
                    auto* plugin = layer->getInsertPlugin (true, random.nextInt (layer->getNumInserts (true)));

                    if (auto* effect = fuzzEffectOf (plugin))
                    {
                        log (std::string ("state of ") + effect->name);
                        auto& choices = states[effect->name];
                        auto& state = choices[(size_t) random.nextInt ((int) choices.size())];
                        plugin->setStateInformation (state.getData(), (int) state.getSize());
                    }
                }
                break;
            case 17:
                log ("AUX channel");
                aux->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                         { ms.midiChannel = random.nextBool() ? 0 : random.nextInt (5); });
                break;
            case 18:
            {
                log ("MIDI enable");
                auto& layer = anyLayer();
                layer.setMidiDisabled (! layer.getMidiSettings().midiDisabled);
                break;
            }
            case 19:
                log ("prepared again");
                prepare (processor, random.nextBool() ? 44100.0 : 48000.0, Rig::maxBlock);
                break;
            default:
                log ("reset");
                processor.reset();
                break;
        }
    }

    // Keys (struck again, released as note-offs or velocity-0 note-ons),
    // pedals and now and then a panic on four channels, in blocks of random
    // lengths.
    void playSegment()
    {
        const auto length = random.nextInt ({2000, 12000});
        juce::MidiBuffer midi;
        std::vector<int> times;

        for (int i = 0, n = random.nextInt (40); i < n; ++i)
            times.push_back (random.nextInt (length));

        std::sort (times.begin(), times.end());

        for (auto t : times)
        {
            const auto channel = 1 + random.nextInt (4);

            // Now and then a panic in the input, keys and pedals held.
            if (random.nextInt (60) == 0)
            {
                midi.addEvent (random.nextBool() ? MidiMessage::allSoundOff (channel) : MidiMessage::allNotesOff (channel), t);
                continue;
            }

            switch (random.nextInt (10))
            {
                case 0:
                case 1:
                {
                    const auto index = random.nextInt (3);
                    auto& down = pedalsDown[(size_t) ((channel - 1) * 3 + index)];
                    down = ! down;
                    midi.addEvent (MidiMessage::controllerEvent (channel, std::array<int, 3>{64, 66, 67}[(size_t) index], down ? 64 + random.nextInt (64) : random.nextInt (64)), t);
                    break;
                }
                case 2:
                case 3:
                case 4:
                    release (midi, t);
                    break;
                default:
                {
                    const auto note = 36 + random.nextInt (60);
                    auto& strikes = keysDown[(size_t) ((channel - 1) * 128 + note)];

                    if (strikes < 2)
                    {
                        ++strikes;
                        midi.addEvent (on (channel, note, 1 + random.nextInt (127)), t);
                    }
                    break;
                }
            }
        }

        for (int done = 0; done < length;)
        {
            const auto block = juce::jmin (length - done, 1 + random.nextInt (blockLimit));
            juce::MidiBuffer part;
            part.addEvents (midi, done, block, -done);
            render (block, part);
            done += block;
        }
    }

    // One strike of some key up.
    void release (juce::MidiBuffer& midi, int t)
    {
        const auto first = random.nextInt ((int) keysDown.size());

        for (int i = 0; i < (int) keysDown.size(); ++i)
        {
            const auto k = (first + i) % (int) keysDown.size();

            if (keysDown[(size_t) k] > 0)
            {
                --keysDown[(size_t) k];
                midi.addEvent (random.nextBool() ? off (1 + k / 128, k % 128) : MidiMessage::noteOn (1 + k / 128, k % 128, (juce::uint8) 0), t);
                return;
            }
        }
    }

    void releaseEverything()
    {
        juce::MidiBuffer midi;

        for (int k = 0; k < (int) keysDown.size(); ++k)
            for (; keysDown[(size_t) k] > 0; --keysDown[(size_t) k])
                midi.addEvent (off (1 + k / 128, k % 128), 0);

        for (int i = 0; i < (int) pedalsDown.size(); ++i)
            if (std::exchange (pedalsDown[(size_t) i], false))
                midi.addEvent (pedal (1 + i / 3, std::array<int, 3>{64, 66, 67}[(size_t) (i % 3)], false), 0);

        for (auto* layer : chainLayers())
            for (int slot = 0; slot < layer->getNumInserts (true); ++slot)
                if (auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (layer->getInsertPlugin (true, slot)))
                    if (auto* effect = fuzzEffectOf (plugin); effect != nullptr && effect->letGo)
                        effect->letGo (*plugin);

        render (256, midi);
    }

    void log (const std::string& change)
    {
        changes += std::to_string (now) + ": " + change + "\n";
    }

    juce::Random random;
    const int blockLimit;
    std::map<std::string, std::vector<juce::MemoryBlock>> states;
    std::array<int, 16 * 128> keysDown{};
    std::array<bool, 16 * 3> pedalsDown{};
    std::string changes;
};

void playLayerFuzz (juce::int64 seed, int largestBlock)
{
    LayerFuzz fuzz (seed, largestBlock);
    constexpr int segments = 50;

    // A witness key (below every key the segments play) goes down first and
    // stays down until the rest has been counted, so the effects' rule that
    // ends what nothing holds once their input is empty never hides what
    // they lost. What it sounds alone is its own.
    constexpr int witnessKey = 30;
    fuzz.play ({on (1, witnessKey)});

    for (int i = 0; i < 48; ++i)
        fuzz.render (1024, {});

    std::vector<NoteLedger::Notes> witness;

    for (auto* ledger : fuzz.ledgers)
        witness.push_back (ledger->sounding());

    for (int segment = 0; segment < segments; ++segment)
    {
        // Latch stays off in the second half: switching it off ends every
        // note of its layer, which would hide what else stranded them.
        const auto latchAllowed = segment < segments / 2;

        if (segment == segments / 2)
            for (auto* layer : fuzz.instruments)
                layer->setLatchMode (false, false);

        for (int i = 0, n = fuzz.random.nextInt (3); i < n; ++i)
            fuzz.change (latchAllowed);

        fuzz.playSegment();
    }

    fuzz.releaseEverything();
    fuzz.playOut();
    const auto what = "seed " + std::to_string (seed) + ", blocks up to " + std::to_string (largestBlock);
    fuzz.expectNothingHeld (what + ", the witness held\n" + fuzz.changes, witness);

    fuzz.play ({off (1, witnessKey)});
    fuzz.playOut();
    fuzz.expectNothingHeld (what + ", the witness up too\n" + fuzz.changes);
}

// Blocks of 1 to 16 or 64 samples, and of up to 256, 1,024 or 4,096.
TEST (LayerNoteEnding, FuzzInShortBlocks)
{
    for (int run = 0; run < 6; ++run)
        playLayerFuzz (8901 + run, run < 2 ? 16 : 64);
}

TEST (LayerNoteEnding, FuzzInLongBlocks)
{
    for (int run = 0; run < 12; ++run)
        playLayerFuzz (7307 + run, std::array<int, 3>{4096, 1024, 256}[(size_t) (run % 3)]);
}
} // namespace
