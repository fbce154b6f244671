// The value boxes: their texts and typed texts (tables), dragging, the wheel
// and the limits, the note box learning a note through the real event bus,
// the transpose and tempo boxes, and how the boxes are drawn.
#include "gui/toolkit/ValueBoxes.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/PopupEditors.h"

#include <gtest/gtest.h>

namespace
{
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
// Alt is only a key, so the left button flag has to be set with it: the driver takes buttons and
// keys as one value.
const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

// A box in a window of its own, with a count of its onChange calls.
template <typename Box>
struct Shown
{
    template <typename... Args>
    explicit Shown (Args&&... args)
        : box (std::forward<Args> (args)...)
    {
        // Text and edge pixels are looked up by position in this 60 by 20 box, so tests that read
        // pixels or aim the mouse depend on the size. The callback holds the address of this
        // object, which cannot be copied or moved, as it owns a unique_ptr and declares its own
        // destructor.
        box.setSize (60, 20);
        box.onChange = [this]
        { ++changes; };
        mouse = std::make_unique<MouseDriver> (box);
    }

    ~Shown()
    {
        // The order matters: the driver goes first, as a host would close it, then any pop-up the
        // box has opened, and the members only after this body. The box is therefore still alive
        // while its pop-ups close.
        mouse.reset();
        closeAllCallOutBoxes();
    }

    // Declared before the driver, because the constructor hands the finished box to it.
    Box box;
    int changes = 0;
    std::unique_ptr<MouseDriver> mouse;
};

// One whole gesture with a single jump from fromY to toY, so the box sees no positions in between.
// That matters at the limits, where a long jump can overshoot without ever passing the last
// allowed value. A smaller y is further up. The x matters for boxes whose step depends on the side
// that was grabbed.
void drag (MouseDriver& mouse, int fromY, int toY, juce::ModifierKeys keys = leftButton, int x = 10)
{
    mouse.press ({x, fromY}, keys);
    mouse.drag ({x, toY}, keys);
    mouse.release ({x, toY});
}
} // namespace

//==============================================================================
TEST (NumberBox, TypedTextsAreReadAsLeadingIntegersAndClamped)
{
    int value = 8;
    NumberBox box ("Channel", &value, 0, 16);
    EXPECT_EQ (box.getButtonText(), "8");
    auto changes = 0;
    box.onChange = [&]
    { ++changes; };

    // Reading stops at the first character that does not belong to the integer, so "3.9" gives 3,
    // and a text without digits gives 0. The result is then clamped to 0..16: "40" ends at 16,
    // "-3" at 0, and a number too large for an int still ends at the maximum.
    const std::pair<const char*, int> cases[] = {{"40", 16}, {"-3", 0}, {" 7x", 7}, {"+5", 5}, {"3.9", 3}, {"abc", 0}, {"", 0}, {"99999999999999", 16}, {"12", 12}};

    for (const auto& [text, expected] : cases)
    {
        box.setValueFromText (text);
        EXPECT_EQ (value, expected) << text;
        EXPECT_EQ (box.getButtonText(), juce::String (expected)) << text;
    }

    // Typing reports a change even when the value stays the same: "abc" and "" both give 0, one
    // after the other, and both are counted.
    EXPECT_EQ (changes, (int) std::size (cases));
    EXPECT_FALSE (box.getWantsKeyboardFocus());
    EXPECT_FALSE (box.getMouseClickGrabsKeyboardFocus());
}

TEST (NumberBox, LimitsPullTheValueInOnlyWhenItLiesOutside)
{
    int value = 12;
    NumberBox box ("High key", &value, 0, 127);
    auto changes = 0;
    box.onChange = [&]
    { ++changes; };

    // The limit moves from 127 to 20, which still holds 12, so nothing is changed or reported. The
    // next limit, 10, pushes the value down and reports once.
    box.setMaximum (20);
    EXPECT_EQ (value, 12);
    EXPECT_EQ (changes, 0);
    box.setMaximum (10);
    EXPECT_EQ (value, 10);
    EXPECT_EQ (box.getButtonText(), "10");
    EXPECT_EQ (changes, 1);
    box.setMaximum (10);
    box.setMinimum (5);
    EXPECT_EQ (changes, 1);
    // Widening the range to 30 does not bring back the earlier 12: the value stays at 10 until the
    // new minimum of 11 lifts it.
    box.setMaximum (30);
    box.setMinimum (11);
    EXPECT_EQ (value, 11);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (box.getMinimum(), 11);
}

TEST (NumberBox, DragsStepEveryThreePixelsAndStopAtTheLimits)
{
    int value = 8;
    Shown<NumberBox> shown ("Channel", &value, 0, 16);
    auto& mouse = *shown.mouse;

    // Up raises, a step per 3 pixels; past the limit the last value inside stays.
    mouse.press ({10, 10});
    // 7 pixels up are two whole steps, 8 to 10. The distance counts from the press and the value
    // held then, not from the last event: y -14 is 24 pixels or 8 steps, giving 16, and y 13 is 3
    // pixels below the press, giving 7.
    mouse.drag ({10, 3});
    EXPECT_EQ (value, 10);
    mouse.drag ({10, -14});
    EXPECT_EQ (value, 16);
    // 10 steps from 8 would be 18, outside the range, so this event is ignored and not reported.
    // That is why three changes are counted for four drags.
    mouse.drag ({10, -20});
    EXPECT_EQ (value, 16);
    mouse.drag ({10, 13});
    EXPECT_EQ (value, 7);
    mouse.release ({10, 13});
    EXPECT_EQ (shown.changes, 3);
    EXPECT_EQ (shown.box.getButtonText(), "7");

    // Modifier keys and the right button leave it alone.
    for (auto keys : {juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier), altClick})
        drag (mouse, 10, -20, keys);

    EXPECT_EQ (value, 7);

    // At the top, dragging up does nothing, the wheel keeps 16 but is heard.
    value = 16;
    // The box works on the caller's int through a pointer, so a value written from outside needs
    // this call before the text shows it.
    shown.box.updateText();
    drag (mouse, 10, -20);
    EXPECT_EQ (value, 16);
    const auto changes = shown.changes;
    // Unlike a drag, the wheel clamps its result and calls onChange even if the value was already
    // at the limit.
    mouse.wheel ({10, 10}, 0.2f);
    EXPECT_EQ (value, 16);
    EXPECT_EQ (shown.changes, changes + 1);
    mouse.wheel ({10, 10}, -0.2f);
    EXPECT_EQ (value, 15);

    // Disabled, nothing moves it.
    shown.box.setEnabled (false);
    drag (mouse, 10, -20);
    mouse.wheel ({10, 10}, -0.2f);
    EXPECT_EQ (value, 15);
}

TEST (NumberBox, PaintsBackgroundOutlineAndTextLighterWhenHovered)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    int value = 5;
    Shown<NumberBox> shown ("Channel", &value, 0, 16);
    auto& box = shown.box;

    auto image = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (3, 3), theme->nearBlackColour);
    EXPECT_EQ (image.getPixelAt (0, 10), theme->slateGreyColour);
    EXPECT_EQ (image.getPixelAt (59, 3), theme->slateGreyColour);

    // Takes a fresh snapshot on each call and counts the pixels near the colour, leaving out the
    // one pixel border so the outline cannot count as text. The tolerance of 6 allows for small
    // differences of rendering.
    const auto textPixels = [&] (juce::Colour colour)
    {
        image = box.createComponentSnapshot (box.getLocalBounds());
        auto n = 0;

        for (int y = 1; y < 19; ++y)
            for (int x = 1; x < 59; ++x)
                n += coloursNear (image.getPixelAt (x, y), colour, 6) ? 1 : 0;

        return n;
    };

    EXPECT_GT (textPixels (theme->dimTextColour), 3);

    // Lighter under the mouse, each component 20 % nearer white.
    EXPECT_EQ (NumberBox::lightened (juce::Colour (0xff121212), 0.2f).getARGB(), 0xff414141u);
    shown.mouse->move ({30, 10});
    EXPECT_EQ (box.createComponentSnapshot (box.getLocalBounds()).getPixelAt (3, 3).getARGB(), 0xff414141u);
    EXPECT_GT (textPixels (NumberBox::lightened (theme->dimTextColour, 0.2f)), 3);
    // The mouse has to be away first, so that the lighter background below can come only from the
    // toggle state.
    shown.mouse->leave();
    box.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (box.createComponentSnapshot (box.getLocalBounds()).getPixelAt (3, 3).getARGB(), 0xff414141u);
    box.setToggleState (false, juce::dontSendNotification);

    // Disabled: no text.
    box.setEnabled (false);
    EXPECT_EQ (textPixels (theme->dimTextColour), 0);
}

//==============================================================================
TEST (NoteBox, NoteNamesAndTypedNotes)
{
    struct NameCase
    {
        int note, middleCOctave;
        const char* name;
    };

    // The octave is note / 12 + middleCOctave - 5. Note 127 with middle C at 3 is 10 + 3 - 5 = 8,
    // remainder 7, hence G8; note 0 gives -2.
    const NameCase names[] = {{60, 3, "C3"}, {0, 3, "C-2"}, {127, 3, "G8"}, {61, 3, "C#3"}, {70, 3, "A#3"}, {60, 4, "C4"}, {60, 5, "C5"}, {11, 5, "B0"}};

    for (const auto& c : names)
        EXPECT_EQ (NoteBox::getNoteName (c.note, c.middleCOctave), c.name) << c.note;

    EXPECT_EQ (NoteBox::getFlatNoteName (61, 4), "Db4");

    int value = 0;
    NoteBox box ("Low key", 4, false, &value, nullptr);
    EXPECT_EQ (box.getButtonText(), "C-1");

    // Here middle C is C4, so "G9" is 10 * 12 + 7 = 127, the top note. "G#9" would be 128 and
    // counts as unreadable, giving 0, whereas the plain number "200" is clamped to 127. Note
    // letters must be capitals: "c4" gives 0.
    const std::pair<const char*, int> typed[] = {{"C4", 60}, {"Db4", 61}, {"C#4", 61}, {"c4", 0}, {"64", 64}, {"Bb-1", 10}, {"G9", 127}, {"G#9", 0}, {"H4", 0}, {"200", 127}, {" 12", 12}};

    for (const auto& [text, note] : typed)
    {
        box.setValueFromText (text);
        EXPECT_EQ (value, note) << text;
    }

    box.setValueFromText ("64");
    EXPECT_EQ (box.getButtonText(), "E4");
}

TEST (NoteBox, LearnsTheNextNoteFromTheEventBus)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    EventBroadcaster bus;
    int value = 60;
    Shown<NoteBox> shown ("Low key", 3, false, &value, &bus);
    auto& box = shown.box;
    auto toggles = 0;
    // Called both when learning starts and when it ends, so each complete round adds two to the
    // count.
    box.onLearnToggled = [&]
    { ++toggles; };

    // Without swapped gestures a right click learns: black, "?", listening.
    shown.mouse->click ({30, 10}, rightButton);
    EXPECT_TRUE (box.isLearning());
    EXPECT_EQ (toggles, 1);
    EXPECT_EQ (box.getButtonText(), "?");
    // Hovering lightens the background, so the mouse must leave before the plain learning colour
    // can be read.
    shown.mouse->leave();
    EXPECT_EQ (box.createComponentSnapshot (box.getLocalBounds()).getPixelAt (3, 3).getARGB(), 0xff000000u);
    // The box listens to the bus only while it learns; the count is back to 0 once the note has
    // arrived.
    EXPECT_EQ (bus.getNumListeners(), 1);

    // The wheel waits (any press would end learning).
    shown.mouse->wheel ({10, 10}, 0.2f);
    EXPECT_EQ (value, 60);

    // The note reaches the box through the message loop, not within this call, so the test has to
    // run the loop until learning ends.
    bus.sendEvent (64);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! box.isLearning(); },
                                      2000));
    EXPECT_EQ (value, 64);
    EXPECT_EQ (box.getButtonText(), "E3");
    EXPECT_EQ (shown.changes, 1);
    EXPECT_EQ (toggles, 2);
    EXPECT_EQ (bus.getNumListeners(), 0);
    shown.mouse->leave();
    EXPECT_EQ (box.createComponentSnapshot (box.getLocalBounds()).getPixelAt (3, 3), theme->nearBlackColour);

    // Another event of the bus (a patch loaded) ends learning, the note stays.
    shown.mouse->click ({30, 10}, rightButton);
    // 134 lies above 127, the highest note, so the box ends learning without taking it as a value.
    bus.sendEvent (134);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! box.isLearning(); },
                                      2000));
    EXPECT_EQ (value, 64);
    EXPECT_EQ (shown.changes, 1);
    EXPECT_EQ (toggles, 4);

    // A click ends learning without a change; a later note is not taken.
    shown.mouse->click ({30, 10}, rightButton);
    shown.mouse->click ({30, 10});
    EXPECT_FALSE (box.isLearning());
    EXPECT_EQ (toggles, 6);
    bus.sendEvent (40);
    // Gives the event a chance to be delivered; without this the check below would pass even if
    // the box still listened.
    pumpMessages();
    EXPECT_EQ (value, 64);

    // Alt adds octaves to the wheel.
    shown.mouse->wheel ({10, 10}, -0.2f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (value, 52);
}

TEST (NoteBox, SwappedGesturesLearnWithAltAndEditWithTheMenuClick)
{
    EventBroadcaster bus;
    int value = 60;
    Shown<NoteBox> shown ("Trigger key", 3, true, &value, &bus);

    // The third constructor argument swaps the gestures: Alt with a click now starts learning, and
    // the right click, which learned in the test before, opens the editor instead.
    shown.mouse->click ({30, 10}, altClick);
    EXPECT_TRUE (shown.box.isLearning());
    shown.mouse->click ({30, 10});
    EXPECT_FALSE (shown.box.isLearning());

    shown.mouse->click ({30, 10}, rightButton);
    EXPECT_FALSE (shown.box.isLearning());
    auto* editor = findOpenEditor<PopupValueEditor>();
    // An assertion that stops the test, since the next lines dereference the pointer.
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->titleLabel.getText(), "Trigger key");
    EXPECT_EQ (editor->textEditor.getText(), "C3");
}

TEST (NoteBox, GoesQuietlyWhileLearningAndOutlivesItsBus)
{
    auto bus = std::make_unique<EventBroadcaster>();
    int value = 60;

    {
        Shown<NoteBox> shown ("Low key", 3, false, &value, bus.get());
        shown.mouse->click ({30, 10}, rightButton);
        ASSERT_TRUE (shown.box.isLearning());
        // Sent just before the box is destroyed, so the note is still on its way when its receiver
        // goes. The bus and the value are declared outside the block and outlive the box.
        bus->sendEvent (62);
    }

    // The box stopped listening before it went; its queued note finds nobody.
    EXPECT_EQ (bus->getNumListeners(), 0);
    pumpMessages();
    EXPECT_EQ (value, 60);

    Shown<NoteBox> shown ("Low key", 3, false, &value, bus.get());
    shown.mouse->click ({30, 10}, rightButton);
    // The bus goes while the box is still learning from it. The click that follows must end
    // learning without touching the deleted bus, and bring back the note name in place of "?".
    bus.reset();
    shown.mouse->click ({30, 10});
    EXPECT_FALSE (shown.box.isLearning());
    EXPECT_EQ (shown.box.getButtonText(), "C3");
}

//==============================================================================
TEST (TransposeBox, SignedTextsOctaveDragsAndDoubleClickToZero)
{
    int value = 5;
    Shown<TransposeBox> shown ("Transpose", &value, -48, 48);
    auto& box = shown.box;
    EXPECT_EQ (box.getButtonText(), "+5");

    for (const auto& [v, text] : {std::pair<int, const char*>{0, "0"}, {-12, "-12"}, {48, "+48"}})
    {
        box.setValue (v);
        EXPECT_EQ (box.getButtonText(), text);
    }

    box.setValue (5);
    shown.mouse->doubleClick ({30, 10});
    EXPECT_EQ (value, 0);
    EXPECT_EQ (box.getButtonText(), "0");
    const auto changes = shown.changes;
    // The value is already 0, so a second reset must not be reported as a change.
    shown.mouse->doubleClick ({30, 10});
    EXPECT_EQ (shown.changes, changes);

    // Down 30 pixels with Alt: an octave down; without it 3 semitones.
    drag (*shown.mouse, 10, 40, altClick);
    EXPECT_EQ (value, -12);
    drag (*shown.mouse, 10, -15);
    EXPECT_EQ (value, -10);
    // An octave takes 24 pixels.
    drag (*shown.mouse, 10, -13, altClick);
    EXPECT_EQ (value, -10);
    drag (*shown.mouse, 10, -14, altClick);
    EXPECT_EQ (value, 2);

    shown.mouse->wheel ({10, 10}, 0.2f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (value, 14);
    shown.mouse->wheel ({10, 10}, -0.2f);
    EXPECT_EQ (value, 13);
    box.setValue (45);
    // 45 + 12 would be 57, so the wheel clamps to 48 instead of refusing the step.
    shown.mouse->wheel ({10, 10}, 0.2f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (value, 48);
}

//==============================================================================
TEST (TempoBox, ShowsTheTempoInTheChosenUnitAndReadsItBack)
{
    double tempo = 120.0;
    TempoBox box ("Tempo", &tempo, 20.0, 400.0);
    auto changes = 0;
    box.onChange = [&]
    { ++changes; };
    EXPECT_EQ (box.getButtonText(), "120.00");

    // The scale affects only what is shown and typed; the tempo behind it stays 120.
    box.setDisplayScale (2.0, "1/8 notes/min");
    EXPECT_EQ (box.getButtonText(), "240.00");
    EXPECT_EQ (box.unitName, "1/8 notes/min");

    // Typed numbers are divided by the scale of 2 before they are clamped to 20..400: "300" is
    // 150, while "1e3" is 500 and ends at 400. A text without a number counts as 0 and ends at the
    // minimum.
    const std::pair<const char*, double> typed[] = {{"300", 150.0}, {"241.5", 120.75}, {"1e3", 400.0}, {"abc", 20.0}, {"-5", 20.0}, {"inf", 400.0}};

    for (const auto& [text, expected] : typed)
    {
        box.setValueFromText (text);
        EXPECT_DOUBLE_EQ (tempo, expected) << text;
    }

    EXPECT_EQ (changes, (int) std::size (typed));
    // The second argument decides whether onChange is called; the text is refreshed even when it
    // is not.
    box.setValue (90.0, false);
    EXPECT_EQ (box.getButtonText(), "180.00");
    EXPECT_EQ (changes, (int) std::size (typed));
    box.setValue (1000.0, true);
    EXPECT_EQ (tempo, 400.0);
    EXPECT_EQ (changes, (int) std::size (typed) + 1);

    // A negative scale counts as 0: the box shows 0 and takes typed tempos as they are.
    box.setDisplayScale (-1.0, "none");
    EXPECT_EQ (box.getButtonText(), "0.00");
    // With a scale of 0 the typed number cannot be divided, so 99 is stored unchanged.
    box.setValueFromText ("99");
    EXPECT_EQ (tempo, 99.0);
}

TEST (TempoBox, CoarseAndFineZonesForTheWheelAndDrags)
{
    double tempo = 120.5;
    Shown<TempoBox> shown ("Tempo", &tempo, 20.0, 400.0);
    // At a width of 100 the zones meet at x = 60, so x = 10 is coarse and x = 80 fine.
    shown.box.setSize (100, 24);
    auto& mouse = *shown.mouse;

    // The left 60 % steps by whole numbers, cutting the fraction.
    mouse.wheel ({10, 12}, 0.2f);
    EXPECT_EQ (tempo, 121.0);
    mouse.wheel ({10, 12}, -0.2f);
    EXPECT_EQ (tempo, 120.0);
    // The right 40 % by hundredths.
    mouse.wheel ({80, 12}, 0.2f);
    EXPECT_DOUBLE_EQ (tempo, 120.01);
    EXPECT_EQ (shown.box.getButtonText(), "120.01");

    // Dragging up 12 pixels: two steps in either zone.
    drag (mouse, 12, 0, leftButton, 80);
    EXPECT_TRUE (shown.box.isInFineZone());
    EXPECT_DOUBLE_EQ (tempo, 120.03);
    // A step takes 6 pixels, so 12 pixels are two. The coarse zone cuts 120.03 to 120 first and
    // arrives at 122 exactly.
    drag (mouse, 12, 0, leftButton, 10);
    EXPECT_FALSE (shown.box.isInFineZone());
    EXPECT_EQ (tempo, 122.0);
    // Less than a step changes nothing; outside the range stops at the last value.
    const auto changes = shown.changes;
    drag (mouse, 12, 8, leftButton, 10);
    EXPECT_EQ (shown.changes, changes);
    tempo = 398.0;
    // 36 pixels are 6 steps, and 404 is out of range, so the single jump is dropped and 398 stays.
    // The shorter drag after it lands on 400 exactly, which is still allowed.
    drag (mouse, 12, -24, leftButton, 10);
    EXPECT_EQ (tempo, 398.0);
    drag (mouse, 12, 0, leftButton, 10);
    EXPECT_EQ (tempo, 400.0);

    // The wheel at a limit stays there and is still heard.
    const auto before = shown.changes;
    mouse.wheel ({10, 12}, 0.2f);
    EXPECT_EQ (tempo, 400.0);
    EXPECT_EQ (shown.changes, before + 1);
}

TEST (TempoBox, PaintsARoundedBoxInTheComboOutline)
{
    juce::SharedResourcePointer<GuiTheme> theme;
    double tempo = 120.0;
    TempoBox box ("Tempo", &tempo, 20.0, 400.0);
    box.setSize (100, 24);
    const auto outline = box.getLookAndFeel().findColour (juce::ComboBox::outlineColourId);

    auto image = box.createComponentSnapshot (box.getLocalBounds());
    // The rounded corner leaves this pixel mostly transparent, while the middle of the top edge
    // carries the outline.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() < 128, true);
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 0), outline, 4));
    EXPECT_EQ (image.getPixelAt (5, 5), theme->nearBlackColour);

    box.setEnabled (false);
    image = box.createComponentSnapshot (box.getLocalBounds());
    // Disabling darkens the outline by 0.4; the tolerance allows for rounding when the edge is
    // drawn.
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 0), outline.darker (0.4f), 4));
}
