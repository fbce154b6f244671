// Layer graphs: the insert chains of the three layer kinds, checked by what
// comes out of the processor (a constant instrument through arithmetic
// effects shows the chain's order) and by what the plug-ins receive.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;
using namespace LayerTestPlugins;

namespace
{
constexpr double rate = 48000.0;
// renderLastSample asks for exactly one block of this length, so the sample it reads at index 255
// is the last one of the render.
constexpr int block = 256;

// Makes an insert that multiplies its input by gain and then adds offset. Since the two steps do
// not commute, the output of a chain tells the order in which its inserts ran. The latency is what
// the plug-in reports, and takesMidi decides whether a new insert starts with MIDI in allowed.
std::unique_ptr<ArithmeticEffect> effect (const juce::String& name, float gain, float offset = 0.0f, int latency = 0, bool takesMidi = false)
{
    return std::make_unique<ArithmeticEffect> (name, gain, offset, latency, takesMidi);
}

// An instrument layer around a probe that writes 0.25 into every sample; the
// default patch's sine stays silent without notes.
InstrumentProcessor& addConstantLayer (PlexaProcessor& processor, ProbePlugin** probeOut = nullptr)
{
    auto probe = std::make_unique<ProbePlugin> (true, 0.25f);

    // The raw pointer has to be taken before the move below, which leaves probe empty. It does not
    // own the plug-in and is good only as long as the layer keeps it.
    if (probeOut != nullptr)
        *probeOut = probe.get();

    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f);
    processor.getLayers().activate (*layer);
    return *layer;
}

// Renders one block and reads the end of channel 0. Each call moves the processor on by one block,
// so consecutive calls see the state left by the one before.
float renderLastSample (PlexaProcessor& processor, const juce::MidiBuffer& midi = {})
{
    return render (processor, block, block, midi).getSample (0, block - 1);
}

// Joins the plug-in names in slot order without a separator, so one-letter names read as the order
// of the chain. An empty chain gives an empty string.
juce::String chainNames (const LayerProcessor& layer, bool isMidi)
{
    juce::String names;

    for (int i = 0; i < layer.getNumInserts (isMidi); ++i)
        names << layer.getInsertPlugin (isMidi, i)->getName();

    return names;
}
} // namespace

// The changes build on each other: every expected value depends on the chain left by the steps
// above it. A 0.25 input through "A" (times 2) and "B" (plus 0.1) gives 0.6 in the order AB and
// 0.7 in the order BA, so a chain that reports one order but is linked in the other is caught.
TEST (LayerInserts, TheAudioChainRunsInSlotOrderThroughMovesReplacementsBypassAndRemoval)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = addConstantLayer (processor);
    prepare (processor, rate, block);

    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.25f);

    // The insert is added while the processor is already prepared, so it has to be linked into the
    // running graph at once. InsertsAddedBeforePreparationAreLinkedWhenTheLayerIsPrepared covers
    // the opposite order.
    ASSERT_TRUE (layer.addAudioInsert (effect ("A", 2.0f), nullptr, true));
    ASSERT_TRUE (layer.addAudioInsert (effect ("B", 1.0f, 0.1f), nullptr, true));
    EXPECT_EQ (chainNames (layer, false), "AB");
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.25f * 2.0f + 0.1f);

    // A target beyond the end means the last slot.
    ASSERT_TRUE (layer.moveInsert (false, 0, 5));
    EXPECT_EQ (chainNames (layer, false), "BA");
    EXPECT_FLOAT_EQ (renderLastSample (processor), (0.25f + 0.1f) * 2.0f);

    // The replacement takes the slot, and starts unbypassed although the
    // plug-in it replaces was bypassed.
    ASSERT_TRUE (layer.setInsertBypassed (false, 1, true));
    // Slot 1 holds the bypassed "A" here. Had the bypass carried over to "C", the render would
    // give 0.35 and not 0.35 * 3 = 1.05.
    ASSERT_TRUE (layer.replaceAudioInsert (1, effect ("C", 3.0f), nullptr, true));
    EXPECT_EQ (chainNames (layer, false), "BC");
    EXPECT_FALSE (layer.isInsertBypassed (false, 1));
    EXPECT_FLOAT_EQ (renderLastSample (processor), (0.25f + 0.1f) * 3.0f);

    // Bypass reports whether anything changed.
    EXPECT_TRUE (layer.setInsertBypassed (false, 0, true));
    EXPECT_FALSE (layer.setInsertBypassed (false, 0, true));
    EXPECT_TRUE (layer.isInsertBypassed (false, 0));
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.25f * 3.0f);
    // Lifting the bypass before the removal makes the next render meaningful: with "B" active
    // again the chain would give 1.05, so the 0.75 that follows shows that "B" has really left the
    // chain.
    EXPECT_TRUE (layer.setInsertBypassed (false, 0, false));

    EXPECT_TRUE (layer.removeInsert (false, 0));
    EXPECT_EQ (chainNames (layer, false), "C");
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.75f);

    // With the last insert gone the instrument has to be linked straight to the output again,
    // otherwise the layer would fall silent or keep a removed plug-in in its path.
    EXPECT_TRUE (layer.removeInsert (false, 0));
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.25f);
}

TEST (LayerInserts, MovesFollowTheirTargetsAndIgnorePositionsOutsideTheChain)
{
    // One move that starts from the order ABC. Slots count from zero, moved is what moveInsert
    // returns, and order is the chain expected afterwards, unchanged where the move is refused.
    struct Case
    {
        int from, to;
        bool moved;
        const char* order;
    };

    // The target is the slot the plug-in has after the move, not a gap in the old chain. For {0,
    // 2}, taking out A leaves BC, and putting it in at 2 gives BCA; for {1, 2}, taking out B
    // leaves AC and gives ACB. A target that is too high is clamped, while a negative one, or a
    // source slot that is not there, is refused.
    const Case cases[] = {
        {0, 5, true, "BCA"}, // beyond the end: last
        {0, 2, true, "BCA"},
        {2, 0, true, "CAB"},
        {1, 2, true, "ACB"},
        {1, 1, false, "ABC"}, // nothing to do
        {3, 0, false, "ABC"}, // no such slot
        {-1, 0, false, "ABC"},
        {0, -1, false, "ABC"},
    };

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];

    // A shift of 0 leaves notes alone; these inserts serve only by their names and slots. The
    // processor is never prepared in this test, so the moves have to work on the slots alone.
    for (auto name : {"A", "B", "C"})
        layer.addMidiInsert (std::make_unique<NoteShifter> (name, 0), nullptr, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        EXPECT_EQ (layer.moveInsert (true, c.from, c.to), c.moved);
        EXPECT_EQ (chainNames (layer, true), c.order);

        // Infos travel with their plug-ins.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (layer.midiInsertInfos[i]->description.name, layer.getInsertPlugin (true, i)->getName());

        // Back to A, B, C for the next case.
        while (chainNames (layer, true) != "ABC")
            for (int i = 0; i < 2; ++i)
                if (layer.getInsertPlugin (true, i)->getName() > layer.getInsertPlugin (true, i + 1)->getName())
                    layer.moveInsert (true, i, i + 1);
    }

    // Slots that do not exist are refused everywhere.
    EXPECT_EQ (layer.getInsertPlugin (true, 3), nullptr);
    // The audio chain of this layer is empty, so even slot 0 is missing and gives null.
    EXPECT_EQ (layer.getInsertPlugin (false, 0), nullptr);
    EXPECT_FALSE (layer.removeInsert (true, 3));
    EXPECT_FALSE (layer.setInsertBypassed (true, -1, true));
    EXPECT_FALSE (layer.replaceMidiInsert (7, std::make_unique<NoteShifter> ("D", 0), nullptr, true));
    // This setting exists for audio inserts alone, hence no chain argument. Slot 0 is refused
    // because the three inserts sit in the MIDI chain and the audio chain is empty.
    EXPECT_FALSE (layer.setInsertAllowMidiIn (0, true));
    EXPECT_EQ (chainNames (layer, true), "ABC");

    // A MIDI layer has no audio chain, an audio-effect layer no MIDI chain.
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    // The plug-in is handed over in a temporary unique_ptr, so a refused one needs no clean-up by
    // the caller.
    EXPECT_FALSE (midiLayer->addAudioInsert (effect ("E", 1.0f), nullptr, true));
    EXPECT_FALSE (processor.getLayers().getMasterLayer()->addMidiInsert (std::make_unique<NoteShifter> ("F", 0), nullptr, true));
    EXPECT_EQ (midiLayer->getNumInserts (false), 0);
    EXPECT_EQ (processor.getLayers().getMasterLayer()->getNumInserts (true), 0);
}

TEST (LayerInserts, MidiPassesThroughTheMidiChainsOfMidiAndInstrumentLayers)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto recorder = std::make_unique<StateRecorder>();
    // The reference is taken before the recorder moves into its layer and stays usable because
    // that layer keeps the plug-in to the end of the test.
    auto& received = *recorder;
    auto* instrument = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (recorder), 1.0f, 0.5f);
    processor.getLayers().activate (*instrument);
    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    processor.getLayers().activate (*midiLayer);
    // The index counts in the list of MIDI layers, so 0 means the layer created just above. It
    // makes the instrument take its notes from that layer's output, which puts the two MIDI chains
    // one behind the other.
    instrument->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                    { ms.midiSourceIndex = 0; });
    prepare (processor, rate, block);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        int expectedNote;
    };

    // The changes add up from case to case, so the order of the entries matters. Note 60 goes
    // through +12 to 72, then through the instrument layer's -5 to 67; the MIDI layer's second
    // insert adds 1 for 68, and bypassing the -5 gives 73.
    const Case cases[] = {
        {"a MIDI layer without inserts passes its MIDI straight on", [] {}, 60},
        {"the MIDI layer's insert", [&]
         { midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Up", 12), nullptr, true); },
         72},
        {"then the instrument layer's own", [&]
         { instrument->addMidiInsert (std::make_unique<NoteShifter> ("Down", -5), nullptr, true); },
         67},
        {"a second insert in the MIDI layer", [&]
         { midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Up2", 1), nullptr, true); },
         68},
        {"the instrument layer's insert bypassed", [&]
         { instrument->setInsertBypassed (true, 0, true); },
         73},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        // The note-off that ended the previous case is still in the recorder, so it is emptied
        // before each new note.
        received.receivedMidi.clear();
        render (processor, block, block, notesOn ({60}));

        std::vector<int> notes;

        for (auto& message : received.receivedMidi)
            if (message.isNoteOn())
                notes.push_back (message.getNoteNumber());

        // Comparing the whole list, not just its first entry, also catches a note that reaches the
        // instrument twice, for example once through the MIDI layer and once directly.
        EXPECT_EQ (notes, std::vector<int>{c.expectedNote});

        // Released through the same chain.
        render (processor, block, block, []
                { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOff (1, 60), 0); return m; }());
    }
}

// The MIDI chain shapes what the main plug-in gets, while audio inserts branch off before it. The
// instrument therefore sees no events although the listening insert behind it sees both notes.
TEST (LayerInserts, AudioInsertsThatAllowMidiInGetTheLayersOwnMidi)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    ProbePlugin* instrument = nullptr;
    auto& layer = addConstantLayer (processor, &instrument);

    // The MIDI chain lets nothing through to the instrument.
    layer.addMidiInsert (std::make_unique<NoteShifter> ("Drop", 0, true), nullptr, true);

    auto listening = effect ("Listening", 1.0f, 0.0f, 0, true);
    // Both references are taken before the effects move into the layer, which owns them from then
    // on.
    auto& listeningRef = *listening;
    auto deaf = effect ("Deaf", 1.0f);
    auto& deafRef = *deaf;
    layer.addAudioInsert (std::move (listening), nullptr, true);
    layer.addAudioInsert (std::move (deaf), nullptr, true);

    // Audio effects on the AUX layer take the processor's MIDI too.
    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    processor.getLayers().activate (*aux);
    auto auxEffect = effect ("Aux", 1.0f, 0.0f, 0, true);
    auto& auxRef = *auxEffect;
    aux->addAudioInsert (std::move (auxEffect), nullptr, true);

    prepare (processor, rate, block);

    // New inserts allow MIDI in exactly when they accept it.
    EXPECT_TRUE (layer.getInsertAllowMidiIn (0));
    EXPECT_FALSE (layer.getInsertAllowMidiIn (1));
    // Accepting MIDI is an ability of the plug-in, allowing it is a switch of the slot; the two
    // agree here because the switch has not been touched yet.
    EXPECT_TRUE (layer.audioInsertAcceptsMidi (0));
    EXPECT_FALSE (layer.audioInsertAcceptsMidi (1));

    struct Case
    {
        bool allow;
        int expectedEvents;
    };

    // Cut off, the listening insert gets nothing new, only the ends of the
    // two notes the link brought it.
    for (auto c : {Case{true, 2}, Case{false, 2}, Case{true, 2}})
    {
        SCOPED_TRACE (c.allow);
        // The first case sets the value the slot already has and still expects true. The result
        // therefore says that the slot exists, not that something changed, unlike the one of
        // setInsertBypassed.
        EXPECT_TRUE (layer.setInsertAllowMidiIn (0, c.allow));
        render (processor, block, block, notesOn ({60, 64}));

        // The count is 2 in all three rounds but for different reasons: two note-ons, then two
        // note-offs as the link is cut, then two note-ons again. The second round needs the notes
        // still held from the first, so the cases cannot be reordered freely.
        EXPECT_EQ (listeningRef.lastMidiEvents.load(), c.expectedEvents);
        EXPECT_EQ (deafRef.lastMidiEvents.load(), 0);
        EXPECT_EQ (instrument->lastMidiEvents.load(), 0);
        EXPECT_EQ (auxRef.lastMidiEvents.load(), 2);
    }
}

// Nothing is prepared here, so the sum has to be kept up to date by each insert change itself. The
// first layer counts 256 + 64 = 320 and leaves out the 32 of its MIDI insert.
TEST (LayerInserts, LatencyCountsTheMainPluginAndTheAudioChainButNoMidiInserts)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto main = std::make_unique<ProbePlugin> (true);
    main->setLatencySamples (256);
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (main), 1.0f, 0.5f);

    layer->addAudioInsert (effect ("Latent", 1.0f, 0.0f, 64), nullptr, true);
    layer->addMidiInsert (std::make_unique<NoteShifter> ("Latent MIDI", 0, false, 32), nullptr, true);
    EXPECT_EQ (layer->getLatencySamples(), 320);

    auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    aux->addAudioInsert (effect ("One", 1.0f, 0.0f, 10), nullptr, true);
    aux->addAudioInsert (effect ("Two", 1.0f, 0.0f, 5), nullptr, true);
    // An AUX layer has no main plug-in in this count: 10 + 5 = 15.
    EXPECT_EQ (aux->getLatencySamples(), 15);

    auto* midiLayer = processor.getLayerCommands().createNewMidiLayer();
    midiLayer->addMidiInsert (std::make_unique<NoteShifter> ("Latent MIDI", 0, false, 32), nullptr, true);
    EXPECT_EQ (midiLayer->getLatencySamples(), 0);

    // Removing the 64-sample insert takes its share off at once, leaving the main plug-in's 256.
    layer->removeInsert (false, 0);
    EXPECT_EQ (layer->getLatencySamples(), 256);
}

TEST (LayerInserts, TheMainPluginIsReplacedAndTheOldOneFreed)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    ProbePlugin* first = nullptr;
    auto& layer = addConstantLayer (processor, &first);
    std::atomic<bool> firstDestroyed{false};
    // The probe raises this flag when it is destroyed, which lets the test wait for the end of an
    // object it no longer owns.
    first->destroyedFlag = &firstDestroyed;
    layer.addAudioInsert (effect ("Double", 2.0f), nullptr, true);
    prepare (processor, rate, block);
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.5f);

    auto second = std::make_unique<ProbePlugin> (true, 0.125f);
    auto* secondRaw = second.get();
    // The description is read while second still holds the plug-in; after the move it would be
    // null.
    auto description = second->getPluginDescription();
    // Replacing the main plug-in leaves the inserts in place: 0.125 through the "Double" insert
    // gives the 0.25 expected further down, where the old probe gave 0.5.
    layer.setMainPlugin (std::move (second), &description, true);

    EXPECT_EQ (layer.getMainPlugin(), secondRaw);
    EXPECT_EQ (secondRaw->ownerLayer, &layer);
    ASSERT_NE (layer.mainPluginInfo, nullptr);
    EXPECT_EQ (layer.mainPluginInfo->description.name, "Probe");
    EXPECT_EQ (layer.getPluginInfo (secondRaw), layer.mainPluginInfo.get());

    // The new instrument plays through the same chain.
    EXPECT_FLOAT_EQ (renderLastSample (processor), 0.25f);

    // The old one goes with the last render sequence that held it, on the
    // message thread.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return firstDestroyed.load(); },
                                      20000));
}

TEST (LayerInserts, StoredStateIsRestoredAsAProgramFileOrAWholeState)
{
    // What a layer has stored, and what restoring it must send to the plug-in, in order: direct
    // calls as the recorder writes them down, and MIDI messages.
    struct Case
    {
        const char* what;
        const char* format;
        juce::MemoryBlock state;
        int currentProgram, midiBank, midiProg;
        juce::StringArray expectedCalls;
        std::vector<juce::MidiMessage> expectedMidi;
    };

    auto programFile = []
    {
        juce::MemoryBlock block (32, true);
        // The mark stands at byte 8 and is copied without its terminating zero; the other bytes
        // stay zero. It is the tag of a VST 2 program file whose content is one opaque chunk.
        std::memcpy (static_cast<char*> (block.getData()) + 8, "FPCh", 4);
        return block;
    }();

    // For the format "VST" the tagged bytes are a program file, so the program is chosen first and
    // the state then goes into it. Otherwise the whole state comes first and the program after it,
    // if the plug-in has it. MIDI bank and program count from 1, with 0 for none: bank 130 becomes
    // 129 = 1 * 128 + 1, so controllers 0 and 32 both send 1, and program 1 is sent as 0. A MIDI
    // program takes the place of the stored state.
    const Case cases[] = {
        {"a VST 2 program file", "VST", programFile, 3, 0, 0, {"program 0", "programState 32 bytes"}, {}},
        {"the same bytes from a VST 3 plug-in", "VST3", programFile, 3, 0, 0, {"state 32 bytes", "program 3"}, {}},
        {"a program the plug-in does not have", "VST3", juce::MemoryBlock ("abcde", 5), 9, 0, 0, {"state 5 bytes"}, {}},
        {"no state, only the program", "VST3", {}, 2, 0, 0, {"program 2"}, {}},
        {"bank 130 and program 1 through MIDI", "VST3", juce::MemoryBlock ("abcde", 5), 0, 130, 1, {}, {juce::MidiMessage::controllerEvent (1, 0, 1), juce::MidiMessage::controllerEvent (1, 32, 1), juce::MidiMessage::programChange (1, 0)}},
        {"program 5 alone", "VST3", {}, 0, 0, 5, {}, {juce::MidiMessage::programChange (1, 4)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        auto& layer = *processor.getLayers().getInstrumentLayers()[0];
        auto recorder = std::make_unique<StateRecorder>();
        auto& recorded = *recorder;
        auto description = recorder->getPluginDescription();
        // The format name in the description, not the plug-in's class, picks the way the state is
        // restored, so one recorder can stand for both formats.
        description.pluginFormatName = c.format;
        layer.setMainPlugin (std::move (recorder), &description, true);
        // Calls recorded while the plug-in was being installed do not belong to the restore.
        recorded.calls.clear();

        layer.stateBlob = c.state;
        layer.currentProgram = c.currentProgram;
        layer.midiBank = c.midiBank;
        layer.midiProg = c.midiProg;
        layer.restorePluginState();

        EXPECT_EQ (recorded.calls, c.expectedCalls);
        // A difference in length ends the test here, since the loop below indexes both lists by
        // the expected size.
        ASSERT_EQ (recorded.receivedMidi.size(), c.expectedMidi.size());

        for (size_t i = 0; i < c.expectedMidi.size(); ++i)
            EXPECT_EQ (recorded.receivedMidi[i].getDescription(), c.expectedMidi[i].getDescription());
    }

    // Storing takes the plug-in's state.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    layer.setMainPlugin (std::make_unique<StateRecorder>(), nullptr, false);
    layer.storeMainPluginState();
    EXPECT_EQ (layer.stateBlob.toString(), "saved");
}

TEST (LayerInserts, InsertsAddedBeforePreparationAreLinkedWhenTheLayerIsPrepared)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // This layer is built by hand and belongs to no list of the processor, so nothing prepares it
    // behind the test's back. It borrows the master layer's services and must therefore go before
    // the processor, which the order of declaration ensures.
    InstrumentProcessor layer (processor.getLayers().getMasterLayer()->getServices(), std::make_unique<ProbePlugin> (true, 0.25f), nullptr, false, "INST 9", 1.0f, 0.5f);

    EXPECT_TRUE (layer.addAudioInsert (effect ("A", 2.0f), nullptr, true));
    EXPECT_TRUE (layer.addAudioInsert (effect ("B", 1.0f, 0.5f, 0, true), nullptr, true));
    EXPECT_TRUE (layer.addMidiInsert (std::make_unique<NoteShifter> ("M", 1), nullptr, true));
    EXPECT_TRUE (layer.moveInsert (false, 1, 0));
    // After the move slot 0 is "B", the insert that accepts MIDI, so the switch has to follow the
    // new order even though no graph links exist yet.
    EXPECT_TRUE (layer.setInsertAllowMidiIn (0, false));
    EXPECT_FALSE (layer.isPrepared());

    // Never prepared: silence.
    layer.buffer.setSize (2, block);
    layer.getGraph().processBlock (layer.buffer, layer.midiBuffer);
    EXPECT_EQ (layer.buffer.getMagnitude (0, block), 0.0f);

    // Preparing has to link the chain as the slots stand now, with the changes made beforehand
    // included.
    layer.prepareToPlay (rate, block);
    layer.buffer.clear();
    layer.midiBuffer.clear();
    layer.getGraph().processBlock (layer.buffer, layer.midiBuffer);
    // The moved order BA gives 0.75 * 2 = 1.5; the order in which the inserts were added would
    // give 0.25 * 2 + 0.5 = 1.0.
    EXPECT_FLOAT_EQ (layer.buffer.getSample (0, block - 1), (0.25f + 0.5f) * 2.0f);
}
