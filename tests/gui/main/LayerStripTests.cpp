// A layer strip's own controls driven as a person drives them: the MIDI
// input row, the insert boxes, the instrument slot, the layer and colour
// menus. Each gesture goes through the window system's peer; the engine and
// the saved patch are checked afterwards.
#include "KnownPluginMenuChooser.h"
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "common/Vst2Banks.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/MyGenericEditor.h"
#include "gui/main/LayerStripLayout.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "gui/toolkit/PopupEditors.h"
#include "hosting/FxpFile.h"
#include "hosting/Vst2PluginFormat.h"
#include "hosting/VstPresetFile.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <thread>

namespace
{
// Gives each test a processor in plug-in mode, an editor window opened on request and a mouse,
// while menus, file choosers and the clipboard are answered by the scripted services. A test
// usually prepares its layers, calls openEditor, drives gestures through click, choose or run, and
// then compares the engine, the strips and savedLayer's copy of the patch. The strips may be
// replaced while a test runs, so the helpers look layers and strips up at the moment of use.
class LayerStripTest : public ::testing::Test
{
protected:
    // Declared ahead of install and root, which are built from it: members go in reverse order, so
    // the services outlive both.
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    // The program's root, whose chooser (the selector) gives way to the
    // menu chooser, so menus answer the tests.
    TestProgramRoot root{ui};
    // SetUp hands root the address of this chooser. TearDown resets the processor, which is built
    // from root, before either of them goes.
    KnownPluginMenuChooser chooser;
    juce::SharedResourcePointer<UserSettings> settings;
    // TemporaryFile only picks an unused name. SetUp makes a folder of that name, and TearDown
    // deletes it with its content, since the class's own clean-up does not empty a folder.
    juce::TemporaryFile patchFolder;

    // The editor belongs to the processor and the mouse drives the editor's window, so these three
    // are let go from the last to the first.
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    // A press needs a button among its modifiers, so gestures with Alt, Ctrl or Shift add their
    // flag to this one rather than replace it.
    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;

    void SetUp() override
    {
        // The settings object is shared within the process, so another test may have left other
        // values in it. They are set before the processor and the editor exist, and the window
        // size is fixed because some tests compare pixels, such as a MIDI row of 112.
        settings->setAutoOpenBrowser (false);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        settings->setStartInAccordionMode (false);
        settings->setInPlaceLayerRangeSetting (true);
        patchFolder.getFile().createDirectory();
        // The processor is built from root on the next line, so the menu chooser is in place
        // before anything can ask for the selector.
        root.setPluginChooser (&chooser);
        processor = std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
    }

    void TearDown() override
    {
        // The mouse goes first because it was made for the editor's window.
        mouse.reset();
        // The framework expects a processor to hear that its editor is going before the editor's
        // destructor runs. A test that opened no editor still has a null pointer here.
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        patchFolder.getFile().deleteRecursively();
        // The layer presets the tests wrote (the folder is the test run's).
        settings->getLayerPresetsFolder().deleteRecursively();
        // Messages the closing editor and processor left in the queue are handled now, so that
        // they do not arrive in the middle of the next test.
        pumpMessages();
    }

    // The shared helper fills editor and mouse by reference. Call this before centreOf, pointIn,
    // click or strip, which use the two pointers without looking whether they are set.
    PlexaEditor& openEditor()
    {
        return openEditorWindow (*processor, editor, mouse);
    }

    // Converts to the editor's coordinates, in which the mouse is driven. The result is a plain
    // point: it does not follow the component when the strips are laid out again, so take it right
    // before the gesture.
    juce::Point<int> centreOf (juce::Component& c) const { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
    juce::Point<int> pointIn (juce::Component& c, int x, int y) const { return editor->getLocalPoint (&c, juce::Point<int> (x, y)); }

    // The message loop runs after the click so that whatever the click posted is done on return. A
    // plug-in picked from the menu chooser is such a case: its callback comes through callAsync.
    void click (juce::Component& c, juce::ModifierKeys mods = left)
    {
        mouse->click (centreOf (c), mods);
        pumpMessages();
    }

    // A gesture: the next menu answers item, then a click on what target
    // finds (strips are made anew after layer events, so it is found late).
    std::function<void()> choose (int item, std::function<juce::Component&()> target, juce::ModifierKeys mods = left)
    {
        // The menu answers are replaced rather than appended to, so an answer left over from an
        // earlier step cannot answer this menu; item 0 stands for a dismissed menu. The target is
        // copied into the gesture, but what it captures by reference has to live until the gesture
        // runs.
        return [this, item, target, mods]
        {
            ui.menuAnswers = {item};
            click (target(), mods);
        };
    }

    // Needs an open editor and a layer that has a strip in it. The reference holds until the
    // strips are made anew, so tests that change layers call this again for each use.
    LayerComponent& strip (const LayerProcessor* layer) const
    {
        auto* found = editor->getLayerStack().findStrip (layer);
        EXPECT_NE (found, nullptr);
        return *found;
    }

    // Asks the processor for the layer now standing at that place. After a move, a replacement or
    // a deletion the same index gives a different layer.
    LayerProcessor* instrument (int index) const { return processor->getLayers().getInstrumentLayers()[index]; }

    // The menu id of a known plug-in.
    int menuIdOf (const juce::String& name) const
    {
        // The id counts from menuIdBase along allTypes. The menu itself is shown in sorted order,
        // but its items carry this same index, so the row a plug-in appears in does not matter.
        auto& types = processor->getLayerPlugins().getPluginManager().allTypes;

        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).name == name)
                return PluginManager::menuIdBase + i;

        // The 0 returned after this failure acts as a dismissed menu, so the step goes on without
        // loading anything and its own check reports the rest.
        ADD_FAILURE() << name << " is not known";
        return 0;
    }

    // Lists the MIDI chain for true and the audio chain for false, from first to last, so one
    // comparison covers the number of inserts, their names and their order.
    juce::StringArray insertNames (const LayerProcessor& layer, bool isMidi) const
    {
        juce::StringArray names;
        for (int i = 0; i < layer.getNumInserts (isMidi); ++i)
            names.add (layer.getInsertPlugin (isMidi, i)->getName());
        return names;
    }

    // Saves the patch through the program's own file code and reads the file back, so a check sees
    // what a user's patch would hold. Returns null when the file is neither form of XML or has too
    // few layers.
    std::unique_ptr<juce::XmlElement> savedLayer (int instrumentIndex)
    {
        const auto file = patchFolder.getFile().getChildFile ("Saved.plexa");
        EXPECT_TRUE (processor->getPatchFiles().savePatchStateToFile (file));
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // The binary reader returns null for data without the framework's header. The same bytes
        // are then tried as plain XML text, so both ways of writing a patch can be read.
        auto patch = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
        if (patch == nullptr)
            patch = juce::parseXML (data.toString());
        if (patch == nullptr)
            return nullptr;

        // Counts the Layer elements directly below the root in file order, starting at 0, and
        // instrumentIndex has to match that order. The element found is copied because patch owns
        // it and goes when the function returns.
        int i = 0;
        for (auto* element : patch->getChildWithTagNameIterator ("Layer"))
            if (i++ == instrumentIndex)
                return std::make_unique<juce::XmlElement> (*element);

        return nullptr;
    }

    // One move in a longer session. The text names the step in a failure, the gesture acts and the
    // check reads the result. Steps build on what earlier ones left behind, so moving or removing
    // one changes the numbers later ones expect.
    struct Step
    {
        const char* what;
        std::function<void()> gesture;
        std::function<void()> check;
    };

    static void run (std::initializer_list<Step> steps)
    {
        for (const auto& step : steps)
        {
            // The trace lives for one turn of the loop, so a failure inside either lambda is
            // reported with the name of its step.
            SCOPED_TRACE (step.what);
            step.gesture();
            // Changes the gesture posted reach the engine and the strips before the check looks at
            // them.
            pumpMessages();
            // An ASSERT in a gesture or a check leaves just that lambda. The following steps run
            // all the same, so one early failure can draw others after it.
            step.check();
        }
    }
};

// Drags a value box up (down for negative pixels) in small steps, as a hand
// would.
void dragUp (MouseDriver& mouse, juce::Point<int> from, int pixels)
{
    // The starting point is fixed before the press, and all later positions are measured from it,
    // so the box may change its text or limits during the drag without disturbing the path.
    mouse.press (from);
    const auto step = pixels > 0 ? 3 : -3;
    // Screen y grows downwards, hence the minus. With 90 pixels the pointer stops at 3, 6 and so
    // on up to 90 above the start, 30 moves in all. With -400 the moves end at 399 below and the
    // release adds the last pixel.
    for (int y = step; std::abs (y) <= std::abs (pixels); y += step)
        mouse.drag (from + juce::Point<int> (0, -y));
    mouse.release (from + juce::Point<int> (0, -pixels));
}
} // namespace

//==============================================================================
TEST_F (LayerStripTest, TheMidiRowWritesItsSettingsIntoTheLayer)
{
    // The MIDI layer exists before the window opens because a later step takes it as its source,
    // and the menu offers it as item 4 behind the three fixed sources.
    processor->getLayerCommands().addMidiLayer();
    processor->getPatchState().setMidiLanesShown (true);
    openEditor();
    auto* layer = instrument (0);
    // The row is fetched at each call, and the return type is spelled out because a deduced one
    // would try to copy the component.
    auto row = [&]() -> MidiInputComponent&
    { return *strip (layer).midiInput; };

    run ({
        {"channel 3 from the channel menu",
         choose (4, [&]() -> juce::Component&
                 { return row().channelButton; }),
         [&]
         {
             // Channel ids run one ahead of the channel, which leaves 0 free for a dismissed menu:
             // item 4 is channel 3, and in the conversion menu item 17 is channel 16.
             EXPECT_EQ (layer->getMidiSettings().midiChannel, 3);
             EXPECT_EQ (row().channelButton.getButtonText(), "3");
             EXPECT_TRUE (ui.shown.back().text.contains ("MIDI channel"));
         }},
        {"no channel at all",
         choose (1001, [&]() -> juce::Component&
                 { return row().channelButton; }),
         [&]
         {
             // Item 1001 stores 1000 by the same rule. That value stands for no channel and is
             // shown as dashes instead of a number.
             EXPECT_EQ (layer->getMidiSettings().midiChannel, 1000);
             EXPECT_EQ (row().channelButton.getButtonText(), "---");
         }},
        {"a dismissed channel menu changes nothing",
         choose (0, [&]() -> juce::Component&
                 { return row().channelButton; }),
         [&]
         { EXPECT_EQ (layer->getMidiSettings().midiChannel, 1000); }},
        {"convert to channel 16",
         choose (17, [&]() -> juce::Component&
                 { return row().convButton; }),
         [&]
         {
             EXPECT_EQ (layer->getMidiSettings().midiConvChannel, 16);
             EXPECT_EQ (row().convButton.getButtonText(), "16");
         }},
        {"take MIDI from MIDI layer 1",
         choose (4, [&]() -> juce::Component&
                 { return row().sourceButton; }),
         [&]
         {
             // Items 1 to 3 are the fixed sources, so item 4 is the first MIDI layer, stored as
             // index 0 and shown counted from 1.
             EXPECT_EQ (layer->getMidiSettings().midiSourceIndex, 0);
             EXPECT_EQ (row().sourceButton.getButtonText(), "M1");
             EXPECT_TRUE (ui.shown.back().text.contains ("MIDI source"));
         }},
        {"the poly latch shows the latch button",
         choose (1, [&]() -> juce::Component&
                 { return row().sourceButton; }),
         [&]
         {
             // The latch is chosen in the source menu, so it takes the place of MIDI layer 1 from
             // the step before, and the strip now makes room for the button that switches it on.
             EXPECT_EQ (layer->getMidiSettings().latchMode(), 1);
             EXPECT_EQ (row().sourceButton.getButtonText(), "LP");
             EXPECT_TRUE (strip (layer).latchButton.isVisible());
         }},
        {"latch on",
         [&]
         { click (strip (layer).latchButton); },
         [&]
         { EXPECT_TRUE (layer->getMidiSettings().latchEnabled); }},
        {"raw MIDI in ends the latch",
         choose (3, [&]() -> juce::Component&
                 { return row().sourceButton; }),
         [&]
         {
             EXPECT_EQ (layer->getMidiSettings().midiSourceIndex, -1);
             EXPECT_EQ (layer->getMidiSettings().latchMode(), 0);
             // The latch was switched on in the step before, so this shows that a change of source
             // also ends it. The button is hidden at the same time, and the strip would have no
             // switch left for a latch still running.
             EXPECT_FALSE (layer->getMidiSettings().latchEnabled);
             EXPECT_FALSE (strip (layer).latchButton.isVisible());
             EXPECT_EQ (row().sourceButton.getButtonText(), "IN");
         }},
        {"the wheel transposes up a semitone",
         [&]
         { mouse->wheel (centreOf (row().offsetBox), 1.0f); },
         [&]
         {
             // The offset starts at 0, so one notch of the wheel gives 1, which the box shows with
             // its sign.
             EXPECT_EQ (layer->getMidiSettings().keyOffset, 1);
             EXPECT_EQ (row().offsetBox.getButtonText(), "+1");
         }},
        {"the low key dragged up",
         [&]
         { dragUp (*mouse, centreOf (row().lowKeyBox), 90); },
         [&]
         {
             // At 3 pixels a semitone, 90 pixels lift the low key from 0 to 30. The fade key
             // follows the edge, and the high key's box takes 30 as its minimum so that the range
             // cannot turn inside out.
             EXPECT_EQ (layer->getMidiSettings().lokey, 30);
             EXPECT_EQ (layer->getMidiSettings().loFadeKey, 30);
             EXPECT_EQ (row().highKeyBox.getMinimum(), 30);
         }},
        {"the high key dragged down stops at the low key",
         [&]
         { dragUp (*mouse, centreOf (row().highKeyBox), -400); },
         [&]
         {
             // Without a limit, 400 pixels down would take the high key 133 semitones below 127.
             // It stops at 30, the minimum the low key has just set.
             EXPECT_EQ (layer->getMidiSettings().hikey, 30);
             EXPECT_EQ (layer->getMidiSettings().hiFadeKey, 30);
         }},
        {"the curve button opens the velocity curve's editor",
         [&]
         { click (*strip (layer).curveButton); },
         [&]
         {
             // The pop-up is closed inside the check so that the next step's drag meets the strip
             // and not an open pop-up.
             EXPECT_NE (findOpenEditor<PopupCurveEditor>(), nullptr);
             EXPECT_TRUE (closeAllCallOutBoxes());
         }},
        {"the low velocity dragged up",
         [&]
         { dragUp (*mouse, centreOf (row().lowVelocityBox), 30); },
         [&]
         {
             // Velocities move one step per 3 pixels as well, so 30 pixels give 10, and the high
             // velocity gets that as its lower limit.
             EXPECT_EQ (layer->getMidiSettings().lovel, 10);
             EXPECT_EQ (row().highVelocityBox.getMinimum(), 10);
         }},
    });

    // The patch keeps what the row set.
    auto saved = savedLayer (0);
    // The attributes below are read through this pointer, so the test stops here when the patch
    // could not be read back.
    ASSERT_NE (saved, nullptr);
    // The file holds the engine's numbers and not the texts of the buttons: no channel is 1000
    // here too.
    EXPECT_EQ (saved->getIntAttribute ("midiChannel"), 1000);
    EXPECT_EQ (saved->getIntAttribute ("midiConvChannel"), 16);
    EXPECT_EQ (saved->getIntAttribute ("keyOffset"), 1);
    EXPECT_EQ (saved->getIntAttribute ("lokey"), 30);
    EXPECT_EQ (saved->getIntAttribute ("hikey"), 30);
    EXPECT_EQ (saved->getIntAttribute ("lovel"), 10);
}

// The key range's note boxes, by keyboard as well as by mouse: a
// double-click (or the Alt click) opens the box's editor with its note
// selected, where a typed note name, in sharps or flats, or a number, and
// Return set the key; Escape leaves it; a right click learns the next note
// played; dragging moves a semitone per 3 pixels and the wheel a semitone (an
// octave with Alt). The layer follows every step.
TEST_F (LayerStripTest, TheKeyBoxesTakeNotesByKeyboardAndByMouse)
{
    // No MIDI layer is added here and no audio is rendered: the steps work on the strip of the
    // first instrument that a new processor brings along.
    openEditor();
    auto* layer = instrument (0);
    auto row = [&]() -> MidiInputComponent&
    { return *strip (layer).midiInput; };

    // Types into whichever value editor is open, replacing its selected note, and leaves it with
    // closeKey. When none is open the ASSERT ends this lambda alone, and the step's check still
    // reports the keys.
    auto typeInto = [&] (const juce::String& text, const juce::KeyPress& closeKey)
    {
        auto* popup = findOpenEditor<PopupValueEditor>();
        ASSERT_NE (popup, nullptr) << "no editor opened";
        EXPECT_TRUE (popup->textEditor.hasKeyboardFocus (true));
        typeText (popup->textEditor, text);
        pressKey (popup->textEditor, closeKey);
        pumpMessages();
    };

    // Builds a gesture to be run later, so the text, the modifiers and the closing key are copied
    // into it. The box is held by reference and was found when the list of steps was built, unlike
    // a target of choose, so these steps need the strip to stay the same object throughout.
    auto typeNote = [&] (juce::Component& box, juce::ModifierKeys mods, const juce::String& text, const juce::KeyPress& closeKey = juce::KeyPress (juce::KeyPress::returnKey))
    {
        return [&, mods, text, closeKey]
        {
            // The Alt click opens the editor with a single click; without Alt it takes a
            // double-click.
            if (mods.isAltDown())
                mouse->click (centreOf (box), mods);
            else
                mouse->doubleClick (centreOf (box));
            pumpMessages();
            typeInto (text, closeKey);
        };
    };

    // Compares the layer, the texts and the limits of both boxes after each step. The 3 puts C3 at
    // note 60, so 59 reads B2, 85 is typed as Db5 and 0 is C-2.
    auto expectKeys = [&] (int low, int high)
    {
        EXPECT_EQ (layer->getMidiSettings().lokey, low);
        EXPECT_EQ (layer->getMidiSettings().hikey, high);
        EXPECT_EQ (row().lowKeyBox.getButtonText(), NoteBox::getNoteName (low, 3));
        EXPECT_EQ (row().highKeyBox.getButtonText(), NoteBox::getNoteName (high, 3));
        // Each box is bounded by the other's value. C8 typed into the low box is note 120, so with
        // the high key at 100 it ends at 100 and the range shrinks to a single key.
        EXPECT_EQ (row().highKeyBox.getMinimum(), low);
        EXPECT_EQ (row().lowKeyBox.getMaximum(), high);
        EXPECT_EQ (findOpenEditor<PopupValueEditor>(), nullptr) << "the editor stayed open";
    };

    run ({
        {"B2 typed into the low key",
         typeNote (row().lowKeyBox, {}, "B2"),
         [&]
         { expectKeys (59, 127); }},
        {"a flat name into the high key",
         typeNote (row().highKeyBox, {}, "Db5"),
         [&]
         { expectKeys (59, 85); }},
        {"a number through the Alt click",
         typeNote (row().highKeyBox, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), "100"),
         [&]
         { expectKeys (59, 100); }},
        {"a low key above the high key stops there",
         typeNote (row().lowKeyBox, {}, "C8"),
         [&]
         { expectKeys (100, 100); }},
        {"Escape leaves the key",
         typeNote (row().lowKeyBox, {}, "C-2", juce::KeyPress (juce::KeyPress::escapeKey)),
         [&]
         {
             // expectKeys wants no value editor left open, so a box that Escape may have left
             // standing is closed before it is called.
             closeAllCallOutBoxes();
             expectKeys (100, 100);
         }},
        {"C-2 typed",
         typeNote (row().lowKeyBox, {}, "C-2"),
         [&]
         { expectKeys (0, 100); }},
        {"a right click learns the next note played",
         [&]
         {
             // The right click changes no key yet. It puts the box into its waiting state, shown
             // by the question mark, until a note arrives.
             mouse->click (centreOf (row().lowKeyBox), juce::ModifierKeys::rightButtonModifier);
             EXPECT_EQ (row().lowKeyBox.getButtonText(), "?");
             // A note played reaches the editor as an event that carries its number. Nothing
             // renders in this test, so the event is sent by hand; 62 becomes the low key.
             processor->getBroadcasters().events.sendEvent (62);
         },
         [&]
         { expectKeys (62, 100); }},
        {"dragged up 9 pixels: three semitones",
         [&]
         { dragUp (*mouse, centreOf (row().lowKeyBox), 9); },
         [&]
         { expectKeys (65, 100); }},
        {"the wheel: a semitone, an octave with Alt",
         [&]
         {
             // From 100 one notch down gives 99, and the notch with Alt takes off another twelve,
             // which leaves 87.
             mouse->wheel (centreOf (row().highKeyBox), -1.0f);
             mouse->wheel (centreOf (row().highKeyBox), -1.0f, juce::ModifierKeys::altModifier);
         },
         [&]
         { expectKeys (65, 87); }},
    });

    auto saved = savedLayer (0);
    // The last step left 65 and 87, so these values show that the patch takes the final range and
    // none of the earlier ones.
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("lokey"), 65);
    EXPECT_EQ (saved->getIntAttribute ("hikey"), 87);
}

TEST_F (LayerStripTest, TheMidiRowsGridAndAMidiStripsSourceMenu)
{
    // The MIDI layer is needed twice: its own strip is looked at below, and its presence is what
    // makes the missing entry in that strip's source menu mean something.
    processor->getLayerCommands().addMidiLayer();
    processor->getPatchState().setMidiLanesShown (true);
    openEditor();

    // A 112-px row: columns of 26, 26, 26 and 28 px.
    auto& row = *strip (instrument (0)).midiInput;
    // The columns are expected for this width alone: 26, 26, 26 and 28 pixels with gaps of 2
    // between them make 112, so they start at 0, 28, 56 and 84.
    ASSERT_EQ (row.getWidth(), 112);
    const auto columns = {row.sourceButton.getX(), row.channelButton.getX(), row.highKeyBox.getX(), row.highVelocityBox.getX()};
    EXPECT_EQ (std::vector<int> (columns), (std::vector<int>{0, 28, 56, 84}));
    EXPECT_EQ (row.highVelocityBox.getWidth(), 28);
    EXPECT_EQ (row.lowKeyBox.getBottom(), row.getHeight());

    // The control row of a 66-px instrument strip, from the left.
    auto& s = strip (instrument (0));
    // The height decides which controls a strip shows and where they stand. The MIDI row runs from
    // 30 to 142, the curve button from 146 to 176, the MIDI effects from 182 to 208 and the
    // instrument slot from 214 to 350.
    ASSERT_EQ (s.getHeight(), 66);
    EXPECT_EQ (s.midiInput->getBounds(), juce::Rectangle<int> (30, 28, 112, 30));
    EXPECT_EQ (s.curveButton->getBounds(), juce::Rectangle<int> (146, 28, 30, 30));
    EXPECT_EQ (s.midiEffectsBox->getBounds(), juce::Rectangle<int> (182, 30, 26, 26));
    EXPECT_EQ (s.instrumentSlot.getBounds(), juce::Rectangle<int> (214, 30, 136, 26));
    // The audio box starts 10 pixels after the slot and has no fixed width: it takes what is left
    // up to 10 pixels before the mute button, so only its corner and its right edge are compared.
    EXPECT_EQ (s.audioEffectsBox->getBounds().getTopLeft(), juce::Point<int> (360, 30));
    EXPECT_EQ (s.audioEffectsBox->getRight(), s.muteButton.getX() - 10);

    // A MIDI strip's source menu offers no MIDI layers.
    ui.menuAnswers = {0};
    // The menu is dismissed with 0, since it is only read. On an instrument's strip the MIDI layer
    // would follow as a further item.
    click (strip (processor->getLayers().getMidiLayers()[0]).midiInput->sourceButton);
    ASSERT_FALSE (ui.menus.empty());
    EXPECT_EQ (ui.menus.back()->getNumItems(), 4); // the header and three sources
}

//==============================================================================
TEST_F (LayerStripTest, InsertSlotsAreAddedBypassedMovedAndRemoved)
{
    // The box lambdas fetch the strip at each call because adding, moving or removing an insert
    // may rebuild it.
    auto& e = openEditor();
    auto* layer = instrument (0);
    auto audioBox = [&]() -> InsertEffectsBox&
    { return *strip (layer).audioEffectsBox; };
    auto midiBox = [&]() -> InsertEffectsBox&
    { return *strip (layer).midiEffectsBox; };

    run ({
        {"Sample Delay from the audio box's menu",
         choose (menuIdOf ("Sample Delay"), [&]() -> juce::Component&
                 { return audioBox().addButton; }),
         [&]
         {
             // The names come from the engine's chain, and the slots are compared afterwards: the
             // two are separate lists that have to agree after each step.
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("Sample Delay"));
             ASSERT_EQ (audioBox().getNumSlots(), 1);
             EXPECT_EQ (audioBox().getSlot (0)->getSlotName(), "Sample Delay");
             // A plug-in chosen from the plus button's menu gets its window at once. A later step
             // has to close it before it can test the double-click.
             EXPECT_NE (e.getPluginWindow (layer->getInsertPlugin (false, 0)), nullptr);
         }},
        {"PassThru by quick load (a right-click on the box)",
         choose (
             menuIdOf ("PassThru"), [&]() -> juce::Component&
             { return audioBox().addButton; },
             juce::ModifierKeys::rightButtonModifier),
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("Sample Delay", "PassThru"));
             ASSERT_EQ (audioBox().getNumSlots(), 2);
             EXPECT_TRUE (audioBox().getSlot (1)->getTooltip().endsWith (" (no GUI), Right/Ctrl-click for Quick Load/Swap"));
         }},
        {"bypass the first slot",
         [&]
         { click (audioBox().getSlot (0)->bypassButton); },
         [&]
         {
             // The first half asks the engine and the second the slot, because the slot keeps a
             // bypass state of its own for drawing.
             EXPECT_TRUE (layer->isInsertBypassed (false, 0));
             EXPECT_TRUE (audioBox().getSlot (0)->isBypassed());
         }},
        {"drag the first slot onto the right half of the second",
         [&]
         {
             auto& from = *audioBox().getSlot (0);
             auto& to = *audioBox().getSlot (1);
             // A press 3 pixels below the top edge, in the middle of the slot, lands on the slot
             // itself and not on an icon, which would take the press as a click.
             const auto start = pointIn (from, from.getWidth() / 2, 3);
             // Three quarters of the width lies in the right half of the slot, which means behind
             // it. The left half would put the dragged slot in front, where it already is.
             const auto end = pointIn (to, to.getWidth() * 3 / 4, 3);
             mouse->press (start);
             // The first short move turns the press into a drag. The end position is sent twice,
             // so a move also arrives when the target already has the pointer over it.
             mouse->drag (start + juce::Point<int> (10, 0));
             mouse->drag (end);
             mouse->drag (end);
             mouse->release (end);
         },
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("PassThru", "Sample Delay"));
             // The bypass belongs to the insert and not to the place in the chain: it was set on
             // slot 0 and has to be found on slot 1 after the move.
             EXPECT_TRUE (layer->isInsertBypassed (false, 1));
             EXPECT_TRUE (audioBox().getSlot (1)->isBypassed());
         }},
        {"PassThru into the MIDI box widens it",
         choose (menuIdOf ("PassThru"), [&]() -> juce::Component&
                 { return midiBox().addButton; }),
         [&]
         {
             EXPECT_EQ (insertNames (*layer, true), juce::StringArray ("PassThru"));
             // For a box 26 pixels high this makes 158, where an empty MIDI box is a square of 26.
             EXPECT_EQ (midiBox().getWidth(), 80 + 3 * midiBox().getHeight());
             EXPECT_FALSE (midiBox().getSlot (0)->midiButton.isVisible());
         }},
        {"un-bypass through the slot's operations menu",
         choose (PluginSlotMenu::bypassItem, [&]() -> juce::Component&
                 { return audioBox().getSlot (1)->operationsButton; }),
         [&]
         { EXPECT_FALSE (layer->isInsertBypassed (false, 1)); }},
        {"a bypass made through a parameter path shows after its event",
         [&]
         {
             // Setting the bypass on the layer changes the engine alone. The event sent next is
             // what tells the strip to look again, so without it the slot would keep its old look.
             layer->setInsertBypassed (false, 0, true);
             processor->getBroadcasters().events.sendEvent (EngineEvents::insertBypassChanged);
         },
         [&]
         { EXPECT_TRUE (audioBox().getSlot (0)->isBypassed()); }},
        {"Alt on the operations icon removes the insert",
         [&]
         { click (audioBox().getSlot (0)->operationsButton, juce::ModifierKeys (left | juce::ModifierKeys::altModifier)); },
         [&]
         {
             // Slot 0 held the PassThru after the move, so removing it leaves the Sample Delay,
             // which closes up to slot 0.
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("Sample Delay"));
             EXPECT_EQ (audioBox().getNumSlots(), 1);
         }},
        {"a double-click opens the slot's window",
         [&]
         {
             // The delay's window has been open since it was added. Without closing it the check
             // would pass even if the double-click did nothing.
             e.closeAllPluginWindows();
             mouse->doubleClick (pointIn (*audioBox().getSlot (0), audioBox().getSlot (0)->getWidth() / 2, 3));
         },
         [&]
         { EXPECT_NE (e.getPluginWindow (layer->getInsertPlugin (false, 0)), nullptr); }},
        {"a right-click on the slot swaps its plug-in",
         [&]
         {
             ui.menuAnswers = {menuIdOf ("PassThru")};
             // A swap keeps the place in the chain, so the check expects one name and not two.
             mouse->click (pointIn (*audioBox().getSlot (0), audioBox().getSlot (0)->getWidth() / 2, 3), juce::ModifierKeys::rightButtonModifier);
         },
         [&]
         { EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("PassThru")); }},
    });

    // The chains and their states are what the patch saves.
    click (audioBox().getSlot (0)->bypassButton);
    // Saved after one more bypass click, so the chain is written with a bypassed insert in it.
    auto saved = savedLayer (0);
    ASSERT_NE (saved, nullptr);
    auto* audio = saved->getChildByName ("AudioInserts");
    ASSERT_NE (audio, nullptr);
    // There is one child for each insert. The audio chain is down to the PassThru swapped in last,
    // and the MIDI chain still holds the one added in the middle of the test.
    EXPECT_EQ (audio->getNumChildElements(), 1);
    ASSERT_NE (saved->getChildByName ("MidiInserts"), nullptr);
    EXPECT_EQ (saved->getChildByName ("MidiInserts")->getNumChildElements(), 1);
}

// A plug-in that puts out NaN: the strip of its layer names it while the
// layer silences it, every other strip stays quiet, and the warning goes when
// the output is finite again; later episodes (an infinity, then a burst far
// beyond any music's level) show it again.
TEST_F (LayerStripTest, TheStripNamesThePlugInItsLayerSilencesWhileItDoes)
{
    using namespace ProcessorTestSupport;
    // The probe instrument is put into a layer of its own and is made directly, as it is no known
    // plug-in that a menu could offer.
    auto* layer = processor->getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ProbePlugin> (true, 0.25f), 1.0f, 0.5f);
    auto poison = std::make_unique<LayerTestPlugins::PoisonEffect> ("Bad Insert");
    // Taken before the move, since the pointer is empty afterwards. The layer owns the effect from
    // then on, and the reference stays good as long as the insert does.
    auto& bad = *poison;
    layer->addAudioInsert (std::move (poison), nullptr, true);
    // The layer is complete, with its insert, before it is activated and prepared, so the first
    // rendered block already runs through the whole chain.
    processor->getLayers().activate (*layer);
    prepare (*processor, 48000.0, 480);
    openEditor();

    // No layer is added, moved or deleted after this point, so both strips may be held by
    // reference.
    auto& poisoned = strip (layer);
    auto& master = strip (processor->getLayers().getMasterLayer());

    // Rendering as a host would while the message loop runs, until what the
    // strip shows matches.
    const auto renderUntil = [&] (std::function<bool()> shown)
    {
        // Each poll renders one block of 480 samples, 10 ms at 48000 Hz. The warning needs both
        // sides: rendering finds the bad output, and the message loop brings it to the strip.
        return runMessageLoopUntil ([&]
                                    {
                                        render (*processor, 480, 480);
                                        return shown(); },
                                    5000);
    };

    // The last value is finite, but it lies 120 dB above full scale, so a check for NaN and
    // infinity alone would let it through.
    const float poisons[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e6f};

    for (int episode = 0; episode < 3; ++episode)
    {
        SCOPED_TRACE ("episode " + std::to_string (episode));
        // Ten blocks of ordinary sound, 100 ms, come first. They show that the warning is absent
        // without a cause and does not linger from the episode before.
        render (*processor, 4800, 480);
        pumpMessages();
        EXPECT_FALSE (poisoned.silencedWarning.isVisible());

        // The value is atomic because the effect reads it while rendering; storing 0 further down
        // ends the episode.
        bad.poison.store (poisons[episode]);
        ASSERT_TRUE (renderUntil ([&]
                                  { return poisoned.silencedWarning.isShowing() && poisoned.silencedWarning.getText().contains ("\"Bad Insert\""); }))
            << poisoned.silencedWarning.getText();
        EXPECT_TRUE (poisoned.silencedWarning.getTooltip().contains ("Bad Insert"));
        // The label's bounds are in the strip's coordinates and the strip's own are in its
        // parent's, so the latter are moved to the origin before the two are compared.
        EXPECT_TRUE (poisoned.getBounds().withZeroOrigin().contains (poisoned.silencedWarning.getBounds()));
        // The bad signal is stopped in its own layer, so the master, which receives that layer's
        // output, has nothing to warn of.
        EXPECT_FALSE (master.silencedWarning.isVisible());

        bad.poison.store (0.0f);
        EXPECT_TRUE (renderUntil ([&]
                                  { return ! poisoned.silencedWarning.isVisible(); }));
        // The hidden label could also mean a strip that stopped listening, so the engine's own
        // flag is asked too.
        EXPECT_FALSE (layer->isOutputSilenced());
    }
}

// A silent layer's meter rests: meter messages draw nothing for it, at any
// level, pan, mute or solo; a note brings its meter back at the next
// message, and once the sound has died away below the meter it rests again.
TEST_F (LayerStripTest, ASilentLayersMeterRestsUntilSoundComes)
{
    using namespace ProcessorTestSupport;
    auto* layer = processor->getLayers().getInstrumentLayers()[0];
    // The second layer is there to be soloed, which silences the first one without touching its
    // own settings.
    auto* other = processor->getLayerCommands().addInstrumentLayer();
    ASSERT_NE (other, nullptr);
    prepare (*processor, 48000.0, 480);
    openEditor();
    // Level, pan, mute and solo do not change the set of layers, so this strip can be held for the
    // whole test.
    auto& shown = strip (layer);
    auto& meters = processor->getBroadcasters().meters;

    // Blocks as a host renders them, each followed by the meter message.
    const auto renderBlocks = [&] (int blocks, const juce::MidiBuffer& midi)
    {
        // The MIDI goes into the first block alone, or a note would be started again in each. The
        // meter message is sent synchronously, so the strip has answered it by the time the loop
        // goes on.
        for (int i = 0; i < blocks; ++i)
        {
            render (*processor, 480, 480, i == 0 ? midi : juce::MidiBuffer());
            pumpMessages();
            meters.sendSynchronousChangeMessage();
        }
    };

    // Once the window shows, the strip follows the meter messages.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          // The condition does the rendering itself: each poll
                                          // delivers one block and one meter message, without
                                          // which the strip would have nothing to settle on.
                                          renderBlocks (1, {});
                                          return shown.isMeterResting(); },
                                      5000));
    EXPECT_EQ (shown.meter.getLevel (0), 0.0f);

    struct Setting
    {
        const char* what;
        std::function<void()> apply;
    };
    // The settings add up. Mute and solo are taken back again, but the full level and the pan to
    // the right stay, so the note played afterwards is audible and shows on the second channel.
    const Setting settings[] = {
        {"loudest level", [&]
         { layer->mixLevel.setValue (1.0f, true); }},
        {"hard left", [&]
         { layer->panPos.setValue (0.0f, true); }},
        {"hard right", [&]
         { layer->panPos.setValue (1.0f, true); }},
        {"muted", [&]
         { processor->getLayerCommands().setInstrumentLayerMute (0, true); }},
        {"another soloed", [&]
         { processor->getLayerCommands().setInstrumentLayerMute (0, false);
                                  processor->getLayerCommands().setInstrumentLayerSolo (1, true); }},
        {"none soloed", [&]
         { processor->getLayerCommands().setInstrumentLayerSolo (1, false); }},
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.what);
        setting.apply();
        pumpMessages();
        // Counting starts after the setting was applied and its messages were handled, so a
        // repaint caused by the setting itself is not held against the meter.
        RepaintCounter repaints (shown.meter);
        renderBlocks (10, {});
        // Ten meter messages went by, so zero means that none of them drew, not just that the
        // drawing was rare.
        EXPECT_EQ (repaints.getCount(), 0);
        EXPECT_TRUE (shown.isMeterResting());
        EXPECT_EQ (shown.meter.getLevel (0), 0.0f);
    }

    // The default Sine Wave Synth plays middle C.
    juce::MidiBuffer note;
    // The note starts at sample 0 of the block, which leaves the whole of it for the meter to see.
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    {
        RepaintCounter repaints (shown.meter);
        // A single block has to be enough: the meter may rest, but it must not miss the message
        // that follows the first sound.
        renderBlocks (1, note);
        EXPECT_FALSE (shown.isMeterResting());
        // Panned hard right by the last setting: the lower bar.
        EXPECT_GT (shown.meter.getLevel (1), 0.0f);
        EXPECT_GT (repaints.getCount(), 0);
    }

    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    // The release is rendered on its own, with one block, before the wait for silence begins.
    renderBlocks (1, release);

    // The meter's peaks fall by a twentieth each block.
    for (int block = 0; block < 2000 && ! shown.isMeterResting(); ++block)
        renderBlocks (1, {});

    // Falling by a twentieth, a peak of 1.0 is below 0.001 after 135 blocks. The limit of 2000
    // blocks just turns a meter that does not come to rest into a failure here.
    EXPECT_TRUE (shown.isMeterResting());
    EXPECT_EQ (shown.meter.getLevel (0), 0.0f);
    EXPECT_EQ (shown.meter.getLevel (1), 0.0f);
}

// Covers the button that decides whether an audio insert hears MIDI, on an aux layer whose insert
// takes it.
TEST_F (LayerStripTest, AnInsertThatTakesMidiShowsItsMidiButton)
{
    processor->getLayerCommands().addAuxLayer();
    // Index 0 is taken by a layer that was there before, so the new aux layer is at 1.
    auto* aux = processor->getLayers().getAudioFxLayers()[1];
    // A synth serves as the insert because it takes MIDI, which is what makes the slot show the
    // button.
    const auto synth = *processor->getLayerPlugins().getPluginManager().getTypeChosenByMenu (menuIdOf ("Sine Wave Synth"));
    aux->addInsert (false, processor->getLayerPlugins().loadPlugin (synth, 2, 2, nullptr), &synth, false);
    openEditor();
    auto& box = *strip (aux).audioEffectsBox;
    ASSERT_EQ (box.getNumSlots(), 1);
    auto& slot = *box.getSlot (0);
    ASSERT_TRUE (slot.midiButton.isVisible());

    // "M" is on exactly while MIDI is kept from the insert.
    const auto allowed = aux->getInsertAllowMidiIn (0);
    EXPECT_EQ (slot.midiButton.getToggleState(), ! allowed);

    // Two clicks, first away from the starting state and then back to it, so both directions are
    // checked whatever the start was.
    for (auto expected : {! allowed, allowed})
    {
        // The slot is fetched from the box again for each click instead of through the reference
        // taken above.
        click (box.getSlot (0)->midiButton);
        EXPECT_EQ (aux->getInsertAllowMidiIn (0), expected);
        EXPECT_EQ (box.getSlot (0)->midiButton.getToggleState(), ! expected);
    }
}

// Over every kind, mode, send count, MIDI insert count and latch, at the
// widths an editor gives its strips: the controls of the row below the title
// lie inside the strip below the title row, none over another, and the mode
// places exactly the controls it shows.
TEST (LayerStripLayoutTest, TheControlsBelowTheTitleRowNeitherLeaveTheStripNorOverlap)
{
    using L = LayerStripLayout;
    // Counts the combinations that ran; the total at the end shows that no loop was skipped or cut
    // short.
    int checked = 0;

    // The heights sit on both sides of the two limits, 37 and 38, 43 and 44, and begin at 20,
    // where the title row fills the strip. The widths go from 900 to 2000 in steps of 110, which
    // makes eleven.
    for (int kind = LayerComponent::midiKind; kind <= LayerComponent::masterKind; ++kind)
        for (int height : {20, 37, 38, 43, 44, 50, 66, 90, 120})
            for (int width = 900; width <= 2000; width += 110)
                for (int sends = 0; sends <= 5; ++sends)
                    for (int inserts = 0; inserts <= 4; ++inserts)
                        for (bool latch : {false, true})
                        {
                            L::Strip strip;
                            strip.width = width;
                            strip.height = height;
                            strip.kind = kind;
                            // Sends exist on instrument strips alone. For the other kinds the loop
                            // repeats the same strip with 0 sends, which keeps the number of
                            // combinations a plain product.
                            strip.sendCount = kind == LayerComponent::instrumentKind ? sends : 0;
                            strip.numMidiInserts = inserts;
                            // A latch needs a MIDI input, so it is asked for on MIDI and
                            // instrument strips and left out elsewhere.
                            strip.latchShown = latch && (kind == LayerComponent::midiKind || kind == LayerComponent::instrumentKind);
                            // Both limits are given to the layout here, so the modes expected
                            // below follow from these two numbers and not from a setting.
                            strip.compactHeight = 38;
                            strip.mediumHeight = 44;
                            const auto layout = L::of (strip);
                            // With thousands of combinations the trace is what tells which one
                            // failed.
                            SCOPED_TRACE (juce::String::formatted ("kind %d, %d x %d, %d sends, %d MIDI inserts, latch %d", kind, width, height, sends, inserts, (int) latch).toStdString());

                            // A limit belongs to the mode above it: 37 is compact, 38 and 43 are
                            // medium, and 44 is already full. An ASSERT is used because the
                            // expectations after it depend on the mode.
                            ASSERT_EQ (layout.mode, height < 38 ? L::compact : (height < 44 ? L::medium : L::full));
                            const auto hasMidi = kind == LayerComponent::midiKind || kind == LayerComponent::instrumentKind;
                            // A compact strip has no row below its title, so row is a condition
                            // for the controls that stand there.
                            const auto row = layout.mode != L::compact;
                            EXPECT_EQ (layout.midiInput.has_value(), row && hasMidi);
                            EXPECT_EQ (layout.instrumentSlot.has_value(), row && kind == LayerComponent::instrumentKind);
                            EXPECT_EQ (layout.audioEffects.has_value(), row && kind != LayerComponent::midiKind);
                            // The level slider and the pan knob ask for the full height. The
                            // master has a level but no pan, and a MIDI strip has neither.
                            EXPECT_EQ (layout.levelSlider.has_value(), layout.mode == L::full && kind != LayerComponent::midiKind);
                            EXPECT_EQ (layout.panKnob.has_value(), layout.mode == L::full && (kind == LayerComponent::instrumentKind || kind == LayerComponent::auxKind));
                            EXPECT_EQ (layout.latchButton.has_value(), row && strip.latchShown);

                            // Gathers the places that were given out, so a control the mode leaves
                            // out is not taken for an empty rectangle somewhere.
                            std::vector<juce::Rectangle<int>> placed;
                            for (const auto* place : {&layout.meter, &layout.levelSlider, &layout.panKnob, &layout.muteButton, &layout.soloButton, &layout.bypassButton, &layout.latchButton, &layout.midiLamp, &layout.midiInput, &layout.curveButton, &layout.midiEffects, &layout.instrumentSlot, &layout.audioEffects})
                                if (place->has_value())
                                    placed.push_back (**place);
                            for (const auto& place : layout.sendKnobs)
                                if (place.has_value())
                                    placed.push_back (*place);
                            // Knobs are counted over the whole array: a place filled beyond the
                            // strip's sends would make the count too high.
                            EXPECT_EQ ((int) std::count_if (layout.sendKnobs.begin(), layout.sendKnobs.end(), [] (const L::Place& p)
                                                            { return p.has_value(); }),
                                       layout.mode == L::full ? strip.sendCount : 0);

                            // The MIDI lamp stands on the latch button, which on a low
                            // strip lifts it into the title row's left margin.
                            const juce::Rectangle<int> below (0, juce::jmin (height, 20), width, height - juce::jmin (height, 20));
                            // With the latch shown the lamp may stand anywhere in the strip as
                            // long as its right edge stays within 32. Without the latch it falls
                            // under the same rule as the others. A rectangle without area takes up
                            // no room and passes.
                            const auto inside = [&] (const juce::Rectangle<int>& r)
                            { return r.isEmpty() || (layout.midiLamp == r && strip.latchShown ? juce::Rectangle<int> (width, height).contains (r) && r.getRight() <= 32 : below.contains (r)); };
                            for (size_t i = 0; i < placed.size(); ++i)
                            {
                                EXPECT_TRUE (inside (placed[i])) << placed[i].toString();
                                // Each pair is compared once, since j starts behind i. Two
                                // rectangles that merely share an edge do not intersect, so
                                // controls may touch.
                                for (size_t j = i + 1; j < placed.size(); ++j)
                                    EXPECT_FALSE (placed[i].intersects (placed[j])) << placed[i].toString() << " and " << placed[j].toString();
                            }
                            ++checked;
                        }

    // Four kinds, nine heights, eleven widths, six send counts, five insert counts and two latch
    // states make 23760.
    EXPECT_EQ (checked, 4 * 9 * 11 * 6 * 5 * 2);
}

TEST_F (LayerStripTest, TheInsertBoxesGeometry)
{
    // An aux layer is used for its audio box, which can be filled with three inserts of the same
    // kind before the window opens.
    processor->getLayerCommands().addAuxLayer();
    auto* aux = processor->getLayers().getAudioFxLayers()[1];
    const auto delay = *processor->getLayerPlugins().getPluginManager().getTypeChosenByMenu (menuIdOf ("Sample Delay"));

    for (int i = 0; i < 3; ++i)
        aux->addInsert (false, processor->getLayerPlugins().loadPlugin (delay, 2, 2, nullptr), &delay, false);

    openEditor();
    auto& box = *strip (aux).audioEffectsBox;
    // The box is given a round size by hand, so the numbers below do not depend on the width the
    // strip leaves it.
    box.setSize (300, 26);
    ASSERT_EQ (box.getNumSlots(), 3);

    // The "+" takes the right-most 26-px square; three slots share 274 px.
    EXPECT_EQ (box.addButton.getBounds(), juce::Rectangle<int> (277, 3, 20, 20));
    // Two slots of 93 with a gap of 3 after each reach 192, and the third takes the remaining 82
    // up to 274, where the square of the plus button begins.
    const juce::Rectangle<int> expected[] = {{0, 0, 93, 26}, {96, 0, 93, 26}, {192, 0, 82, 26}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (box.getSlot (i)->getBounds(), expected[i]) << i;

    // A bypassed slot draws its name at 5/7 of its colour.
    auto& slot = *box.getSlot (0);
    // Read before the bypass, as it is the base of the comparison. The division is by whole
    // numbers, so a part of 255 becomes 182.
    const auto colour = slot.getNameColour();
    slot.setBypassed (true);
    EXPECT_EQ (slot.getNameColour(), juce::Colour ((juce::uint8) (colour.getRed() * 5 / 7), (juce::uint8) (colour.getGreen() * 5 / 7), (juce::uint8) (colour.getBlue() * 5 / 7)));
    // In a slot 93 wide and 26 high the icon of 18 keeps 4 pixels to the right edge and 4 above
    // and below.
    EXPECT_EQ (slot.operationsButton.getBounds(), juce::Rectangle<int> (71, 4, 18, 18));

    // The "+" and a slot's operations icon beside it are told apart at a
    // glance: the operations icon is ringed, the "+" is a bare cross, with
    // nothing on the diagonals away from its centre.
    slot.setBypassed (false);
    // The check draws the icon by itself, without the button's background, so any ink counted
    // belongs to its shape.
    auto inkOnDiagonals = [] (juce::DrawableButton& button)
    {
        // The icon alone, drawn into a clear 20-pixel square.
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (image);
            button.getNormalImage()->drawWithin (g, {0.0f, 0.0f, 20.0f, 20.0f}, juce::RectanglePlacement::centred, 1.0f);
        }
        auto ink = 0;
        // The centre lies between pixels 9 and 10, so the four points mirror one another: for d =
        // 3 they are 13,13 and 6,13 and 13,6 and 6,6. Starting at 3 skips the middle, where the
        // arms of a cross would cover the diagonals too. The alpha limit of 64 ignores faint
        // edges.
        for (int d = 3; d <= 8; ++d)
            for (auto [x, y] : {std::pair{10 + d, 10 + d}, {9 - d, 10 + d}, {10 + d, 9 - d}, {9 - d, 9 - d}})
                ink += image.getPixelAt (x, y).getAlpha() > 64 ? 1 : 0;
        return ink;
    };
    // A cross keeps to the two axes, so it leaves all 24 points clear, while a ring has to cross
    // the diagonals somewhere.
    EXPECT_EQ (inkOnDiagonals (box.addButton), 0);
    EXPECT_GT (inkOnDiagonals (slot.operationsButton), 0);

    // An empty box shows its "+" and says how to add.
    auto& empty = *strip (instrument (0)).midiEffectsBox;
    // The MIDI box of the untouched instrument serves as the empty one, as nothing was added to
    // it.
    EXPECT_EQ (empty.getNumSlots(), 0);
    EXPECT_TRUE (empty.addButton.isVisible());
    EXPECT_EQ (empty.getTooltip(), "Right/Ctrl-Click for Quick Load/Search, or click \"+\" icon for Load Menu");
}

//==============================================================================
TEST_F (LayerStripTest, TheInstrumentSlotOpensSwapsAndOffersItsMenu)
{
    // Unlike an insert, the instrument slot cannot be emptied, and several steps below follow from
    // that.
    auto& e = openEditor();
    auto* layer = instrument (0);
    auto slot = [&]() -> InstrumentComponent&
    { return strip (instrument (0)).instrumentSlot; };

    EXPECT_EQ (slot().getSlotName(), "Sine Wave Synth");
    // No GUI means that the synth brings no editor. The first step still expects a window for it.
    EXPECT_EQ (slot().getTooltip(), "Sine Wave Synth (no GUI), Right/Ctrl-click for Quick Load/Swap");

    run ({
        {"a double-click asks for the instrument's window",
         [&]
         { mouse->doubleClick (centreOf (slot())); },
         [&]
         { EXPECT_NE (e.getPluginWindow (layer->getMainPlugin()), nullptr); }},
        {"a plain click on the icon opens the operations menu",
         choose (0, [&]() -> juce::Component&
                 { return slot().operationsButton; }),
         [&]
         {
             // The last menu is read right after this, which needs at least one to have been
             // recorded.
             ASSERT_FALSE (ui.menus.empty());
             juce::StringArray items;
             // The second argument makes the iterator enter submenus, so an item counts wherever
             // in the menu it sits.
             for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back(), true); it.next();)
                 items.add (it.getItem().text);
             EXPECT_TRUE (items.contains ("Quick Swap/Search [Right/Ctrl click]"));
             EXPECT_TRUE (items.contains ("Open plug-in GUI"));
             // A layer keeps an instrument, so removal is not offered here, in contrast to the
             // insert slots.
             EXPECT_FALSE (items.contains ("Remove plug-in"));
         }},
        {"Alt on the instrument's icon does nothing",
         [&]
         {
             // The menus of earlier steps are dropped first, so an empty list afterwards proves
             // that this click opened none.
             ui.menus.clear();
             click (slot().operationsButton, juce::ModifierKeys (left | juce::ModifierKeys::altModifier));
         },
         [&]
         {
             EXPECT_TRUE (ui.menus.empty());
             // On an insert the same click removes the plug-in, so the name is compared to show
             // that the instrument is still there.
             EXPECT_EQ (instrument (0)->getMainPlugin()->getName(), "Sine Wave Synth");
         }},
        {"a right-click on the slot swaps the instrument",
         [&]
         {
             ui.menuAnswers = {menuIdOf ("Audio File Player")};
             // The point near the slot's left end is clear of the operations icon, so the slot
             // itself gets the click.
             mouse->click (pointIn (slot(), 20, 5), juce::ModifierKeys::rightButtonModifier);
         },
         [&]
         {
             // The layer is fetched again after the swap, and the slot's text and tooltip are
             // compared with it, as both have to follow the new instrument.
             EXPECT_EQ (instrument (0)->getMainPlugin()->getName(), "Audio File Player");
             EXPECT_EQ (slot().getSlotName(), "Audio File Player");
             EXPECT_TRUE (slot().getTooltip().endsWith (": Dbl-click to open, Right/Ctrl-click for Quick Load/Swap"));
         }},
        {"a swap from the operations menu",
         choose (menuIdOf ("Sine Wave Synth"), [&]() -> juce::Component&
                 { return slot().operationsButton; }),
         [&]
         { EXPECT_EQ (instrument (0)->getMainPlugin()->getName(), "Sine Wave Synth"); }},
    });

    auto saved = savedLayer (0);
    ASSERT_NE (saved, nullptr);
    // The patch is searched as text because the plug-in's name is all that matters here, wherever
    // the element keeps it.
    EXPECT_TRUE (saved->toString().contains ("Sine Wave Synth"));
}

//==============================================================================
TEST_F (LayerStripTest, PresetReplaceKeepsTheZoneWhilePasteTakesTheElements)
{
    // Layer 1 is the one replaced, and layer 0 supplies the element, so the two start out with
    // different zones.
    processor->getLayerCommands().addInstrumentLayer();
    auto* target = instrument (1);
    target->setKeyRange (10, 20);
    target->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                { ms.midiChannel = 5; });

    // An element with its own zone, channel and title.
    auto element = instrument (0)->createXml();
    // The edges and the fade keys are changed together, so the element describes one range of 48
    // to 72. Channel 2 and the title differ from the target's as well, which lets each check tell
    // the two sources apart.
    element->setAttribute ("lokey", 48);
    element->setAttribute ("hikey", 72);
    element->setAttribute ("loFadeKey", 48);
    element->setAttribute ("hiFadeKey", 72);
    element->setAttribute ("midiChannel", 2);
    element->setAttribute ("layerTitle", "Wide Pad");
    // The preset lies in the folder for instrument layers and is the one this test writes there,
    // so it is the first preset item of the menu.
    const auto presetFile = settings->getLayerPresetsFolder().getChildFile ("Instrument Layers/Wide Pad.xml");
    presetFile.getParentDirectory().createDirectory();
    presetFile.replaceWithText (element->toString());

    openEditor();

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        int item;
        int lokey, hikey, channel;
    };

    // The same element goes in by two doors. From a preset the layer keeps its own place on the
    // keyboard, 10 to 20 on channel 5; from the clipboard it takes the element's 48 to 72 on
    // channel 2. The title comes from the element both times.
    const Case cases[] = {
        {"Replace from layer preset", [] {}, LayerMenu::firstPresetItem, 10, 20, 5},
        {"PASTE-Replace layer", [&]
         { ui.clipboard = element->toString(); },
         LayerMenu::pasteLayerItem,
         48,
         72,
         2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The clipboard is filled before the click, since the menu item reads it when it is
        // chosen.
        c.prepare();
        ui.menuAnswers = {c.item};
        click (strip (instrument (1)).layerMenuButton);
        pumpMessages();

        // Still two layers: the element takes the place of a layer and is not added beside it.
        ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);
        // Fetched again because the replacement may be a new object, which is also why target is
        // not used after the first case.
        auto* replaced = instrument (1);
        EXPECT_EQ (replaced->title, "Wide Pad");
        EXPECT_EQ (replaced->getMidiSettings().lokey, c.lokey);
        EXPECT_EQ (replaced->getMidiSettings().hikey, c.hikey);
        EXPECT_EQ (replaced->getMidiSettings().midiChannel, c.channel);
        // The strip's own copy of the low key is compared too, as it draws from that and not from
        // the layer.
        EXPECT_EQ (strip (replaced).midiInput->lowKey, c.lokey);

        // Back to the old settings for the next case.
        replaced->setKeyRange (10, 20);
        // Paste has changed zone and channel, and both cases set the title, so each starts from
        // the same layer and cannot pass on what the one before left.
        replaced->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                      { ms.midiChannel = 5; });
        replaced->setTitle ({});
    }

    // A refused paste and an empty clipboard change nothing and say why.
    struct Refusal
    {
        juce::String clipboard;
        const char* title;
    };

    // The first clipboard is empty. The second holds a well-formed element, but one of the master
    // layer, which cannot stand in for an instrument, so it is refused at a later stage and under
    // another title.
    for (const auto& r : {Refusal{{}, "Copy before paste"},
                          Refusal{processor->getLayers().getMasterLayer()->createXml()->toString(), "Errors creating layer"}})
    {
        ui.clipboard = r.clipboard;
        ui.menuAnswers = {LayerMenu::pasteLayerItem};
        auto* before = instrument (1);
        click (strip (before).layerMenuButton);
        pumpMessages();
        EXPECT_EQ (ui.shown.back().title, r.title);
        // The same pointer as before the click shows that the layer was left in place and not
        // rebuilt from the bad input.
        EXPECT_EQ (instrument (1), before);
    }
}

TEST_F (LayerStripTest, DuplicatesFollowTheChannelPlan)
{
    openEditor();

    struct Case
    {
        int channel;
        int item;
        std::vector<int> copyChannels;
        const char* text;
    };

    // Channels count up to 16 and stop there: from 14 the item for fifteen copies makes two, on 15
    // and 16. Channel 0 is not counted on, so its three copies stay at 0, and a plain duplicate
    // keeps 5.
    const Case cases[] = {
        {14, LayerMenu::duplicate15Item, {15, 16}, "Dup 15x next MIDI ch"},
        {3, LayerMenu::duplicateOnceItem, {4}, "Dup 1x next MIDI ch"},
        {0, LayerMenu::duplicate3Item, {0, 0, 0}, "Duplicate 3x"},
        {5, LayerMenu::duplicateLayerItem, {5}, "Duplicate layer"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        // Takes away the copies of the case before. Deleting index 1 again and again works because
        // the later layers move up.
        while (processor->getLayers().getInstrumentLayers().size() > 1)
            processor->getLayerCommands().deleteInstrumentLayer (1);
        pumpMessages();

        // The conversion channel is set to a value of its own, so a copy that took over just the
        // input channel would be noticed.
        instrument (0)->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                            {
                                                ms.midiChannel = c.channel;
                                                ms.midiConvChannel = 7; });
        ui.menuAnswers = {c.item};
        click (strip (instrument (0)).layerMenuButton);

        // Read from the menu the click has just opened: the text of the duplicate items depends on
        // the layer, so the id alone would not show what the user was offered.
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back(), true); it.next();)
            items.add (it.getItem().text);
        EXPECT_TRUE (items.contains (c.text));

        // The loop below asks for each copy by index, so the number has to be right before it
        // starts.
        ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), (int) c.copyChannels.size() + 1);
        for (int i = 0; i < (int) c.copyChannels.size(); ++i)
        {
            EXPECT_EQ (instrument (i + 1)->getMidiSettings().midiChannel, c.copyChannels[(size_t) i]) << i;
            EXPECT_EQ (instrument (i + 1)->getMidiSettings().midiConvChannel, 7);
        }
        // The stack has one strip for each layer of any kind, so a copy without a strip shows up
        // here.
        EXPECT_EQ (editor->getLayerStack().getStrips().size(), processor->getLayers().getNumLayers());
        // The copying puts up a wait cursor; the next case begins once it has been taken back.
        EXPECT_TRUE (runMessageLoopUntil ([this]
                                          { return ui.waitCursorDepth == 0; },
                                          2000));
    }

    // Other kinds get one plain copy.
    processor->getLayerCommands().addAuxLayer();
    pumpMessages();
    ui.menuAnswers = {LayerMenu::duplicateLayerItem};
    click (strip (processor->getLayers().getAudioFxLayers()[1]).layerMenuButton);
    // One such layer existed before, one was added and one is its copy. The channel plan belongs
    // to layers with a MIDI input, so a single plain item is used here.
    EXPECT_EQ (processor->getLayers().getAudioFxLayers().size(), 3);
}

TEST_F (LayerStripTest, KeyZonesSavingAndTheMidiLayerPresetFolder)
{
    // Two zones with different edges, so that picking the second cannot be confused with the first
    // or with the full range.
    auto zones = juce::parseXML (R"(<KeyZoneDetails><Zone name="Bass" lokey="24" hikey="47" colour="ff0000ff"/><Zone name="Lead" lokey="60" hikey="96" colour="ffff0000"/></KeyZoneDetails>)");
    processor->getPatchState().getKeyZones().loadFromXml (*zones);
    processor->getLayerCommands().addMidiLayer();
    processor->getPatchState().setMidiLanesShown (true);
    // The layer bears the title just while the preset is written and loses it again below, so its
    // return at the end can only come from the preset. The file has another name than the title,
    // which tells the two apart.
    processor->getLayers().getMidiLayers()[0]->setTitle ("Arp");
    const auto midiPreset = settings->getLayerPresetsFolder().getChildFile ("MIDI Layers/Arp Up.xml");
    midiPreset.getParentDirectory().createDirectory();
    midiPreset.replaceWithText (processor->getLayers().getMidiLayers()[0]->createXml()->toString());
    processor->getLayers().getMidiLayers()[0]->setTitle ({});
    openEditor();
    auto* layer = instrument (0);

    // The second zone.
    ui.menuAnswers = {LayerMenu::firstKeyZoneItem + 1};
    click (strip (layer).layerMenuButton);
    EXPECT_EQ (layer->getMidiSettings().lokey, 60);
    EXPECT_EQ (layer->getMidiSettings().hikey, 96);
    // Choosing a zone sets the whole range: the fade key moves with the edge, and the strip's
    // boxes take the new limits.
    EXPECT_EQ (layer->getMidiSettings().loFadeKey, 60);
    EXPECT_EQ (strip (layer).midiInput->highKey, 96);
    EXPECT_EQ (strip (layer).midiInput->lowKeyBox.getMaximum(), 96);

    // "Save layer as preset..." into the kind's folder, titled after the layer.
    layer->setTitle ("Lead Synth");
    // The test answers with the very path it expects to be proposed, built from the kind's folder
    // and the layer's title.
    const auto saveAs = settings->getLayerPresetsFolder().getChildFile ("Instrument Layers/Lead Synth.xml");
    ui.fileAnswers = {saveAs};
    ui.menuAnswers = {LayerMenu::saveLayerItem};
    click (strip (layer).layerMenuButton);
    EXPECT_EQ (ui.shown.back().title, "Save new layer-preset file");
    // The text recorded for a chooser is where it opens, so this checks the proposal and not the
    // answer given.
    EXPECT_EQ (ui.shown.back().text, saveAs.getFullPathName());
    auto saved = juce::parseXML (saveAs);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("lokey"), 60);
    // A preset is plain XML with its declaration, and other code may read it as text, as the
    // preset written by hand above shows.
    EXPECT_TRUE (saveAs.loadFileAsString().startsWith ("<?xml"));

    // A MIDI strip saves into "MIDI Layers" and replaces from its presets.
    auto* midi = processor->getLayers().getMidiLayers()[0];
    // No file is offered this time: what counts is the folder in which the chooser opens for a
    // MIDI layer.
    ui.fileAnswers = {};
    ui.menuAnswers = {LayerMenu::saveLayerItem};
    click (strip (midi).layerMenuButton);
    EXPECT_EQ (juce::File (ui.shown.back().text).getParentDirectory(), settings->getLayerPresetsFolder().getChildFile ("MIDI Layers"));

    ui.menuAnswers = {LayerMenu::firstPresetItem};
    click (strip (midi).layerMenuButton);
    pumpMessages();
    // The layer is asked for again after the replacement, and its title has come back from the
    // preset's element.
    EXPECT_EQ (processor->getLayers().getMidiLayers()[0]->title, "Arp");
}

TEST_F (LayerStripTest, AnInstrumentMovesIntoAnEmbeddedEngineAndBackOut)
{
    // The player takes the place of the default synth, so that the instrument a new embedded
    // engine may start with cannot pass for the one moved into it.
    processor->getLayerPlugins().loadInstrumentIntoLayer (*instrument (0), menuIdOf ("Audio File Player"));
    processor->getLayerCommands().addInstrumentLayer();
    openEditor();

    // An embedded engine is an ordinary instrument as far as the layer is concerned. The cast
    // gives null when another plug-in sits there, and it is repeated at each call since the
    // plug-in changes from case to case.
    auto embedded = [&]
    { return dynamic_cast<PlexaProcessor*> (instrument (0)->getMainPlugin()); };

    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        bool embeddedAfter;
    };

    // The instrument goes in and out twice, the second time out by modifier keys instead of the
    // menu. Each case starts from the state the previous one left, so their order is fixed.
    const Case cases[] = {
        {"MOVE into new embedded Plexa",
         choose (LayerMenu::moveIntoEmbeddedItem, [&]() -> juce::Component&
                 { return strip (instrument (0)).layerMenuButton; }),
         true},
        {"Replace with embedded INST1",
         choose (LayerMenu::replaceWithEmbeddedItem, [&]() -> juce::Component&
                 { return strip (instrument (0)).layerMenuButton; }),
         false},
        {"move in again",
         choose (LayerMenu::moveIntoEmbeddedItem, [&]() -> juce::Component&
                 { return strip (instrument (0)).layerMenuButton; }),
         true},
        {"Ctrl+Alt pulls the embedded layer out",
         [&]
         { click (strip (instrument (0)).layerMenuButton, juce::ModifierKeys (left | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier)); },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.gesture();
        pumpMessages();
        // The move happens inside layer 0, so the number of layers stays at two in both
        // directions.
        ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 2);

        if (c.embeddedAfter)
        {
            ASSERT_NE (embedded(), nullptr);
            // The first layer inside is read on the next line, so an engine without instruments
            // has to end the test here.
            ASSERT_FALSE (embedded()->getLayers().getInstrumentLayers().isEmpty());
            EXPECT_EQ (embedded()->getLayers().getInstrumentLayers()[0]->getMainPlugin()->getName(), "Audio File Player");
        }
        else
        {
            EXPECT_EQ (instrument (0)->getMainPlugin()->getName(), "Audio File Player");
        }

        EXPECT_EQ (editor->getLayerStack().getStrips().size(), processor->getLayers().getNumLayers());
    }

    // Ctrl+Alt on an ordinary instrument deletes like Alt.
    click (strip (instrument (1)).layerMenuButton, juce::ModifierKeys (left | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
    // Layer 1 holds no embedded engine, so there is nothing to pull out and the click removes the
    // layer itself.
    pumpMessages();
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
}

// The windows a strip opened go with its layer: deleting the layer by Alt
// on its menu button closes its insert's and its instrument's windows and
// its velocity curve's pop-up, and leaves another layer's window open.
TEST_F (LayerStripTest, ADeletedLayersWindowsAndCurvePopUpCloseWithIt)
{
    // Two instruments are needed: the first keeps its window, which shows that the clean-up goes
    // by layer and does not simply close everything.
    processor->getLayerCommands().addInstrumentLayer();
    auto& e = openEditor();
    auto* doomed = instrument (1);
    auto* kept = instrument (0);

    // The plug-in windows first (a window may open over the strip), the
    // pop-up last (a click elsewhere dismisses it).
    mouse->doubleClick (centreOf (strip (doomed).instrumentSlot));
    mouse->doubleClick (centreOf (strip (kept).instrumentSlot));
    ui.menuAnswers = {menuIdOf ("Sample Delay")};
    click (strip (doomed).audioEffectsBox->addButton);
    ASSERT_EQ (doomed->getNumInserts (false), 1);
    // Both plug-in pointers are noted while the layer lives. After the deletion the test uses them
    // just as keys when it asks for a window.
    auto* insert = doomed->getInsertPlugin (false, 0);
    click (*strip (doomed).curveButton);
    auto* instrumentOfDoomed = doomed->getMainPlugin();

    // All four have to be open at this point, or their absence later on would prove nothing.
    ASSERT_NE (e.getPluginWindow (insert), nullptr);
    ASSERT_NE (e.getPluginWindow (instrumentOfDoomed), nullptr);
    ASSERT_NE (e.getPluginWindow (kept->getMainPlugin()), nullptr);
    ASSERT_NE (findOpenEditor<PopupCurveEditor>(), nullptr);

    click (strip (doomed).layerMenuButton, juce::ModifierKeys (left | juce::ModifierKeys::altModifier));
    pumpMessages();

    ASSERT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (e.getPluginWindow (insert), nullptr);
    EXPECT_EQ (e.getPluginWindow (instrumentOfDoomed), nullptr);
    // The kept layer's window is the counter-check to the two lookups before it.
    EXPECT_NE (e.getPluginWindow (kept->getMainPlugin()), nullptr);

    // The click dismissed the pop-up; a layer deleted by no click (a
    // command from the engine) takes its strip's pop-up with it.
    processor->getLayerCommands().addInstrumentLayer();
    // The new layer gets its strip from a message, so the loop has to run before the strip is
    // looked up.
    pumpMessages();
    click (*strip (instrument (1)).curveButton);
    ASSERT_NE (findOpenEditor<PopupCurveEditor>(), nullptr);
    // The deletion goes straight to the engine's commands, so no click is there to dismiss the
    // pop-up, and its closing has to come from the strip going away.
    ASSERT_TRUE (processor->getLayerCommands().deleteInstrumentLayer (1));
    pumpMessages();
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
    // Leaves nothing open for the next test, even when the expectation above has failed.
    closeAllCallOutBoxes();
}

TEST_F (LayerStripTest, TheColourMenuRecoloursTheStripAndThePatchKeepsIt)
{
    openEditor();
    auto* layer = instrument (0);
    juce::SharedResourcePointer<GuiTheme> theme;
    // The third entry is used below, so a theme with a shorter palette stops the test here.
    ASSERT_GE (theme->instPalette.size(), 3);
    const auto chosen = theme->instPalette.getReference (2).colour;

    // A right-click shows only the kind's palette, one row per entry.
    ui.menuAnswers = {LayerMenu::firstColourItem + 2};
    // The left click would open the full layer menu. The right click leads straight to the
    // colours, but the item ids are the same in both.
    click (strip (layer).layerMenuButton, juce::ModifierKeys::rightButtonModifier);
    ASSERT_FALSE (ui.menus.empty());
    EXPECT_EQ (ui.menus.back()->getNumItems(), theme->instPalette.size());
    EXPECT_EQ (layer->colour, chosen.getARGB());
    // The strip's body is drawn at two thirds of the chosen colour in whole numbers, so a part of
    // 255 becomes 170.
    const auto darkShade = juce::Colour ((juce::uint8) (chosen.getRed() * 2 / 3), (juce::uint8) (chosen.getGreen() * 2 / 3), (juce::uint8) (chosen.getBlue() * 2 / 3));
    // The point lies at the left edge below the title row, away from the controls. The comparison
    // allows small differences from rounding.
    EXPECT_TRUE (coloursNear (pixelAt (strip (layer), 2, 40), darkShade));

    const auto file = patchFolder.getFile().getChildFile ("Coloured.plexa");
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (file));
    // Black is set after saving, so the chosen colour can come back from nowhere but the file.
    layer->colour = 0xff000000;
    ASSERT_TRUE (processor->getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, "Coloured", false));
    pumpMessages();
    // A patch that replaces all layers may make new ones, so the layer is fetched again and the
    // old pointer is left alone.
    EXPECT_EQ (instrument (0)->colour, chosen.getARGB());
    EXPECT_TRUE (coloursNear (pixelAt (strip (instrument (0)), 2, 40), darkShade));
}

TEST (CustomColourComponentTest, IsARowOfItsColourWithItsName)
{
    // The name is much longer than the row can show, so the width tested is the one the row keeps
    // whatever its text needs.
    CustomColourComponent row ("A very long colour name that cannot fit into the row at all", juce::Colour (0xff204080));
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (w, 280);
    EXPECT_EQ (h, 20);
    EXPECT_EQ (row.getWidth(), 280);

    // The left edge carries a grey line. The points near the right end and near the top lie clear
    // of it and of the text, so they show the plain colour.
    EXPECT_TRUE (coloursNear (pixelAt (row, 0, 10), juce::Colour (0xff7f7f7f)));
    EXPECT_TRUE (coloursNear (pixelAt (row, 278, 10), juce::Colour (0xff204080)));
    EXPECT_TRUE (coloursNear (pixelAt (row, 140, 1), juce::Colour (0xff204080)));
}

//==============================================================================
TEST_F (LayerStripTest, AHostedVst3InsertIsAddedBypassedMovedAndRemovedWhileAudioRenders)
{
    const juce::File zam ("/usr/lib/vst3/ZamEQ2.vst3");

    if (! zam.exists())
        GTEST_SKIP() << "ZamEQ2 from Debian's zam-plugins is not installed in /usr/lib/vst3";

    // The plug-in is scanned here because the known list of the test run does not have to contain
    // it.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, zam.getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    const auto zamName = found[0]->name;
    // Adds the type so that the menus offer it. The plug-in manager can be shared with other
    // tests, so the type is taken out again at the end.
    processor->getLayerPlugins().getPluginManager().knownList.addType (*found[0]);
    pumpMessages();

    processor->setRateAndBufferSizeDetails (48000.0, 256);
    // The engine is prepared before the thread starts, as it must not be asked for a block earlier
    // than that.
    processor->prepareToPlay (48000.0, 256);
    auto& e = openEditor();
    auto* layer = instrument (0);
    auto box = [&]() -> InsertEffectsBox&
    { return *strip (layer).audioEffectsBox; };

    // The instrument holds a note; the audio thread renders all along.
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::atomic<float> peak{0.0f};
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           // Placed in the first block alone, as the buffer is cleared after each
                           // turn. No note-off follows, so the note sounds through all the steps.
                           midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
                           while (running)
                           {
                               {
                                   // As every host does: inserts change
                                   // under this lock.
                                   const juce::ScopedLock lock (processor->getCallbackLock());
                                   buffer.clear();
                                   processor->processBlock (buffer, midi);
                               }
                               // Cleared outside the lock, as midi and buffer belong to this
                               // thread and nothing else touches them.
                               midi.clear();
                               peak = buffer.getMagnitude (0, 0, 256);
                               ++blocks;
                               // A block of 256 samples lasts 5.3 ms at 48000 Hz, so the thread
                               // runs somewhat faster than real time. The pause also leaves the
                               // message thread a chance to take the lock for its changes.
                               std::this_thread::sleep_for (std::chrono::milliseconds (2));
                           } });

    auto renderSome = [&]
    {
        // Waits for more than 20 further blocks, so the peak read afterwards belongs to audio
        // rendered after the change and not to a block from before it. The peak is that of the
        // latest block.
        const auto start = blocks.load();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return blocks.load() > start + 20; },
                                          5000));
        EXPECT_GT (peak.load(), 0.01f) << "the layer still sounds";
        EXPECT_TRUE (std::isfinite (peak.load()));
    };

    // The ASSERTs from here to the join are all inside lambdas. One placed directly in the test's
    // body would return while the thread is still running, and destroying a thread that was not
    // joined ends the process.
    run ({
        {"ZamEQ2 by quick load",
         [&]
         {
             ui.menuAnswers = {menuIdOf (zamName)};
             // The plus button takes the last 26 pixels, so 30 from the right edge is the empty
             // part of the box just beside it, where a right-click means quick load.
             mouse->click (pointIn (box(), box().getWidth() - 30, 5), juce::ModifierKeys::rightButtonModifier);
         },
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray (zamName));
             ASSERT_EQ (box().getNumSlots(), 1);
             EXPECT_EQ (box().getSlot (0)->getSlotName(), zamName);
             renderSome();
         }},
        {"bypass it",
         [&]
         {
             // The new plug-in's window may lie over the strip, so it is closed before the next
             // click has to reach a button.
             e.closeAllPluginWindows();
             click (box().getSlot (0)->bypassButton);
         },
         [&]
         {
             EXPECT_TRUE (layer->isInsertBypassed (false, 0));
             // With the equaliser bypassed the synth must still be heard, so a bypass that cut the
             // signal would fail here.
             renderSome();
         }},
        {"Sample Delay behind it",
         [&]
         {
             ui.menuAnswers = {menuIdOf ("Sample Delay")};
             click (box().addButton);
             e.closeAllPluginWindows();
         },
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray (zamName, "Sample Delay"));
             renderSome();
         }},
        {"drag ZamEQ2 behind Sample Delay",
         [&]
         {
             auto& from = *box().getSlot (0);
             auto& to = *box().getSlot (1);
             // The same way of dragging as with the built-in inserts: a press near the top edge, a
             // short move to start the drag, then the right half of the other slot.
             const auto start = pointIn (from, from.getWidth() / 2, 3);
             const auto end = pointIn (to, to.getWidth() * 3 / 4, 3);
             mouse->press (start);
             mouse->drag (start + juce::Point<int> (10, 0));
             mouse->drag (end);
             mouse->drag (end);
             mouse->release (end);
         },
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("Sample Delay", zamName));
             // The equaliser was bypassed two steps earlier and is now second, so its bypass has
             // to be found at index 1.
             EXPECT_TRUE (layer->isInsertBypassed (false, 1));
             renderSome();

             auto saved = savedLayer (0);
             ASSERT_NE (saved, nullptr);
             auto* inserts = saved->getChildByName ("AudioInserts");
             ASSERT_NE (inserts, nullptr);
             // The second child is read next. It must be the equaliser, since the file follows the
             // order of the chain after the drag.
             ASSERT_EQ (inserts->getNumChildElements(), 2);
             EXPECT_TRUE (inserts->getChildElement (1)->toString().contains ("VST3"));
         }},
        {"Alt on its icon removes it",
         [&]
         { click (box().getSlot (1)->operationsButton, juce::ModifierKeys (left | juce::ModifierKeys::altModifier)); },
         [&]
         {
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("Sample Delay"));
             EXPECT_EQ (box().getNumSlots(), 1);
             renderSome();
         }},
    });

    // The thread is stopped and joined before the resources are released, so no block can be in
    // progress while the engine gives them up.
    running = false;
    audio.join();
    processor->releaseResources();
    processor->getLayerPlugins().getPluginManager().knownList.removeType (*found[0]);
    pumpMessages();
}

// Drags an aux strip and then an instrument strip onto the same instrument, to show that the kind
// decides whether a drop counts.
TEST_F (LayerStripTest, AStripDropsOnlyOntoAStripOfItsKind)
{
    processor->getLayerCommands().addAuxLayer();
    processor->getLayerCommands().addInstrumentLayer();
    openEditor();

    // The marker is what the target shows while the drag hovers over it, 0 for none and 1 for a
    // place before it. The last field is the layer expected at the top afterwards.
    struct Case
    {
        const char* what;
        LayerProcessor* dragged;
        int markerWhileOver;
        LayerProcessor* firstAfter;
    };

    // Both layers are remembered before any drag, because instrument gives another layer once the
    // order has changed.
    auto* first = instrument (0);
    auto* second = instrument (1);
    const Case cases[] = {
        {"AUX 1 onto INST 1", processor->getLayers().getAudioFxLayers()[1], 0, first},
        {"INST 2 onto the upper half of INST 1", second, 1, second},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& target = strip (instrument (0));
        // A point in the title row, at x 200, is where a strip can be picked up; the target is met
        // 5 pixels from its top, which is in the upper half.
        const auto from = pointIn (strip (c.dragged), 200, 10);
        const auto to = pointIn (target, 200, 5);
        mouse->press (from);
        mouse->drag (from + juce::Point<int> (0, -10));
        mouse->drag (to);
        // One more pixel gives the target a move while the pointer is already over it, and the
        // marker is read before the button is let go.
        mouse->drag (to + juce::Point<int> (1, 0));
        EXPECT_EQ (target.getDropPosition(), c.markerWhileOver);
        mouse->release (to);
        pumpMessages();

        // A drag that found no target flies back before the next may start.
        auto* container = dynamic_cast<juce::DragAndDropContainer*> (&editor->getLayerStack().getContent());
        ASSERT_NE (container, nullptr);
        EXPECT_TRUE (runMessageLoopUntil ([container]
                                          { return ! container->isDragAndDropActive(); },
                                          5000));
        EXPECT_EQ (instrument (0), c.firstAfter);
        // The marker has to vanish with the drop, whether the drop was taken or not.
        EXPECT_EQ (strip (instrument (0)).getDropPosition(), 0);
    }
}

//==============================================================================
// The plug-in slot menu's state and preset-file items.

namespace
{
const auto zamEq2Vst3File = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst3);
const auto zamEq2Vst2File = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst2);

bool isContinuous (const juce::AudioProcessorParameter& p)
{
    // A parameter that reports the framework's default number of steps has named no steps of its
    // own and is taken as continuous. Others may round a value, so what was set and what is read
    // back could differ.
    return p.isAutomatable() && p.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}

// The "Operations" submenu as "text #id" lines, "---" for separators.
juce::StringArray operationsOf (const juce::PopupMenu& menu)
{
    // Stays empty when the menu has no such submenu, which a comparison with an expected list then
    // reports.
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text != "Operations" || it.getItem().subMenu == nullptr)
            continue;

        // The iterator does not go deeper, so the list shows the submenu's own rows in their
        // order, separators included.
        for (juce::PopupMenu::MenuItemIterator op (*it.getItem().subMenu); op.next();)
            lines.add (op.getItem().isSeparator ? juce::String ("---") : op.getItem().text + " #" + juce::String (op.getItem().itemID));
    }

    return lines;
}

// The values a state carries: host-made and stepped parameters (a VST3
// plug-in's program, buffer size or switches, which round what they are
// given) are left out unless all are asked for (a VST 2 program holds every
// parameter by position).
juce::Array<float> valuesOf (juce::AudioProcessor& plugin, bool automatableOnly = true)
{
    // The values stand in parameter order without names, so two lists can be compared when they
    // come from the same type of plug-in and the same flag.
    juce::Array<float> values;
    for (auto* p : plugin.getParameters())
        if (isContinuous (*p) || ! automatableOnly)
            values.add (p->getValue());
    return values;
}

// Moves every parameter to a value of its own; the values the plug-in then
// reports.
// One block through the plug-in, as the audio thread would run it: a VST3
// component learns of parameter changes there.
void processOneBlock (juce::AudioProcessor& plugin)
{
    // The block is processed in place, so the buffer needs as many channels as the larger side
    // has, and no fewer than two.
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

juce::Array<float> setDistinctValues (juce::AudioProcessor& plugin, float offset)
{
    auto& parameters = plugin.getParameters();
    // The values are spread over less than 1, so wrapping cannot make two of them equal. With nine
    // parameters and no offset they run from 0.201 to 0.769; with an offset of 0.5 the last would
    // be 1.269 and wraps to 0.269.
    for (int i = 0; i < parameters.size(); ++i)
        if (isContinuous (*parameters[i]))
            parameters[i]->setValueNotifyingHost (std::fmod (0.13f + offset + 0.71f * (float) (i + 1) / (float) (parameters.size() + 1), 1.0f));
    // The block comes before the values are read, so they are what the plug-in has made of the
    // changes and not just what was asked for.
    processOneBlock (plugin);
    return valuesOf (plugin);
}

void expectNear (const juce::Array<float>& actual, const juce::Array<float>& expected)
{
    // Different lengths end this helper before the loop would read past the shorter list. The
    // tolerance leaves room for values that went through a file or through text.
    ASSERT_EQ (actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << i;
}
} // namespace

// Extends the layer strip fixture for tests of the operations menu: known scans a hosted plug-in,
// builtin looks one up by name, addInsert puts either into a chain without the menus, and
// operationsShownFor reads back the menu of a slot. Types that were scanned stay in the plug-in
// manager until the test removes them.
class SlotMenuTest : public LayerStripTest
{
protected:
    // Scans the file, makes its first type known and returns a copy of it. When the scan finds
    // nothing the failure is recorded and the description is empty.
    juce::PluginDescription known (const juce::File& file, juce::AudioPluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, file.getFullPathName());
        EXPECT_FALSE (found.isEmpty()) << file.getFullPathName();
        if (found.isEmpty())
            return {};
        processor->getLayerPlugins().getPluginManager().knownList.addType (*found[0]);
        // The list tells its listeners of the new type by a message, which is handled here so that
        // menus opened next can offer it.
        pumpMessages();
        return *found[0];
    }

    void addInsert (LayerProcessor& layer, bool isMidi, const juce::PluginDescription& type)
    {
        // The type is given along with the instance, since the layer keeps the description beside
        // the plug-in. An ASSERT here leaves this helper and not the test that called it.
        ASSERT_TRUE (layer.addInsert (isMidi, processor->getLayerPlugins().loadPlugin (type, 2, 2, nullptr), &type, false)) << type.name;
    }

    juce::PluginDescription builtin (const juce::String& name)
    {
        // The name has to be that of a known plug-in, as the result of the lookup is used
        // directly.
        return *processor->getLayerPlugins().getPluginManager().getTypeChosenByMenu (menuIdOf (name));
    }

    // The operations menu a plain click on a slot's icon shows.
    juce::StringArray operationsShownFor (juce::Component& icon)
    {
        // Older menus are dropped and the new one is dismissed with 0, so the single menu counted
        // below is this click's and nothing is carried out.
        ui.menus.clear();
        ui.menuAnswers = {0};
        click (icon);
        EXPECT_EQ (ui.menus.size(), 1u);
        return ui.menus.empty() ? juce::StringArray() : operationsOf (*ui.menus.back());
    }

    void TearDown() override
    {
        // This override replaces the base's TearDown, so it has to call it, and does so last
        // because the base closes the editor and the processor.
        pluginStatesFolder().deleteRecursively();
        LayerStripTest::TearDown();
    }

    // Asks the shared settings afresh, so it can be used without the fixture's own member.
    static juce::File pluginStatesFolder() { return juce::SharedResourcePointer<UserSettings>()->getPresetsFolder().getChildFile ("Plugin States"); }
};

TEST_F (SlotMenuTest, TheOperationsItemsBySlotKindAndFormat)
{
    // Leaves the test before anything is scanned when one of the two plug-ins is not installed.
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamEq2Vst2);
    juce::VST3PluginFormat vst3;
    Vst2PluginFormat vst2;
    const auto zam3 = known (zamEq2Vst3File, vst3);
    const auto zam2 = known (zamEq2Vst2File, vst2);

    auto* layer = instrument (0);
    // The order of these calls decides the slot numbers used below: in the audio chain the delay
    // is 0, the VST3 plug-in 1 and the VST 2 plug-in 2.
    addInsert (*layer, true, builtin ("PassThru"));
    addInsert (*layer, false, builtin ("Sample Delay"));
    addInsert (*layer, false, zam3);
    addInsert (*layer, false, zam2);
    processor->getLayerCommands().addAuxLayer();
    auto* aux = processor->getLayers().getAudioFxLayers()[1];
    // As an insert the synth is the one here that takes MIDI, so its menu alone has the item for
    // allowing it.
    addInsert (*aux, false, builtin ("Sine Wave Synth"));
    openEditor();

    // The pieces the menus are built from, in the order they appear. The numbers are fixed to
    // their items: Remove is 5 even where item 4 is not offered, so a patch of the menu cannot
    // shift the meaning of another item.
    const juce::StringArray windows{"Open plug-in GUI #1", "Reset GUI Position #2"};
    const juce::StringArray insert{"Bypass plug-in #3", "Remove plug-in #5"};
    const juce::StringArray state{"---", "Copy plug-in state #6", "Paste plug-in state #7"};
    const juce::StringArray files{"---", "Save plugin state... #8", "Load plugin state... #9"};
    const auto join = [] (std::initializer_list<juce::StringArray> parts)
    {
        // Separators belong to the pieces that follow them, so joining leaves neither a double one
        // nor one at the end.
        juce::StringArray all;
        for (auto& p : parts)
            all.addArray (p);
        return all;
    };

    // The formats differ in one group alone: the VST3 plug-in offers its preset file, the VST 2
    // plug-in banks and programs, and the built-ins none of these.
    const struct
    {
        const char* slot;
        std::function<juce::Component&()> icon;
        juce::StringArray expected;
    } cases[] = {
        {"instrument (built-in)", [&]() -> juce::Component&
         { return strip (layer).instrumentSlot.operationsButton; },
         join ({windows, state, files})},
        {"MIDI insert (built-in)", [&]() -> juce::Component&
         { return strip (layer).midiEffectsBox->getSlot (0)->operationsButton; },
         join ({windows, insert, state, files})},
        {"audio insert without MIDI (built-in)", [&]() -> juce::Component&
         { return strip (layer).audioEffectsBox->getSlot (0)->operationsButton; },
         join ({windows, insert, state, files})},
        {"audio insert taking MIDI (built-in)", [&]() -> juce::Component&
         { return strip (aux).audioEffectsBox->getSlot (0)->operationsButton; },
         join ({windows, {"Bypass plug-in #3", "Allow MIDI In #4", "Remove plug-in #5"}, state, files})},
        {"audio insert (VST3)", [&]() -> juce::Component&
         { return strip (layer).audioEffectsBox->getSlot (1)->operationsButton; },
         join ({windows, insert, state, {"---", "Load .vstpreset... #14"}, files})},
        {"audio insert (VST)", [&]() -> juce::Component&
         { return strip (layer).audioEffectsBox->getSlot (2)->operationsButton; },
         join ({windows, insert, state, {"---", "Load FXB Bank... #12", "Load FXP Preset... #13"}, files})},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        const auto shown = operationsShownFor (c.icon());
        EXPECT_EQ (shown, c.expected) << shown.joinIntoString (", ");
    }

    // Both types were added for this test, so they leave the manager with it.
    processor->getLayerPlugins().getPluginManager().knownList.removeType (zam3);
    processor->getLayerPlugins().getPluginManager().knownList.removeType (zam2);
}

TEST_F (SlotMenuTest, StatesAndPresetFilesReachAHostedVst3ThroughTheSlot)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3);
    juce::VST3PluginFormat vst3;
    const auto zam = known (zamEq2Vst3File, vst3);
    auto* layer = instrument (0);
    // Two instances of the same plug-in: one gives its state, and the other shows whether it
    // arrived.
    addInsert (*layer, false, zam);
    addInsert (*layer, false, zam);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    openEditor();

    auto icon = [&] (int i) -> juce::Component&
    { return strip (layer).audioEffectsBox->getSlot (i)->operationsButton; };
    // The steps change states and not the chain, so these pointers hold until the end.
    auto* first = layer->getInsertPlugin (false, 0);
    auto* second = layer->getInsertPlugin (false, 1);
    const auto shift = juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier);
    const auto shiftCtrl = juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
    // The first instance is moved away from the defaults and the second is not, so a state that
    // arrives in the second can be told from one that did not.
    const auto values = setDistinctValues (*first, 0.0f);
    const auto defaults = valuesOf (*second);
    const auto stateFile = pluginStatesFolder().getChildFile ("Eq.xml");
    const auto presetFile = patchFolder.getFile().getChildFile ("Eq.vstpreset");

    run ({
        {"Shift+Ctrl on the first icon copies its state", [&]
         { click (icon (0), shiftCtrl); },
         [&]
         {
             // With the keys held the click acts at once, so no menu may have opened.
             EXPECT_TRUE (ui.menus.empty());
             EXPECT_TRUE (ui.clipboard.contains ("<pluginPreset pluginName=")) << ui.clipboard;
             // Copying must not reach the other slot. Its values are still the defaults until the
             // paste in the next step.
             expectNear (valuesOf (*second), defaults);
         }},
        {"Shift on the second icon pastes it", [&]
         { click (icon (1), shift); },
         [&]
         { expectNear (valuesOf (*second), values); }},
        {"Save plugin state... in the first slot's menu, named without its extension", [&]
         {
              // The user's name comes without an extension, so the saving code has to add it;
              // otherwise the chooser for loading, which lists XML files, would not show the file.
              ui.fileAnswers = { stateFile.withFileExtension ({}) };
              choose (PluginSlotMenu::saveStateItem, [&]() -> juce::Component& { return icon (0); })(); },
         [&]
         {
             ASSERT_TRUE (stateFile.existsAsFile()) << "the pattern of Load plugin state... lists it";
             EXPECT_FALSE (stateFile.withFileExtension ({}).exists());
             EXPECT_EQ (ui.shown.back().kind, "save");
             EXPECT_EQ (ui.shown.back().title, "Save new plugin-state preset file");
             EXPECT_EQ (ui.shown.back().text, pluginStatesFolder().getFullPathName());
             EXPECT_EQ (ui.shown.back().patterns, "*.xml");
         }},
        {"Load plugin state... into the second slot after it changed", [&]
         {
              // The paste has already made both instances equal, so the second is changed first.
              // Without that the load could do nothing and still pass.
              setDistinctValues (*second, 0.3f);
              ui.fileAnswers = { stateFile };
              choose (PluginSlotMenu::loadStateItem, [&]() -> juce::Component& { return icon (1); })(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().title, "Select a plugin-state preset file");
             expectNear (valuesOf (*second), values);
         }},
        {"Load .vstpreset... of a preset we wrote", [&]
         {
              const auto wanted = setDistinctValues (*first, 0.5f);
              juce::MemoryBlock whole;
              // The framework wraps a VST3 state in XML, with the component's part as base64 text.
              // That part alone goes into the preset file, next to the class id of the plug-in.
              first->getStateInformation (whole);
              auto xml = juce::AudioProcessor::getXmlFromBinary (whole.getData(), (int) whole.getSize());
              ASSERT_NE (xml, nullptr);
              juce::MemoryBlock component;
              ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
              const auto data = VstPresetFile::write (VstPresetFile::classIdOf (*first), component, nullptr);
              presetFile.replaceWithData (data.getData(), data.getSize());
              ui.fileAnswers = { presetFile };
              choose (PluginSlotMenu::loadVstPresetItem, [&]() -> juce::Component& { return icon (1); })();
              // Checked within the gesture because the wanted values are local to it.
              expectNear (valuesOf (*second), wanted); },
         [&]
         { EXPECT_EQ (ui.shown.back().title, "Select .vstpreset file"); }},
        {"a damaged .vstpreset is refused with a message", [&]
         {
              // The text makes 64 bytes, beginning with the right four letters and longer than the
              // file's header, so it is neither the mark at the start nor the length that gets it
              // refused but the class id.
              presetFile.replaceWithText ("VST3" + juce::String::repeatedString ("z", 60));
              ui.fileAnswers = { presetFile };
              choose (PluginSlotMenu::loadVstPresetItem, [&]() -> juce::Component& { return icon (1); })(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "warning");
             EXPECT_EQ (ui.shown.back().title, "Error loading .vstpreset file");
             EXPECT_TRUE (ui.shown.back().text.contains ("class id")) << ui.shown.back().text;
         }},
        {"Shift with text on the clipboard that is no state", [&]
         {
              // Any text can be on the clipboard when the shortcut is used, so this must end in a
              // message and not in a state.
              ui.clipboard = "some text";
              click (icon (0), shift); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "warning");
             EXPECT_EQ (ui.shown.back().title, "Error pasting plug-in state");
             EXPECT_EQ (ui.shown.back().text, "You must Copy plug-in state before you can paste.");
         }},
    });

    // The engine lets its resources go before the type is removed from the list.
    processor->releaseResources();
    processor->getLayerPlugins().getPluginManager().knownList.removeType (zam);
}

TEST_F (SlotMenuTest, ProgramAndBankFilesReachAHostedVst2ThroughTheSlot)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst2);
    Vst2PluginFormat vst2;
    const auto zam = known (zamEq2Vst2File, vst2);
    auto* layer = instrument (0);
    addInsert (*layer, false, zam);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    openEditor();

    auto icon = [&]() -> juce::Component&
    { return strip (layer).audioEffectsBox->getSlot (0)->operationsButton; };
    auto* plugin = layer->getInsertPlugin (false, 0);
    // The files are written with the id the scan reported, so they claim to belong to this very
    // plug-in.
    const FxpFile::Identity who{zam.uniqueId, 1};
    // All parameters are read, stepped ones too, because a program file stores them by position
    // and a gap would shift the rest.
    const auto defaults = valuesOf (*plugin, false);
    juce::Array<float> programValues, bankValues;
    // A switch rounds what it is given: the value is what the plug-in makes
    // of it.
    const auto onSteps = [&] (int i, float v)
    {
        // Tries a value and puts the old one back, so the plug-in stays at its defaults while the
        // expected values are worked out.
        auto* parameter = plugin->getParameters()[i];
        const auto before = parameter->getValue();
        parameter->setValue (v);
        const auto kept = parameter->getValue();
        parameter->setValue (before);
        return kept;
    };
    for (int i = 0; i < defaults.size(); ++i)
    {
        // The two sets run in opposite directions, the first parameter getting 0.05 in the program
        // and 0.95 in the bank, so one cannot be taken for the other. Both stay between 0.05 and
        // 0.95, away from the ends.
        programValues.add (onSteps (i, 0.05f + 0.9f * (float) i / (float) defaults.size()));
        bankValues.add (onSteps (i, 0.95f - 0.9f * (float) i / (float) defaults.size()));
    }

    const auto fxp = patchFolder.getFile().getChildFile ("Eq.fxp");
    const auto fxb = patchFolder.getFile().getChildFile ("Eq.fxb");
    const auto program = FxpFile::writeProgram (who, {"Ours", programValues});
    const auto bank = FxpFile::writeBank (who, 0, {{"Bank", bankValues}});

    run ({
        {"Load FXP Preset...", [&]
         {
              // The files are written inside the gestures, since later steps fill the same two
              // files with damaged content.
              fxp.replaceWithData (program.getData(), program.getSize());
              ui.fileAnswers = { fxp };
              choose (PluginSlotMenu::loadFxpItem, icon)(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().title, "Select FXP file");
             EXPECT_EQ (ui.shown.back().patterns, "*.fxp");
             expectNear (valuesOf (*plugin, false), programValues);
         }},
        {"Load FXB Bank...", [&]
         {
              fxb.replaceWithData (bank.getData(), bank.getSize());
              ui.fileAnswers = { fxb };
              choose (PluginSlotMenu::loadFxbItem, icon)(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().title, "Select FXB file");
             expectNear (valuesOf (*plugin, false), bankValues);
         }},
        {"a program whose values run past its end is refused and changes nothing", [&]
         {
              // Two bytes fewer cut the last value in half, while the count in the header still
              // promises it.
              fxp.replaceWithData (program.getData(), program.getSize() - 2);
              ui.fileAnswers = { fxp };
              choose (PluginSlotMenu::loadFxpItem, icon)(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "warning");
             EXPECT_EQ (ui.shown.back().title, "Error loading FXP file");
             EXPECT_TRUE (ui.shown.back().text.startsWith ("Eq.fxp: The parameter count")) << ui.shown.back().text;
             // The bank was loaded last, so its values are the ones that must have survived, also
             // through the two refusals that follow.
             expectNear (valuesOf (*plugin, false), bankValues);
         }},
        {"a bank whose programs overlap is refused by the program's number and changes nothing", [&]
         {
              const auto overlapping = Vst2Banks::overlapping (64 * 1024);
              // In 64 KiB the bank's 156 bytes of header leave room for 1167 programs of 56 bytes.
              // The second one's values would begin at byte 268, and the rest of the file holds
              // 16317 of them.
              fxb.replaceWithData (overlapping.getData(), overlapping.getSize());
              ui.fileAnswers = { fxb };
              choose (PluginSlotMenu::loadFxbItem, icon)(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "warning");
             EXPECT_EQ (ui.shown.back().title, "Error loading FXB file");
             EXPECT_EQ (ui.shown.back().text, "Eq.fxb: Program 2 of 1167 declares 16317 parameters where the bank's first program has 0");
             expectNear (valuesOf (*plugin, false), bankValues);
         }},
        {"a bank of -1 programs is refused by its count and changes nothing (it once passed without a word)", [&]
         {
              // Works on a copy, so the good bank stays as it is. The number of programs is the
              // seventh field of four bytes, which puts it at byte 24, and four times 0xff is -1
              // in either byte order.
              auto negative = bank;
              const juce::uint8 minusOne[] = { 0xff, 0xff, 0xff, 0xff };
              negative.copyFrom (minusOne, 24, sizeof (minusOne));
              fxb.replaceWithData (negative.getData(), negative.getSize());
              ui.fileAnswers = { fxb };
              choose (PluginSlotMenu::loadFxbItem, icon)(); },
         [&]
         {
             EXPECT_EQ (ui.shown.back().kind, "warning");
             EXPECT_EQ (ui.shown.back().title, "Error loading FXB file");
             EXPECT_EQ (ui.shown.back().text, "Eq.fxb: The bank's program count -1 is negative");
             expectNear (valuesOf (*plugin, false), bankValues);
         }},
    });

    processor->releaseResources();
    processor->getLayerPlugins().getPluginManager().knownList.removeType (zam);
}

TEST_F (SlotMenuTest, AProgramChosenInTheMenuReopensAGenericWindowInPlace)
{
    auto* layer = instrument (0);
    // The recorder has no editor, so its window shows the generic one, and its description has to
    // be filled in before the plug-in is moved into the layer.
    auto recorder = std::make_unique<LayerTestPlugins::StateRecorder>();
    juce::PluginDescription description;
    recorder->fillInPluginDescription (description);
    ASSERT_TRUE (layer->addInsert (false, std::move (recorder), &description, false));
    auto& e = openEditor();
    auto* plugin = layer->getInsertPlugin (false, 0);
    ASSERT_FALSE (plugin->hasEditor());

    e.showPluginWindow (layer, plugin);
    ASSERT_NE (e.getPluginWindow (plugin), nullptr);
    // A place and size of the test's own, so that a window made at its default position would be
    // noticed. They are read back because the window system may adjust them.
    e.getPluginWindow (plugin)->setBounds (310, 220, 430, 320);
    const auto bounds = e.getPluginWindow (plugin)->getBounds();
    // Turns null when the window is deleted, which is how the test sees that a new one was made
    // and not the old one refreshed.
    juce::Component::SafePointer<juce::Component> before (e.getPluginWindow (plugin));

    // Program items count from the first, so 2 past it is the third program, index 2.
    choose (PluginSlotMenu::firstProgramItem + 2, [&]() -> juce::Component&
            { return strip (layer).audioEffectsBox->getSlot (0)->operationsButton; })();

    // Four programs without names, the current one ticked.
    juce::StringArray programs;
    // The menu was recorded before the choice took effect, so the tick is still on the first
    // program.
    for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
        if (it.getItem().text == "Change program")
            for (juce::PopupMenu::MenuItemIterator p (*it.getItem().subMenu); p.next();)
                programs.add (p.getItem().text + " #" + juce::String (p.getItem().itemID) + (p.getItem().isTicked ? " (ticked)" : ""));
    EXPECT_EQ (programs, juce::StringArray ({"prog #1 #100000 (ticked)", "prog #2 #100001", "prog #3 #100002", "prog #4 #100003"})) << programs.joinIntoString (", ");

    EXPECT_EQ (plugin->getCurrentProgram(), 2);
    EXPECT_EQ (before, nullptr) << "the window was made again";
    ASSERT_NE (e.getPluginWindow (plugin), nullptr);
    // The new window has to stand exactly where the old one stood, so a change of program does not
    // move it on the screen.
    EXPECT_EQ (e.getPluginWindow (plugin)->getBounds(), bounds);
}

// A plug-in of a format without a record (one a test put into the layer,
// since nothing else makes one) gets no window and no state through its
// slot, each refused with a message naming the format, and no program files.
TEST_F (SlotMenuTest, APluginOfAFormatWithoutARecordGetsNoWindowNoStateAndNoProgramFiles)
{
    auto* layer = instrument (0);
    const auto type = FifthFormat::describe (juce::File ("/opt/plugins/Five.quint"));
    // Put into the layer directly, with its own description, as no menu offers a plug-in of this
    // format.
    ASSERT_TRUE (layer->addInsert (false, std::make_unique<FifthFormatPlugin> (type), &type, false));
    auto* plugin = dynamic_cast<FifthFormatPlugin*> (layer->getInsertPlugin (false, 0));
    ASSERT_NE (plugin, nullptr);
    openEditor();
    auto icon = [&]() -> juce::Component&
    { return strip (layer).audioEffectsBox->getSlot (0)->operationsButton; };

    // The ordinary items are there, so the refusals below come from the gestures themselves. What
    // is missing are the three kinds of preset files, which belong to the VST formats.
    const auto shown = operationsShownFor (icon()).joinIntoString ("|");
    EXPECT_TRUE (shown.contains ("Open plug-in GUI")) << shown;
    EXPECT_FALSE (shown.contains ("FXB") || shown.contains ("FXP") || shown.contains (".vstpreset")) << shown;

    // The name is looked for in quotes, so the format has to be named as such and not merely
    // appear in some other word.
    const auto namesTheFormat = [] (const juce::String& text)
    { return text.contains (juce::String (FifthFormat::formatName).quoted()); };

    // What the gesture showed besides its menu.
    auto alerts = [&]
    {
        // Opening a menu is recorded as well, and each gesture here goes through one, so the menus
        // are taken out before the messages are counted.
        std::vector<ScriptedUiServices::Shown> result;
        std::copy_if (ui.shown.begin(), ui.shown.end(), std::back_inserter (result), [] (const auto& s)
                      { return s.kind != "menu"; });
        return result;
    };

    // What was shown before is dropped, so the single message counted below belongs to this
    // gesture.
    ui.shown.clear();
    choose (PluginSlotMenu::openWindowItem, icon)();
    EXPECT_EQ (editor->getPluginWindow (plugin), nullptr);
    ASSERT_EQ (alerts().size(), 1u);
    EXPECT_EQ (alerts().back().kind, "warning");
    EXPECT_TRUE (namesTheFormat (alerts().back().text)) << alerts().back().text;

    // A copy of its own state comes back refused: nothing of it is checked.
    choose (PluginSlotMenu::copyStateItem, icon)();
    // Copying is not what is under test, so anything it showed is dropped before the paste.
    ui.shown.clear();
    choose (PluginSlotMenu::pasteStateItem, icon)();
    ASSERT_EQ (alerts().size(), 1u);
    EXPECT_EQ (alerts().back().title, "Error pasting plug-in state");
    EXPECT_TRUE (namesTheFormat (alerts().back().text)) << alerts().back().text;
    // The refusal comes before the plug-in is touched: it was not handed a state at all.
    EXPECT_EQ (plugin->statesGiven, 0);
}

TEST_F (SlotMenuTest, AnLv2PluginIsSwappedInThroughTheSlotMenuShownInAGenericWindowAndItsStateCopied)
{
    // The test gain: an LV2 plug-in without an editor of its own.
    const auto gain = ProcessorTestSupport::scanLv2 (*processor, ProcessorTestSupport::testLv2Folder(), ProcessorTestSupport::testGainLv2Uri);
    ASSERT_EQ (gain.pluginFormatName, "LV2");
    auto* layer = instrument (0);
    // The delay stands at slot 0 to be swapped out, and the gain at slot 1 is there to receive a
    // state later.
    addInsert (*layer, false, builtin ("Sample Delay"));
    addInsert (*layer, false, gain);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    auto& e = openEditor();

    auto icon = [&] (int i) -> juce::Component&
    { return strip (layer).audioEffectsBox->getSlot (i)->operationsButton; };

    // An LV2 slot offers what every hosted slot offers, without the VST
    // preset files; the gain takes MIDI.
    EXPECT_EQ (operationsShownFor (icon (1)),
               juce::StringArray ({"Open plug-in GUI #1", "Reset GUI Position #2", "Bypass plug-in #3", "Allow MIDI In #4", "Remove plug-in #5", "---", "Copy plug-in state #6", "Paste plug-in state #7", "---", "Save plugin state... #8", "Load plugin state... #9"}));

    run ({
        {"Swap: the Sample Delay for the LV2 gain, from the slot's menu", [&]
         { choose (menuIdOf ("PlexaTestGain"), [&]() -> juce::Component&
                   { return icon (0); })(); },
         [&]
         {
             // Both slots hold the same plug-in after the swap, which the paste in the next step
             // needs.
             EXPECT_EQ (insertNames (*layer, false), juce::StringArray ("PlexaTestGain", "PlexaTestGain"));
             auto* swapped = layer->getInsertPlugin (false, 0);
             // The format is read from the instance itself, to show that the swap loaded the
             // hosted plug-in and not a built-in of the same name.
             ASSERT_EQ (dynamic_cast<juce::AudioPluginInstance*> (swapped)->getPluginDescription().pluginFormatName, "LV2");

             // Its window opened, with the generic editor.
             auto* window = e.getPluginWindow (swapped);
             ASSERT_NE (window, nullptr);
             // The gain has no editor, so the window has to fall back on the generic one.
             EXPECT_NE (dynamic_cast<MyGenericEditor*> (window->getEditor()), nullptr);
         }},
        {"Shift+Ctrl copies the first gain's state, Shift pastes it into the second", [&]
         {
             // The framework's LV2 hosting hands a moved value to the
             // plug-in, and so to its state, with the next block.
             ProcessorTestSupport::setParameterByName (*layer->getInsertPlugin (false, 0), "Gain", 0.375f);
             ProcessorTestSupport::render (*processor, 256, 256);
             click (icon (0), juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier));
             click (icon (1), juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier)); },
         [&]
         {
             EXPECT_TRUE (ui.clipboard.contains ("<pluginPreset pluginName=\"PlexaTestGain\"")) << ui.clipboard;
             expectNear (valuesOf (*layer->getInsertPlugin (false, 1)), valuesOf (*layer->getInsertPlugin (false, 0)));
             // The comparison of the two instances would also hold if neither had changed, so the
             // value itself is compared as well. 0.375 is exact in binary, which allows the small
             // tolerance.
             EXPECT_NEAR (layer->getInsertPlugin (false, 1)->getParameters()[0]->getValue(), 0.375f, 1.0e-6f);
         }},
    });

    // The windows are closed before the engine releases its resources and the type goes from the
    // list.
    e.closeAllPluginWindows();
    processor->releaseResources();
    processor->getLayerPlugins().getPluginManager().knownList.removeType (gain);
}

// "Open plug-in GUI" on an LV2 insert with an X11 editor of its own shows
// that editor in its plug-in window, above the main editor, where a person
// sees it painted (the screen there covered and uncovered first, so only
// what paints again counts); and painted again, in the same window, each
// time the sound card starts at another sample rate, which makes the
// plug-in's instance and its view anew.
TEST_F (SlotMenuTest, AnLv2PluginsOwnX11EditorShowsInItsPluginWindow)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::lspCompressorStereoLv2);
    // The scan takes the folder that holds the bundle, not the bundle, and picks the type by its
    // URI.
    const auto type = ProcessorTestSupport::scanLv2 (*processor, SystemPlugins::fileOf (SystemPlugins::lspCompressorStereoLv2).getParentDirectory(), SystemPlugins::lspCompressorStereoLv2.uri);
    ASSERT_EQ (type.pluginFormatName, "LV2");
    auto* layer = instrument (0);
    addInsert (*layer, false, type);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    auto* compressor = layer->getInsertPlugin (false, 0);
    // The test is about the plug-in's own editor, so it stops here if the plug-in reports none.
    ASSERT_TRUE (compressor->hasEditor());
    auto& e = openEditor();

    // A strong magenta, chosen as a colour that can be told apart from black and from the window's
    // background.
    constexpr juce::uint32 cover = 0xffff00ff;
    // Black, the window's background and the cover count as not painted, so the share tells how
    // much of the view the plug-in has drawn.
    auto painted = [&] (juce::Component& view)
    { return shareOfScreenPainted (view, {0xff000000, PluginWindow::backgroundColour, cover}); };
    auto expectPainted = [&] (juce::Component& view)
    {
        // Covering comes first, so old pixels cannot pass for new ones. A quarter of the area is
        // enough, since an editor may have dark parts, and the wait is long because the plug-in
        // draws in its own time.
        coverOnScreen (view, cover);
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return painted (view) > 0.25; },
                                          20000))
            << "a person sees " << painted (view) << " of the editor painted";
    };

    // "Open plug-in GUI" in the slot's menu.
    choose (PluginSlotMenu::openWindowItem, [&]() -> juce::Component&
            { return strip (layer).audioEffectsBox->getSlot (0)->operationsButton; })();
    auto* window = e.getPluginWindow (compressor);
    ASSERT_NE (window, nullptr);
    auto* view = window->getEditor();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view, compressor->getActiveEditor()) << "the plug-in's own editor, not the generic one";
    EXPECT_EQ (dynamic_cast<MyGenericEditor*> (view), nullptr);
    EXPECT_TRUE (window->isVisible());
    expectPainted (*view);

    // The standalone program's path for a device's new rate.
    for (const auto rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE ("the device started at " + juce::String (rate));
        // The device lives for one turn of the loop and is stopped at its end, before it goes.
        ProcessorTestSupport::FakeAudioDevice device (0, 2, rate, 256);
        processor->getTransport().audioDeviceAboutToStart (&device);
        EXPECT_EQ (processor->getSampleRate(), rate);
        EXPECT_EQ (compressor->getSampleRate(), rate);
        // The window and the view are compared by pointer with those from before: the plug-in's
        // instance is made anew inside, but what the user has open must stay the same object.
        ASSERT_EQ (e.getPluginWindow (compressor), window);
        EXPECT_EQ (window->getEditor(), view);
        EXPECT_EQ (compressor->getActiveEditor(), view);
        expectPainted (*view);
        processor->getTransport().audioDeviceStopped();
    }

    // Closed by its close button, as a person closes it.
    MouseDriver driver (*window, MouseDriver::WhereItIs{});
    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    driver.click (window->getLocalPoint (close, close->getLocalBounds().getCentre()));
    pumpMessages();
    EXPECT_EQ (e.getPluginWindow (compressor), nullptr);
    EXPECT_EQ (compressor->getActiveEditor(), nullptr);
    // Closing the window ends the editor and not the plug-in: the insert is still the same object
    // in the chain.
    EXPECT_EQ (layer->getInsertPlugin (false, 0), compressor);
    processor->releaseResources();
}
