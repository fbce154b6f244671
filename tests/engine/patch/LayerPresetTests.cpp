// Layer presets and the layer menu's operations: adding layers from their
// elements, replacing each kind of layer with and without its settings,
// moving a layer into a new embedded engine, INIT, duplication across MIDI
// channels, level offsets and the remembered patch metadata.
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ProcessorTestSupport;
using namespace TestAudio;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Gives null for malformed XML. Callers dereference the result directly, so the texts passed in
// must be well formed.
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::parseXML (juce::String (text));
}

// An AUX or master preset with its own level, pan and mute state.
const char* const auxPreset = R"(<AudioFxLane title="Hall" mixLevel="0.25" panPos="0.1" muteState="2"><AudioInserts/></AudioFxLane>)";

// The element of an instrument layer with settings of its own.
std::unique_ptr<juce::XmlElement> instrumentPreset (PlexaProcessor& processor, const juce::String& title)
{
    // The layer exists just long enough to be written out as XML, so the patch has the same number
    // of layers afterwards. Its element must be created before the layer is deleted.
    auto* layer = processor.getLayerCommands().addInstrumentLayer();
    layer->title = title;
    layer->setKeyRange (10, 20);
    layer->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               {
                                   ms.lovel = 5;
                                   ms.hivel = 6;
                                   ms.midiChannel = 7;
                                   ms.midiConvChannel = 8; });
    layer->muteState.store (LayerProcessor::muteStateSolo);
    auto xml = layer->createXml();
    // Deletion goes by index, so the position is looked up from the pointer instead of assuming
    // that the new layer is the last.
    processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().indexOf (layer));
    return xml;
}

// Where a layer listens, as one comparable text.
juce::String listening (const LayerProcessor& layer)
{
    // The order is key range, velocity range, channel, converted channel, source, latch mode,
    // latch switch, mute state. The expected texts in the tests are written in this order, so a
    // change here has to be made there too.
    return juce::StringArray{juce::String (layer.getMidiSettings().lokey), juce::String (layer.getMidiSettings().hikey), juce::String (layer.getMidiSettings().lovel), juce::String (layer.getMidiSettings().hivel), juce::String (layer.getMidiSettings().midiChannel), juce::String (layer.getMidiSettings().midiConvChannel), juce::String (layer.getMidiSettings().midiSourceIndex), juce::String (layer.getMidiSettings().latchMode()), juce::String ((int) layer.getMidiSettings().latchEnabled), juce::String (layer.muteState.load())}
        .joinIntoString (" ");
}

void setListening (LayerProcessor& layer)
{
    // These values differ from those in the presets, so a comparison shows whether a setting came
    // from the old layer or from the preset.
    layer.setKeyRange (36, 60);
    layer.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.lovel = 20;
                                  ms.hivel = 90;
                                  ms.midiChannel = 3;
                                  ms.midiConvChannel = 4;
                                  ms.midiSourceIndex = -2;
                                  ms.latchEnabled = true; });
    layer.muteState.store (LayerProcessor::muteStateMuted);
}

struct LayerPresetRig
{
    LayerPresetRig()
    {
        // The tests listen to rendered sound, so the processor is unmuted and prepared with the
        // same rate and block size that they render and measure with.
        processor.setMuted (false);
        prepare (processor, rate, block);
    }

    // Members are built in this order and destroyed in reverse. The test folders and the scripted
    // UI are therefore in place before the processor is constructed and stay until it is gone.
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
};
} // namespace

TEST (LayerPresets, ReplacingAnAuxLayerKeepsItsPositionLevelsMuteAndOutput)
{
    LayerPresetRig rig;
    auto& p = rig.processor;

    // Index 0 of the audio effect layers is the master layer, so these three become indices 1 to 3
    // and AUX 2 sits at index 2.
    for (int i = 0; i < 3; ++i)
        p.getLayerCommands().addAuxLayer();

    auto* aux2 = p.getLayers().getAudioFxLayers()[2];
    // Level, pan, mute and output bus are set to values unlike those in auxPreset, so the checks
    // can tell which side won. Level values are stored normalised, hence the conversion from dB.
    aux2->mixLevel.setValue (aux2->mixLevel.normalise (-6.0f), true);
    aux2->panPos.setValue (0.8f, true);
    aux2->muteState.store (LayerProcessor::muteStateMuted);
    aux2->outputBusIndex.store (1);
    auto* aux1 = p.getLayers().getAudioFxLayers()[1];
    auto* aux3 = p.getLayers().getAudioFxLayers()[3];

    // From here on aux2 is only an address to compare with. The layer it pointed to has been
    // replaced and must not be dereferenced.
    ASSERT_TRUE (p.getLayerPresets().replaceAuxLayerFromPreset (aux2, *parse (auxPreset)));

    ASSERT_EQ (p.getLayers().getAudioFxLayers().size(), 4);
    auto* added = p.getLayers().getAudioFxLayers()[2];
    EXPECT_NE (added, aux2);
    // The neighbours must be the same objects as before, not equal copies: a replacement rebuilds
    // one layer and leaves the others alone.
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[1], aux1);
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[3], aux3);
    EXPECT_EQ (added->title, "Hall");
    EXPECT_EQ (added->getName(), "AUX 2");
    EXPECT_NEAR (added->mixLevel.getDenormalisedValue(), -6.0f, 1e-3f);
    EXPECT_NEAR (added->panPos.getValue(), 0.8f, 1e-6f);
    EXPECT_EQ (added->muteState.load(), LayerProcessor::muteStateMuted);
    EXPECT_EQ (added->outputBusIndex.load(), 1);
    EXPECT_FALSE (added->suspended.load());

    // The layers still render: one block in the old places, no stage missed.
    render (p, block * 4, block);
    EXPECT_EQ (p.getLayers().getNumMissedStageWaits(), 0);
}

TEST (LayerPresets, ReplacingTheMasterLayerNamesItAndGivesItTheStandardColour)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    p.getLayerCommands().addAuxLayer();
    auto* master = p.getLayers().getMasterLayer();
    // The preset brings a mixLevel of its own, so finding 4 dB afterwards proves that the old
    // master's level was carried over.
    master->mixLevel.setValue (master->mixLevel.normalise (4.0f), true);
    master->outputBusIndex.store (0);

    ASSERT_TRUE (p.getLayerPresets().replaceMasterLayerFromPreset (*parse (auxPreset)));

    ASSERT_EQ (p.getLayers().getAudioFxLayers().size(), 2);
    auto* added = p.getLayers().getMasterLayer();
    EXPECT_NE (added, master);
    EXPECT_EQ (added->getName(), "MASTER");
    EXPECT_EQ (added->title, "Hall");
    // The name and colour come from the layer's role as master, while the title comes from the
    // preset.
    EXPECT_EQ (added->colour, p.getLayerCommands().getStandardLayerColour (LayerCommands::masterStandard));
    EXPECT_NEAR (added->mixLevel.getDenormalisedValue(), 4.0f, 1e-3f);
    EXPECT_EQ (added->outputBusIndex.load(), 0);
    EXPECT_TRUE (added->isMasterLayer());

    // The new master layer is heard: a Sine Wave Synth note reaches the
    // output through it.
    const auto out = render (p, 48000 / 4, block, notesOn ({69}));
    // The first 8 blocks, 2048 of the 12000 samples, are left out so that the start of the note
    // does not count. The limit is a low one that tells sound from silence and does not check the
    // level.
    EXPECT_GT ((float) rms (out.getReadPointer (0, block * 8), out.getNumSamples() - block * 8), 0.01f);
    EXPECT_EQ (p.getLayers().getNumMissedStageWaits(), 0);
}

TEST (LayerPresets, ReplacingAnInstrumentOrMidiLayerKeepsWhereItListensUnlessThePresetDecides)
{
    for (auto presetSettings : {false, true})
    {
        // A new rig for each pass keeps the layers of the first pass out of the second.
        LayerPresetRig rig;
        auto& p = rig.processor;
        // The preset is taken while the patch has its single starting layer. The two additions
        // then make three, so index 1 is INST 2 with a neighbour on both sides, and a wrong insert
        // position would show.
        auto preset = instrumentPreset (p, "From preset");
        p.getLayerCommands().addInstrumentLayer();
        p.getLayerCommands().addInstrumentLayer();
        auto* inst2 = p.getLayers().getInstrumentLayers()[1];
        setListening (*inst2);
        // Saved as text now, because inst2 may not be read once it has been replaced.
        const auto before = listening (*inst2);

        ASSERT_TRUE (p.getLayerPresets().replaceInstrumentLayerFromPreset (inst2, *preset, presetSettings));
        ASSERT_EQ (p.getLayers().getInstrumentLayers().size(), 3);
        auto* added = p.getLayers().getInstrumentLayers()[1];
        EXPECT_NE (added, inst2);
        EXPECT_EQ (added->title, "From preset");
        EXPECT_EQ (added->getName(), "INST 2");
        // With its settings the preset gives keys 10 to 20, velocities 5 to 6, channel 7 converted
        // to 8, source -1, latch off and mute state 2, which is solo. Without them, all ten values
        // must match the old layer, mute state included.
        EXPECT_EQ (listening (*added), presetSettings ? "10 20 5 6 7 8 -1 0 0 2" : before) << (presetSettings ? "preset's" : "kept");

        // A MIDI layer: the same, except that its mute state is never kept.
        auto* midi = p.getLayerCommands().addMidiLayer();
        p.getLayerCommands().addMidiLayer();
        setListening (*midi);
        auto lane = parse (R"(<MidiLane title="Arp" lokey="1" hikey="2" lovel="3" hivel="4" midiChannel="5" midiConvChannel="6"><MidiInserts/></MidiLane>)");

        ASSERT_TRUE (p.getLayerPresets().replaceMidiLayerFromPreset (midi, *lane, presetSettings));
        ASSERT_EQ (p.getLayers().getMidiLayers().size(), 2);
        auto* addedMidi = p.getLayers().getMidiLayers()[0];
        EXPECT_NE (addedMidi, midi);
        EXPECT_EQ (addedMidi->title, "Arp");
        EXPECT_EQ (addedMidi->getName(), "MIDI 1");
        // Both texts end in 1 because the lane has no muteState attribute and the old layer's
        // muted state is dropped in either case.
        EXPECT_EQ (listening (*addedMidi), presetSettings ? "1 2 3 4 5 6 -1 0 0 1" : "36 60 20 90 3 4 -2 2 1 1");
    }
}

TEST (LayerPresets, WrongElementsAndLimitsChangeNothingAndSaySo)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    auto* inst = p.getLayers().getInstrumentLayers()[0];
    auto* midi = p.getLayerCommands().addMidiLayer();
    auto* aux = p.getLayerCommands().addAuxLayer();
    const auto lane = parse ("<MidiLane><MidiInserts/></MidiLane>");
    const auto layer = parse ("<Layer/>");
    const auto other = parse ("<Something/>");

    // One operation that must be refused, with the exact load error it leaves. The operation is
    // stored as a function so that it runs inside the loop, after the old errors have been
    // cleared.
    struct Case
    {
        const char* what;
        std::function<bool()> run;
        const char* error;
    };

    // The wrong element is reported with a text for the kind of layer that was expected. In the
    // last case it is the target that is wrong, a MIDI layer given to the instrument call, and
    // this is refused without any text.
    const Case cases[] = {
        {"instrument from a MIDI lane", [&]
         { return p.getLayerPresets().replaceInstrumentLayerFromPreset (inst, *lane, true); },
         "Not an Instrument layer preset"},
        {"MIDI from a layer", [&]
         { return p.getLayerPresets().replaceMidiLayerFromPreset (midi, *layer, true); },
         "Not a MIDI layer preset"},
        {"AUX from a layer", [&]
         { return p.getLayerPresets().replaceAuxLayerFromPreset (aux, *layer); },
         "Not an Audio Fx layer preset"},
        {"master from a MIDI lane", [&]
         { return p.getLayerPresets().replaceMasterLayerFromPreset (*lane); },
         "Not an Audio Fx layer preset"},
        {"another element", [&]
         { return p.getLayerPresets().addLayersFromXml (*other, true, false); },
         "Layer XML invalid"},
        {"a layer without an instrument", [&]
         { return p.getLayerPresets().addLayersFromXml (*layer, true, false); },
         "Layer instrument descriptor XML missing"},
        {"a layer of another kind", [&]
         { return p.getLayerPresets().replaceInstrumentLayerFromPreset (midi, *layer, true); },
         ""},
    };

    for (const auto& c : cases)
    {
        // Errors are collected in a list, so without clearing it a case would also see the texts
        // of the cases before it.
        p.getPatchState().clearLoadErrors();
        EXPECT_FALSE (c.run()) << c.what;
        EXPECT_EQ (p.getPatchState().getLoadErrors().joinIntoString ("\n"), c.error) << c.what;
        EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 1);
        EXPECT_EQ (p.getLayers().getMidiLayers().size(), 1);
        EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 2);
        // The counts alone would miss a layer that was removed and rebuilt, so the pointer is
        // compared as well.
        EXPECT_EQ (p.getLayers().getInstrumentLayers()[0], inst);
    }

    // Pasting AUX layers: up to four, then the limit's text.
    const auto auxLane = parse (auxPreset);

    // One AUX layer is already there, so three more reach the limit of four. The list then holds
    // five entries, because the master is among them.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (p.getLayerPresets().addLayersFromXml (*auxLane, true, false));

    EXPECT_FALSE (p.getLayerPresets().addLayersFromXml (*auxLane, true, false));
    // The whole list is compared. The last case above left it empty and the three successful
    // pastes must add nothing, so the limit's text is the sole entry.
    EXPECT_EQ (p.getPatchState().getLoadErrors(), juce::StringArray{"Unable to load more than 4 AUX layers"});
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 5);

    // Replacing one of four AUX layers still works (a sixth layer for a
    // moment).
    EXPECT_TRUE (p.getLayerPresets().replaceAuxLayerFromPreset (p.getLayers().getAudioFxLayers()[4], *auxLane));
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 5);
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[4]->getName(), "AUX 4");
}

TEST (LayerPresets, APastedLayerSendsNothingToAuxLayersThePatchLacks)
{
    LayerPresetRig rig;
    auto& p = rig.processor;

    auto* source = p.getLayers().getInstrumentLayers()[0];
    // Send 0 goes to the master layer and sends 1 to 4 to the AUX layers. All five are opened
    // although this patch has no AUX layer, so the element really carries the sends that pasting
    // has to close.
    for (int k = 0; k <= 4; ++k)
        source->setSendGain (k, 1.0f);

    auto xml = source->createXml();
    ASSERT_TRUE (p.getLayerPresets().addLayersFromXml (*xml, true, false));

    auto* pasted = p.getLayers().getInstrumentLayers()[1];
    EXPECT_EQ (pasted->getName(), "INST 2");
    EXPECT_NEAR (pasted->getSendGain (0), 1.0f, 1e-6f) << "the master layer exists: the direct send stays";

    for (int k = 1; k <= 4; ++k)
    {
        EXPECT_EQ (pasted->getSendGain (k), 0.0f) << k;
        // The gain and the parameter behind it are checked separately, since closing one and not
        // the other would leave them out of step.
        EXPECT_EQ (pasted->sendParameters[k]->getValue(), 0.0f) << k;
    }
}

TEST (LayerPresets, MovingALayerIntoANewEmbeddedEngineKeepsItsZoneAndPlaysItsContentInside)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    auto* layer = p.getLayers().getInstrumentLayers()[0];
    // A title, a key zone and a channel are set so that the test can follow where each one goes:
    // the title moves inside with the content, the zone and channel stay on the outer layer.
    layer->title = "Lead";
    layer->setKeyRange (36, 60);
    layer->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.midiChannel = 2; });

    ASSERT_TRUE (p.getLayerPresets().moveLayerIntoEmbeddedInstance (layer)) << p.getPatchState().getLoadErrors().joinIntoString ("\n").toStdString();
    ASSERT_EQ (p.getLayers().getInstrumentLayers().size(), 1);

    auto* outer = p.getLayers().getInstrumentLayers()[0];
    EXPECT_EQ (outer->title, "Empty Plexa");
    EXPECT_EQ (outer->getMidiSettings().lokey, 36);
    EXPECT_EQ (outer->getMidiSettings().hikey, 60);
    EXPECT_EQ (outer->getMidiSettings().midiChannel, 2);

    // The embedded engine is itself a PlexaProcessor, hosted as the main plugin of the outer
    // layer, so its layers can be inspected like those of the outer patch.
    auto* engine = dynamic_cast<PlexaProcessor*> (outer->getMainPlugin());
    ASSERT_NE (engine, nullptr);
    // The new engine must hold the moved layer and its own master layer and nothing else. An extra
    // starting layer would sound along with the moved one.
    ASSERT_EQ (engine->getLayers().getInstrumentLayers().size(), 1);
    ASSERT_EQ (engine->getLayers().getAudioFxLayers().size(), 1);

    auto* inner = engine->getLayers().getInstrumentLayers()[0];
    EXPECT_EQ (inner->title, "Lead");
    EXPECT_EQ (inner->getMainPlugin()->getName(), "Sine Wave Synth");
    // If the inner layer kept 36 to 60 and channel 2 as well, notes would be filtered twice and a
    // later change of the outer zone would be held back by the inner one.
    EXPECT_EQ (inner->getMidiSettings().lokey, 0) << "the inner layer plays the full range";
    EXPECT_EQ (inner->getMidiSettings().hikey, 127);
    EXPECT_EQ (inner->getMidiSettings().midiChannel, 0);

    // Note 72 is outside the outer layer's zone; note 48 on channel 2
    // sounds through the embedded engine.
    auto outside = render (p, 48000 / 4, block, notesOn ({72}, 100, 2));
    EXPECT_LT (peak (outside.getReadPointer (0), outside.getNumSamples()), 1e-4f);

    auto inside = render (p, 48000 / 2, block, notesOn ({48}, 100, 2));
    // Note 48 is 21 semitones below A at 440 Hz: 440 x 2^(-21/12) = 130.81 Hz. The first 12000 of
    // the 24000 samples are skipped to measure a steady tone.
    EXPECT_NEAR (measureFrequency (inside.getReadPointer (0, 12000), inside.getNumSamples() - 12000, rate), 130.81, 1.0);
}

TEST (LayerPresets, InitGivesOneSineLayerAndAMasterLayerAndAltKeepsTheFirstLayer)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    auto* first = p.getLayers().getInstrumentLayers()[0];
    p.getLayerCommands().addInstrumentLayer();
    p.getLayerCommands().addInstrumentLayer();
    auto* midi = p.getLayerCommands().addMidiLayer();
    auto* aux = p.getLayerCommands().addAuxLayer();
    // The name and transpose are moved off their defaults, so the first INIT can be seen to keep
    // them and the second to reset them.
    p.getPatchState().getMetadata().name = "Song";
    p.getMidiInput().setGlobalTranspose (5);

    // With true, the extra instrument layers go, while the first one, the MIDI and AUX layers, the
    // metadata and the transpose stay. The pointer checks show that the kept layers are the same
    // objects.
    p.getPatchState().initPatch (true);
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[0], first);
    EXPECT_EQ (p.getLayers().getMidiLayers().size(), 1);
    EXPECT_EQ (p.getLayers().getMidiLayers()[0], midi);
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 2);
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[1], aux);
    EXPECT_EQ (p.getPatchState().getMetadata().name, "Song");
    EXPECT_EQ (p.getMidiInput().getGlobalTranspose(), 5);

    // Muted on purpose, so that the unmuted state checked below must come from INIT itself.
    p.setMuted (true);
    p.getPatchState().initPatch (false);
    ASSERT_EQ (p.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMainPlugin()->getName(), "Sine Wave Synth");
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getName(), "INST 1");
    EXPECT_TRUE (p.getLayers().getMidiLayers().isEmpty());
    ASSERT_EQ (p.getLayers().getAudioFxLayers().size(), 1);
    EXPECT_TRUE (p.getLayers().getMasterLayer()->isMasterLayer());
    EXPECT_EQ (p.getLayers().getMasterLayer()->outputBusIndex.load(), 0);
    EXPECT_FALSE (p.getLayerCommands().areMasterEffectsDisabled());
    EXPECT_EQ (p.getMidiInput().getGlobalTranspose(), 0);
    EXPECT_EQ (p.getPatchState().getMetadata().name, "Untitled");
    EXPECT_EQ (p.getPatchState().getPatchRowId(), -1);
    EXPECT_FALSE (p.isMuted()) << "INIT always ends unmuted";
    EXPECT_FALSE (p.getPatchFiles().isPatchModified());

    // The patch must also play after INIT: note 69 is 440 Hz, measured after the first 4000
    // samples.
    const auto out = render (p, 48000 / 4, block, notesOn ({69}));
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0, 4000), out.getNumSamples() - 4000, rate), 440.0, 1.0);
}

TEST (LayerDuplication, CopiesGoToTheFollowingChannelsUpTo16)
{
    struct Case
    {
        int channel, count;
        std::vector<int> copies;
    };

    // Copies take the channels after the source's. From channel 14, three copies would need 15, 16
    // and 17, so the third is left out and the call still succeeds. Channel 0 is not counted up,
    // so its copies stay on 0. A count of 0 gives one copy on the source's own channel, and from
    // channel 16 there is nowhere left to go.
    const Case cases[] = {
        {14, 3, {15, 16}},
        {0, 3, {0, 0, 0}},
        {5, 0, {5}},
        {16, 2, {}},
    };

    for (const auto& c : cases)
    {
        LayerPresetRig rig;
        auto& p = rig.processor;
        auto* source = p.getLayers().getInstrumentLayers()[0];
        source->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                    {
                                        ms.midiChannel = c.channel;
                                        ms.midiConvChannel = 9; });
        source->title = "Pad";

        EXPECT_TRUE (p.getLayerPresets().duplicateInstrumentLayer (source, c.count));

        std::vector<int> channels;
        // The source stays at index 0, so the copies are read from 1 onwards in the order they
        // were made.
        for (int i = 1; i < p.getLayers().getInstrumentLayers().size(); ++i)
        {
            channels.push_back (p.getLayers().getInstrumentLayers()[i]->getMidiSettings().midiChannel);
            // Only the listening channel moves on; the converted channel is copied as it is.
            EXPECT_EQ (p.getLayers().getInstrumentLayers()[i]->getMidiSettings().midiConvChannel, 9);
            EXPECT_EQ (p.getLayers().getInstrumentLayers()[i]->title, "Pad");
        }

        EXPECT_EQ (channels, c.copies) << "channel " << c.channel << " x" << c.count;
    }

    // The layer limit stops the copies; those made stay.
    LayerPresetRig rig;
    auto& p = rig.processor;
    // The limit applies to the layers of all kinds together, so the free room is worked out from
    // the total number of layers.
    const auto room = p.getLayers().getLayerLimit() - p.getLayers().getNumLayers();
    EXPECT_FALSE (p.getLayerPresets().duplicateInstrumentLayer (p.getLayers().getInstrumentLayers()[0], room + 2));
    EXPECT_EQ (p.getLayers().getNumLayers(), p.getLayers().getLayerLimit());
    // Two copies do not fit, yet the message appears once. Unlike running out of channels,
    // reaching the limit makes the call return false.
    EXPECT_EQ (rig.ui.titles(), juce::StringArray{"Layer limit reached"});
}

TEST (LayerDuplication, LevelOffsetsMoveEveryOtherInstrumentAndAuxLayerWithinRange)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    auto* a = p.getLayers().getInstrumentLayers()[0];
    auto* b = p.getLayerCommands().addInstrumentLayer();
    auto* c = p.getLayerCommands().addInstrumentLayer();
    auto* aux = p.getLayerCommands().addAuxLayer();
    auto* master = p.getLayers().getMasterLayer();

    auto setDb = [] (LayerProcessor* layer, float dB)
    { layer->mixLevel.setValue (layer->mixLevel.normalise (dB), true); };
    // The levels are chosen to cover each rule: the layer passed in stays at -12 dB, 0 dB rises to
    // 3, 9 + 3 = 12 stops at the upper end of 10, the AUX layer goes from -40 to -37, and the
    // master stays at 0.
    setDb (a, -12.0f);
    setDb (b, 0.0f);
    setDb (c, 9.0f);
    setDb (aux, -40.0f);
    setDb (master, 0.0f);

    p.getLayerCommands().offsetOtherLayerLevels (a, 3.0f);

    EXPECT_NEAR (a->mixLevel.getDenormalisedValue(), -12.0f, 1e-3f);
    EXPECT_NEAR (b->mixLevel.getDenormalisedValue(), 3.0f, 1e-3f);
    EXPECT_NEAR (c->mixLevel.getDenormalisedValue(), 10.0f, 1e-3f);
    EXPECT_NEAR (aux->mixLevel.getDenormalisedValue(), -37.0f, 1e-3f);
    EXPECT_NEAR (master->mixLevel.getDenormalisedValue(), 0.0f, 1e-3f);

    // The layers play at the moved levels.
    EXPECT_NEAR (b->getMixGain(), juce::Decibels::decibelsToGain (3.0f), 1e-3f);
}

TEST (LayerDuplication, TheSaveDialogOffersTheRememberedMetadataWhereAsked)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    juce::SharedResourcePointer<UserSettings> settings;

    p.getPatchState().getMetadata().library = "Strings";
    p.getPatchState().getMetadata().category = "Pads";
    p.getPatchState().getMetadata().tags = "warm";
    p.getPatchState().getMetadata().author = "Ann";
    p.getPatchState().storeLastPatchMetadata();

    // Library, tags and author are emptied after storing because applying fills empty fields.
    // Category gets a new value to show that a filled field is not overwritten.
    p.getPatchState().getMetadata().library = {};
    p.getPatchState().getMetadata().category = "Keys";
    p.getPatchState().getMetadata().tags = {};
    p.getPatchState().getMetadata().author = {};
    // Author is empty and has a remembered value, so without this setting it would be filled in
    // like the library.
    settings->setRememberLastAuthor (false);
    p.getPatchState().applyLastPatchMetadata();

    EXPECT_EQ (p.getPatchState().getMetadata().library, "Strings");
    EXPECT_EQ (p.getPatchState().getMetadata().category, "Keys") << "a field with a value keeps it";
    EXPECT_EQ (p.getPatchState().getMetadata().tags, "warm");
    EXPECT_EQ (p.getPatchState().getMetadata().author, "") << "rememberLastAuthor is off";
    // UserSettings is one shared object, so the setting is turned on again and does not stay off
    // for other users of it.
    settings->setRememberLastAuthor (true);
}

TEST (LayerPresets, ReplacementsWhileBlocksRenderOnTheAudioThread)
{
    LayerPresetRig rig;
    auto& p = rig.processor;
    p.getLayerCommands().addInstrumentLayer();
    p.getLayerCommands().addMidiLayer();
    p.getLayerCommands().addAuxLayer();
    // The elements are created before the audio thread starts, so the loop below does nothing but
    // replace layers while blocks are rendering.
    auto instrument = p.getLayers().getInstrumentLayers()[0]->createXml();
    auto lane = parse (R"(<MidiLane title="Arp"><MidiInserts/></MidiLane>)");
    auto aux = parse (auxPreset);

    // Both threads use these. The audio thread alone writes allFiniteSoFar and blocks while it
    // runs, so reading a value and storing it again in two steps loses nothing.
    std::atomic<bool> running{true}, allFiniteSoFar{true};
    std::atomic<int> blocks{0};

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;

                           while (running.load())
                           {
                               midi.clear();
                               // A new note between 60 and 71 starts in each block, so the layers
                               // have sound to produce while they are being swapped.
                               midi.addEvent (juce::MidiMessage::noteOn (1, 60 + blocks.load() % 12, (juce::uint8) 90), 0);
                               buffer.clear();

                               {
                                   // As every host does: the lock keeps
                                   // the layer lists still during a block.
                                   const juce::ScopedLock sl (p.getCallbackLock());
                                   p.processBlock (buffer, midi);
                               }

                               allFiniteSoFar = allFiniteSoFar.load() && allFinite (buffer);
                               ++blocks;
                           } });

    // The layers are looked up again in each pass, because a replacement leaves older pointers
    // invalid. The checks here do not end the test when they fail: returning early would destroy a
    // thread that has not been joined, which terminates the program.
    for (int i = 0; i < 10; ++i)
    {
        // The passes take the two instrument layers in turn and use the preset's own settings in
        // passes 0, 3, 6 and 9.
        EXPECT_TRUE (p.getLayerPresets().replaceInstrumentLayerFromPreset (p.getLayers().getInstrumentLayers()[i % 2], *instrument, i % 3 == 0));
        EXPECT_TRUE (p.getLayerPresets().replaceMidiLayerFromPreset (p.getLayers().getMidiLayers()[0], *lane, false));
        EXPECT_TRUE (p.getLayerPresets().replaceAuxLayerFromPreset (p.getLayers().getAudioFxLayers()[1], *aux));
        EXPECT_TRUE (p.getLayerPresets().replaceMasterLayerFromPreset (*aux));
    }

    // Waits for 20 more blocks after the last replacement, so that the final set of layers is
    // rendered too and not merely put in place.
    const auto target = blocks.load() + 20;
    while (blocks.load() < target)
        juce::Thread::sleep (1);

    running = false;
    // The thread uses the processor and the local variables by reference, so it has to finish
    // before the results are read and the rig is destroyed.
    audio.join();

    EXPECT_TRUE (allFiniteSoFar.load());
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 2);
    EXPECT_EQ (p.getLayers().getMidiLayers().size(), 1);
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 2);
}

// The layer presets need only the patch state and the layer services: in a
// kit with no processor, a layer with a built-in insert is copied onto the
// following channels through its element, and a layer preset of it
// replaces another layer.
TEST (LayerDuplication, AKitsLayerIsCopiedAndReplacedWithNoProcessor)
{
    EngineServicesKit kit;
    auto& source = kit.addInstrumentLayer();
    auto gain = kit.root.getBuiltinFormat().createInstanceByName ("Stereo Gain");
    ASSERT_NE (gain, nullptr);
    // The insert takes over ownership: release() gives up the first pointer, so the processor has
    // one owner at any time.
    ASSERT_TRUE (source.addAudioInsert (std::unique_ptr<juce::AudioProcessor> (gain.release()), nullptr, false));
    source.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.midiChannel = 3; });
    source.title = "Pad";

    EXPECT_TRUE (kit.layerPresets.duplicateInstrumentLayer (&source, 2));
    const auto& instruments = kit.layers.getInstrumentLayers();
    // The source and its two copies. With the source on channel 3, the copies at indices 1 and 2
    // listen on channels 4 and 5.
    ASSERT_EQ (instruments.size(), 3);

    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ (instruments[i]->getMidiSettings().midiChannel, 3 + i);
        EXPECT_EQ (instruments[i]->title, "Pad");
        EXPECT_EQ (instruments[i]->getMainPlugin()->getName(), "Sine Wave Synth");
        // The insert reaches the copies through the XML element, so this fails if an insert is not
        // written or cannot be created again from its description.
        EXPECT_EQ (instruments[i]->getNumInserts (false), 1);
    }

    EXPECT_TRUE (kit.patchState.getLoadErrors().isEmpty()) << kit.patchState.getLoadErrors().joinIntoString ("\n");

    // The source's element as a preset over the last copy, with its
    // settings: the channel comes back to the source's.
    const auto preset = source.createXml();
    ASSERT_NE (preset, nullptr);
    // The last copy goes from channel 5 back to 3, because the settings in the preset are asked
    // for here. The count stays at three and the insert is there again.
    EXPECT_TRUE (kit.layerPresets.replaceInstrumentLayerFromPreset (instruments[2], *preset, true));
    ASSERT_EQ (kit.layers.getInstrumentLayers().size(), 3);
    EXPECT_EQ (kit.layers.getInstrumentLayers()[2]->getMidiSettings().midiChannel, 3);
    EXPECT_EQ (kit.layers.getInstrumentLayers()[2]->getNumInserts (false), 1);
}
