// The on-screen keyboard and the footer's MIDI display: zone tints that
// follow the global transpose, the zone label, the key-count layouts, the
// bars' messages and what a played key does in the engine.
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/panels/ShowMidiComponent.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class KeyboardPanelTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};

    void SetUp() override
    {
        settings->setLastShowMidiKeyCount (61);
        settings->setLastShowMidiSliderCount (5);
    }

    // Everything the GUI queue holds, as raw bytes.
    std::vector<juce::MidiMessage> takeQueued()
    {
        std::vector<juce::MidiMessage> messages;
        processor.getMidiInput().getState().guiMidi.drain ([&] (const juce::MidiMessage& m)
                                                           { messages.push_back (m); });
        return messages;
    }
};

KeyZone zone (const char* name, int lo, int hi, juce::uint32 colour)
{
    KeyZone z;
    z.name = name;
    z.lokey = lo;
    z.hikey = hi;
    z.colour = colour;
    return z;
}
} // namespace

TEST_F (KeyboardPanelTest, KeysTakeTheTintOfTheFirstZoneHoldingTheirTransposedNote)
{
    KeyZoneSet zones{*settings};
    zones.zones.add (zone ("Kicks", 60, 71, 0xffff0000));
    zones.zones.add (zone ("Overlap", 64, 80, 0xff0000ff));
    zones.zones.add (zone ("Backwards", 90, 85, 0xff00ff00));
    int transpose = 0;
    juce::MidiKeyboardState state;
    MyMidiKeyboardComponent keyboard (state, &transpose, &zones);
    keyboard.setBounds (0, 0, 16 * 75, 60);
    keyboard.setAvailableRange (0, 127);
    keyboard.setLowestVisibleKey (36);

    struct Case
    {
        int transposition, key;
        juce::uint32 expectedColour; // 0 for no zone
    };
    const Case cases[] = {
        {0, 59, 0},
        {0, 60, 0xffff0000},
        {0, 65, 0xffff0000}, // in two zones: the first one stored
        {0, 72, 0xff0000ff},
        {0, 87, 0},           // a zone whose low key is above its high key
        {12, 48, 0xffff0000}, // sounds as 60
        {12, 60, 0xff0000ff}, // sounds as 72
        {-12, 72, 0xffff0000},
    };

    for (const auto& c : cases)
    {
        transpose = c.transposition;
        const auto* found = keyboard.findZone (c.key);
        EXPECT_EQ (found != nullptr ? found->colour : 0u, c.expectedColour) << "key " << c.key << " transposed " << c.transposition;

        // A white key shows the tint below the black keys and above its
        // label (opaque zone colours here).
        if (! juce::MidiMessage::isMidiNoteBlack (c.key))
        {
            const auto area = keyboard.getRectangleForKey (c.key);
            const auto pixel = pixelAt (keyboard, (int) area.getX() + 4, 44);
            EXPECT_TRUE (coloursNear (pixel, c.expectedColour != 0 ? juce::Colour (c.expectedColour) : juce::Colours::white, 8))
                << "key " << c.key << " transposed " << c.transposition << ": " << pixel.toDisplayString (true);
        }
    }

    // A black key in a zone: its highlight shows the zone's tint.
    transpose = 0;
    const auto blackArea = MyKeyboardComponent::getBlackKeyHighlight (keyboard.getRectangleForKey (61));
    EXPECT_TRUE (coloursNear (pixelAt (keyboard, (int) blackArea.getCentreX(), (int) blackArea.getCentreY()), juce::Colour (0xffff0000), 8));
}

TEST_F (KeyboardPanelTest, TheZoneLabelSitsUnderItsKeysInsideTheKeyboard)
{
    KeyZoneSet zones{*settings};
    zones.zones.add (zone ("Snares", 60, 71, 0x80ff0000));
    zones.zones.add (zone ("Far", 110, 120, 0x8000ff00));
    zones.zones.add (zone ("Partly", 30, 40, 0x800000ff));
    zones.zones.add (zone ("A name far too wide for its place at the right edge", 90, 96, 0x8000ffff));
    int transpose = 0;
    juce::MidiKeyboardState state;
    MyMidiKeyboardComponent keyboard (state, &transpose, &zones);
    keyboard.setAvailableRange (36, 96);
    keyboard.setKeyWidth (16.0f);
    keyboard.setBounds (0, 0, 16 * 36, 60);
    keyboard.setLowestVisibleKey (36);
    MouseDriver mouse (keyboard);

    auto labelFor = [&] (int key, int transposition)
    {
        transpose = transposition;
        mouse.move (keyboard.getRectangleForKey (key).getCentre().toInt().withY (50));
        juce::String text;
        const auto box = keyboard.getZoneLabelBox (text);
        return std::make_pair (text, box);
    };

    // Centred under its keys.
    auto [text, box] = labelFor (64, 0);
    EXPECT_EQ (text, "Snares");
    const auto centre = (keyboard.getRectangleForKey (60).getX() + keyboard.getRectangleForKey (71).getRight()) / 2.0f;
    EXPECT_NEAR (box.getCentreX(), centre, 1.5);
    EXPECT_EQ (box.getHeight(), keyboard.getHeight());

    // Transposed up an octave, the zone is labelled under keys 48..59.
    std::tie (text, box) = labelFor (50, 12);
    EXPECT_EQ (text, "Snares");
    EXPECT_NEAR (box.getCentreX(), (keyboard.getRectangleForKey (48).getX() + keyboard.getRectangleForKey (59).getRight()) / 2.0f, 1.5);

    // A zone partly inside the range is centred under the part inside and
    // pushed off the left edge no further than 0.
    std::tie (text, box) = labelFor (38, 0);
    EXPECT_EQ (text, "Partly");
    EXPECT_EQ (box.getX(), 0);

    // A name that would reach past the right edge ends 2 px before it.
    std::tie (text, box) = labelFor (93, 0);
    EXPECT_EQ (box.getRight(), keyboard.getWidth()); // the box is two pixels wider than the text

    // Outside every zone, or leaving the keyboard, there is no label.
    std::tie (text, box) = labelFor (45, 0);
    EXPECT_TRUE (text.isEmpty());
    mouse.leave();
    EXPECT_EQ (keyboard.getHoverKey(), -1);
}

TEST_F (KeyboardPanelTest, TheWheelDoesNotScrollTheDisplayKeyboardAndLabelsNameOctaves)
{
    juce::MidiKeyboardState state;
    int transpose = 0;
    MyKeyboardComponent plain (state);
    MyMidiKeyboardComponent display (state, &transpose, nullptr);
    display.setBounds (0, 0, 600, 60);
    MouseDriver mouse (display);

    const auto lowest = display.getLowestVisibleKey();
    mouse.wheel ({300, 30}, 1.0f);
    mouse.wheel ({300, 30}, -1.0f);
    EXPECT_EQ (display.getLowestVisibleKey(), lowest);

    EXPECT_EQ (plain.getLowestVisibleKey(), 48);
    EXPECT_FLOAT_EQ (plain.getKeyWidth(), 16.0f);
    EXPECT_EQ (plain.getWhiteNoteText (60), "C3");
    EXPECT_EQ (plain.getWhiteNoteText (0), "C-2");
    EXPECT_EQ (plain.getWhiteNoteText (62), "");
}

TEST_F (KeyboardPanelTest, KeyCountsLayTheKeyboardOut)
{
    ShowMidiComponent panel (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
    panel.setBounds (0, 0, 900, 82);

    // The keyboard's width is what bars and column leave: 5 bars of 24, a
    // 3 px gap, the 36 px column.
    const auto keyboardWidth = 900 - 5 * 24 - 3 - 36;

    for (const auto& layout : ShowMidiComponent::getKeyLayouts())
    {
        ui.menuAnswers.push_back (layout.count);
        panel.showKeyCountMenu();

        EXPECT_EQ (settings->getLastShowMidiKeyCount(), layout.count);
        EXPECT_EQ (panel.keysButton.getButtonText(), juce::String (layout.count));
        EXPECT_EQ (panel.keyboard.getRangeStart(), layout.lowest) << layout.menuText;
        EXPECT_EQ (panel.keyboard.getRangeEnd(), layout.highest) << layout.menuText;
        EXPECT_EQ (panel.keyboard.getLowestVisibleKey(), layout.lowest) << layout.menuText;
        EXPECT_FLOAT_EQ (panel.keyboard.getKeyWidth(), (float) keyboardWidth / (float) layout.whiteKeys) << layout.menuText;
        EXPECT_EQ (panel.keyboard.getWidth(), keyboardWidth);
    }

    // The menu lists the nine counts; 128 reads "-128-".
    const auto& menu = *ui.menus.back();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items.joinIntoString (","), "25 keys,32 keys,37 keys,49 keys,61 keys,73 keys,76 keys,88 keys,-128-");

    // A stored count no item has is laid out as 88 keys, and shown as it is.
    settings->setLastShowMidiKeyCount (100);
    ShowMidiComponent stored (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
    stored.setBounds (0, 0, 900, 82);
    EXPECT_EQ (stored.keysButton.getButtonText(), "100");
    EXPECT_EQ (stored.keyboard.getRangeStart(), 21);
    EXPECT_EQ (stored.keyboard.getRangeEnd(), 108);
}

TEST_F (KeyboardPanelTest, BarCountsLayTheBarsOut)
{
    struct Case
    {
        int count, barWidth, numControllerBars, keyboardX;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 30, 0, 33},
        {2, 30, 1, 63},
        {3, 24, 2, 75},
        {5, 24, 4, 123},
    };

    for (const auto& c : cases)
    {
        settings->setLastShowMidiSliderCount (c.count);
        ShowMidiComponent panel (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
        panel.setBounds (0, 0, 900, 82);

        EXPECT_EQ (panel.pitchBendBar.getWidth(), c.barWidth) << c.count;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel.controllerBars[(size_t) i]->getWidth(), i < c.numControllerBars ? c.barWidth : 0) << c.count;
        EXPECT_EQ (panel.keyboard.getX(), c.keyboardX) << c.count;

        // The strip is the bottom 6 px under the keyboard, 2 px apart.
        EXPECT_EQ (panel.sustainStrip.getBounds(), juce::Rectangle<int> (c.keyboardX, 76, 900 - 36 - c.keyboardX, 6));
        EXPECT_EQ (panel.keyboard.getBottom(), 74);
    }

    // The column: rows of min((82 - 6) / 4, 24) = 19, controls inset 2.
    ShowMidiComponent panel (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
    panel.setBounds (0, 0, 900, 82);
    EXPECT_EQ (panel.keysButton.getBounds(), juce::Rectangle<int> (864 + 5, 2, 29, 15));
    EXPECT_EQ (panel.barsButton.getBounds(), juce::Rectangle<int> (864 + 5, 21, 29, 15));
    EXPECT_EQ (panel.transposeBox.getBounds(), juce::Rectangle<int> (864 + 5, 82 - 6 - 19 + 2, 29, 15));

    // Choosing one bar hides the controller bars.
    ui.menuAnswers.push_back (1);
    panel.showBarCountMenu();
    EXPECT_EQ (settings->getLastShowMidiSliderCount(), 1);
    EXPECT_EQ (panel.barsButton.getButtonText(), "1");
    EXPECT_TRUE (panel.pitchBendBar.isVisible());
    for (auto& bar : panel.controllerBars)
        EXPECT_FALSE (bar->isVisible());
}

TEST_F (KeyboardPanelTest, BarsSendThroughTheGuiQueueAndShowTheInput)
{
    ShowMidiComponent panel (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
    panel.setBounds (0, 0, 900, 82);
    MouseDriver mouse (panel);
    takeQueued();

    // A pitch-bend drag from the centre to the top and back: the bar springs
    // back and sends the centre as 8191.
    const auto bend = panel.pitchBendBar.getBounds();
    mouse.press (bend.getCentre());
    mouse.drag ({bend.getCentreX(), bend.getY()});
    mouse.release ({bend.getCentreX(), bend.getY()});
    auto messages = takeQueued();
    ASSERT_GE (messages.size(), 2u);
    EXPECT_TRUE (messages.front().isPitchWheel());
    EXPECT_GT (messages.front().getPitchWheelValue(), 8191);
    EXPECT_EQ (messages.back().getPitchWheelValue(), 8191);
    EXPECT_EQ (messages.back().getChannel(), 1);
    EXPECT_EQ (ShowMidiComponent::pitchBendValueFor (-1.0f), 0);
    EXPECT_EQ (ShowMidiComponent::pitchBendValueFor (1.0f), 16383);

    // Controller bar 2 sends on its controller with x * 127 rounded.
    auto& bar = *panel.controllerBars[1];
    mouse.press (panel.getLocalPoint (&bar, juce::Point<int> (bar.getWidth() / 2, 0)));
    mouse.release (panel.getLocalPoint (&bar, juce::Point<int> (bar.getWidth() / 2, 0)));
    messages = takeQueued();
    ASSERT_FALSE (messages.empty());
    EXPECT_TRUE (messages.front().isController());
    EXPECT_EQ (messages.front().getControllerNumber(), 2);
    EXPECT_EQ (messages.front().getControllerValue(), (int) (bar.getValue() * 127.0f + 0.5f));

    // The bar's menu chooses the controller the engine watches and sends.
    ui.menuAnswers.push_back (11 + 1);
    mouse.click (panel.getLocalPoint (&bar, bar.getLocalBounds().getCentre()), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (processor.getMidiInput().getState().controllerNumbers[1].load(), 11);
    EXPECT_EQ (processor.getMidiInput().getState().controllerTargets[1].load(), 11);

    // Input values reach the bars and the strip; unchanged values leave
    // them alone.
    auto& state = processor.getMidiInput().getState();
    state.pitchBend = -0.5f;
    state.controllerValues[3] = 0.25f;
    state.sustainDown = true;
    panel.updateControllerDisplays();
    EXPECT_FLOAT_EQ (panel.pitchBendBar.getValue(), -0.5f);
    EXPECT_FLOAT_EQ (panel.controllerBars[3]->getValue(), 0.25f);
    EXPECT_TRUE (panel.sustainStrip.getState());
    panel.controllerBars[3]->setValue (0.9f);
    panel.updateControllerDisplays();
    EXPECT_FLOAT_EQ (panel.controllerBars[3]->getValue(), 0.9f) << "the same input value is not shown again";
}

TEST_F (KeyboardPanelTest, AClickedKeyPlaysTheLayersAndTheTransposeBoxWritesTheEngine)
{
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    ShowMidiComponent panel (*settings, processor.getMidiInput(), &processor.getPatchState().getKeyZones());
    panel.setBounds (0, 0, 900, 82);
    MouseDriver mouse (panel);

    auto render = [&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            juce::MidiBuffer midi;
            buffer.clear();
            processor.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 256));
        }
        return peak;
    };

    EXPECT_LT (render(), 1.0e-4f);
    const auto key = panel.keyboard.getRectangleForKey (60);
    const auto point = panel.getLocalPoint (&panel.keyboard, key.getCentre().toInt().withY ((int) key.getBottom() - 5));
    mouse.press (point);
    EXPECT_TRUE (processor.getMidiInput().getState().keyboardState.isNoteOn (1, 60));
    EXPECT_GT (render(), 0.01f) << "the default patch's synth plays the clicked key";
    mouse.release (point);
    EXPECT_FALSE (processor.getMidiInput().getState().keyboardState.isNoteOn (1, 60));

    panel.transposeBox.setValue (7);
    EXPECT_EQ (processor.getMidiInput().getGlobalTranspose(), 7);
    processor.getMidiInput().setGlobalTranspose (-3);
    panel.refreshTranspose();
    EXPECT_EQ (panel.transposeBox.getButtonText(), "-3");
    processor.releaseResources();
}
