// The popup editors in their call-out boxes: layout, the old value selected
// for typing, Enter applying through the keyboard, the close button applying
// nothing, notes played into a note box's editor through the real event bus,
// and editors whose box, parameter or bus is deleted while they are open.
#include "gui/toolkit/PopupEditors.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ValueBoxes.h"

#include <gtest/gtest.h>

namespace
{
// Each test opens an editor from a control, waits for its field to get the focus, types, and then
// checks both the caller's variable and that the box has gone. The waits have a limit, so a focus
// or a close that does not come fails the test instead of hanging it.
class PopupEditorTest : public ::testing::Test
{
protected:
    // Some tests leave an editor open at their end. By now the test body's locals, such as the
    // boxes and mouse drivers, are destroyed, while the holder still exists, so such an editor has
    // already outlived the control that opened it.
    void TearDown() override { EXPECT_TRUE (closeAllCallOutBoxes()); }

    // Waits until the editor's field has the keyboard focus, as it takes it
    // once the box is showing.
    static bool focused (PopupEditor* editor)
    {
        // The null check comes first, so a failed lookup gives false and not a crash inside the
        // wait. Passing false asks for the focus of the field itself, not of a child.
        return editor != nullptr && runMessageLoopUntil ([editor]
                                                         { return editor->textEditor.hasKeyboardFocus (false); },
                                                         2000);
    }

    // Presses Return in the editor; the text field answers asynchronously.
    static void enter (PopupEditor& editor)
    {
        // The pump lets the field's answer run before the caller compares values. The box may
        // close during it, so no test reads the editor after this call.
        pressKey (editor, juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
    }

    // Types into the editor and presses Return, through its window.
    static void typeAndEnter (PopupEditor& editor, const juce::String& text)
    {
        // Typing replaces the old value only while that is selected, which is why the callers wait
        // for focused() first.
        typeText (editor, text);
        enter (editor);
    }

    // Closing needs the message loop, so this polls. The search is by the base class and therefore
    // covers value, parameter and string editors alike.
    static bool closes()
    {
        return runMessageLoopUntil ([]
                                    { return findOpenEditor<PopupEditor>() == nullptr; },
                                    2000);
    }

    // A holder window for the controls that open the editors.
    juce::Component holder;
};
} // namespace

TEST_F (PopupEditorTest, LayoutOfTheEditors)
{
    int value = 7;
    NumberBox box ("Channel", &value, 0, 16);
    box.setSize (40, 20);
    MouseDriver mouse (box);

    auto* editor = PopupValueEditor::show (&box, "Channel", nullptr);
    ASSERT_NE (editor, nullptr);
    // The numbers follow from a margin of 10 in a box of 200 by 80: title and field are 200 - 2 *
    // 10 = 180 wide, the field ends at 46 + 24 = 70, and the close button fills the top right
    // corner from 200 - 20 = 180.
    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (0, 0, 200, 80));
    EXPECT_EQ (editor->titleLabel.getBounds(), juce::Rectangle<int> (10, 10, 180, 20));
    EXPECT_EQ (editor->textEditor.getBounds(), juce::Rectangle<int> (10, 46, 180, 24));
    EXPECT_EQ (editor->closeButton.getBounds(), juce::Rectangle<int> (180, 0, 20, 20));
    EXPECT_EQ (editor->closeButton.getName(), "closeButton");
    EXPECT_EQ (editor->titleLabel.getJustificationType(), juce::Justification::centred);
    EXPECT_FALSE (editor->textEditor.isMultiLine());

    // The box points at the control that opened it, from beside it.
    ASSERT_NE (editor->callOutBox, nullptr);
    EXPECT_EQ (editor->getParentComponent(), editor->callOutBox);
    const auto boxArea = editor->callOutBox->getScreenBounds();
    const auto target = box.getScreenBounds();
    // Two checks make "beside": the control's centre is not covered by the box, yet lies within 40
    // pixels of its edge.
    EXPECT_FALSE (boxArea.contains (target.getCentre()));
    EXPECT_TRUE (boxArea.expanded (40).contains (target.getCentre()));

    juce::SharedResourcePointer<GuiTheme> theme;

    // The close glyph is drawn in the theme's text colour: white on the
    // button's background, and only along the X's diagonals.
    const auto glyph = editor->closeButton.createComponentSnapshot (editor->closeButton.getLocalBounds());
    auto onDiagonals = 0, elsewhere = 0;

    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            const auto pixel = glyph.getPixelAt (x, y);

            // The conditional picks which counter to increment. Pixel (3, 4) belongs to the
            // falling diagonal, as |3 - 4| is 1, and (3, 16) to the rising one, as 3 + 16 - 19 is
            // 0. The tolerance of one pixel leaves room for the strokes' width.
            if (pixel.getRed() > 230 && pixel.getGreen() > 230 && pixel.getBlue() > 230)
                ++(std::abs (x - y) <= 1 || std::abs (x + y - 19) <= 1 ? onDiagonals : elsewhere);
        }
    }

    EXPECT_GT (onDiagonals, 0);
    EXPECT_EQ (elsewhere, 0);

    std::vector<juce::Colour> fills;
    // The lambda calls itself to walk the drawable's tree, so it needs a named std::function that
    // it can capture by reference. Transparent shapes are left out; the comparison below then
    // demands exactly one visible shape, in the theme's colour.
    std::function<void (const juce::Component*)> collect = [&] (const juce::Component* c)
    {
        if (auto* shape = dynamic_cast<const juce::DrawableShape*> (c))
            if (! shape->getFill().colour.isTransparent())
                fills.push_back (shape->getFill().colour);

        for (auto* child : c->getChildren())
            collect (child);
    };
    collect (editor->closeButton.getNormalImage());
    EXPECT_EQ (fills, (std::vector<juce::Colour>{theme->textColour}));

    // Smaller than its margins, the content has no room.
    editor->setSize (15, 15);
    // The button shrinks from its usual 20 to the 15 available, while two margins of 10 already
    // exceed the width, which leaves the field empty instead of giving it a negative size.
    EXPECT_EQ (editor->closeButton.getBounds(), juce::Rectangle<int> (0, 0, 15, 15));
    EXPECT_TRUE (editor->textEditor.getBounds().isEmpty());

    auto* wide = PopupStringEditor::show ("subset name", "Drums", &box, nullptr);
    // The string editor is 100 wider; heights and margins stay the same, so the field becomes 300
    // - 20 = 280 wide and the button moves to 300 - 20 = 280.
    EXPECT_EQ (wide->getLocalBounds(), juce::Rectangle<int> (0, 0, 300, 80));
    EXPECT_EQ (wide->closeButton.getBounds(), juce::Rectangle<int> (280, 0, 20, 20));
    EXPECT_EQ (wide->textEditor.getBounds(), juce::Rectangle<int> (10, 46, 280, 24));
    EXPECT_EQ (wide->titleLabel.getText(), "Edit subset name below and hit Enter");
}

TEST_F (PopupEditorTest, ARightClickedNumberBoxTakesTheTypedValueOnEnter)
{
    int value = 7;
    NumberBox box ("Channel", &value, 0, 16);
    box.setSize (40, 20);
    auto changes = 0;
    box.onChange = [&]
    { ++changes; };
    MouseDriver mouse (box);

    mouse.click ({20, 10}, juce::ModifierKeys::rightButtonModifier);
    auto* editor = findOpenEditor<PopupValueEditor>();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->titleLabel.getText(), "Channel");

    // The old value is selected, so typing replaces it.
    ASSERT_TRUE (focused (editor));
    // This check is what proves the selection: an unselected 7 would turn the typed text into 740
    // or 407, which the limit of 16 below would hide.
    EXPECT_EQ (editor->textEditor.getHighlightedText(), "7");
    typeAndEnter (*editor, "40");
    // 40 lies above the box's maximum, so the variable and the button's text both get 16, and
    // onChange runs once for the whole entry.
    EXPECT_EQ (value, 16);
    EXPECT_EQ (box.getButtonText(), "16");
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (closes());
}

TEST_F (PopupEditorTest, TheCloseButtonAppliesNothing)
{
    int value = 7;
    NumberBox box ("Channel", &value, 0, 16);
    box.setSize (40, 20);
    MouseDriver mouse (box);

    auto* editor = PopupValueEditor::show (&box, "Channel", nullptr);
    ASSERT_TRUE (focused (editor));
    // 12 is within 0 to 16, so a value still at 7 afterwards can't be the result of clamping.
    typeText (*editor, "12");
    EXPECT_EQ (editor->textEditor.getText(), "12");
    EXPECT_TRUE (clickInWindow (editor->closeButton));
    EXPECT_TRUE (closes());
    EXPECT_EQ (value, 7);
}

TEST_F (PopupEditorTest, NotesPlayedWhileANoteBoxIsEditedAreEnteredAtOnce)
{
    EventBroadcaster bus;
    int value = 48;
    NoteBox box ("Low key", 3, false, &value, &bus);
    box.setSize (40, 20);
    std::vector<int> changes;
    box.onChange = [&]
    { changes.push_back (value); };
    MouseDriver mouse (box);

    // Alt edits while the gestures are not swapped.
    mouse.click ({20, 10}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    auto* editor = findOpenEditor<PopupValueEditor>();
    ASSERT_NE (editor, nullptr);
    // Note names here put 60 at C3, so 48, one octave lower, reads C2.
    EXPECT_EQ (editor->textEditor.getText(), "C2");
    EXPECT_FALSE (box.isLearning());

    bus.sendEvent (60);
    // Notes reach the editor through the message loop, hence the wait. The value checked after it
    // has changed already, without Enter.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->textEditor.getText() == "C3"; },
                                      2000));
    EXPECT_EQ (value, 60);
    bus.sendEvent (64);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->textEditor.getText() == "E3"; },
                                      2000));

    // The bus's own events are no notes.
    bus.sendEvent (134);
    bus.sendEvent (128);
    pumpMessages();
    EXPECT_EQ (editor->textEditor.getText(), "E3");
    EXPECT_EQ (changes, (std::vector<int>{60, 64}));

    // Enter applies the text shown.
    ASSERT_TRUE (focused (editor));
    enter (*editor);
    EXPECT_EQ (value, 64);
    // Enter applies 64 again although the value is 64 already, and onChange still runs: the calls
    // are 60, 64 and 64.
    EXPECT_EQ (changes.size(), 3u);
    EXPECT_TRUE (closes());
    // A closed editor must have left the bus, otherwise the next note would be sent to a deleted
    // listener.
    EXPECT_EQ (bus.getNumListeners(), 0);

    // A typed flat name works as well.
    editor = PopupValueEditor::show (&box, "Low key", &bus);
    ASSERT_TRUE (focused (editor));
    typeAndEnter (*editor, "Eb4");
    // C4 is 72 and E flat lies three semitones above it, giving 75. Only the number is stored, so
    // the button spells it with a sharp.
    EXPECT_EQ (value, 75);
    EXPECT_EQ (box.getButtonText(), "D#4");
}

TEST_F (PopupEditorTest, AnEditorWhoseBoxIsDeletedWhileOpenOnlyCloses)
{
    EventBroadcaster bus;
    int value = 60;
    // The box is on the heap so that it can be destroyed in mid-test. Its third argument is true
    // where the test before passed false, and here a plain right click opens the editor.
    auto box = std::make_unique<NoteBox> ("Low key", 3, true, &value, &bus);
    box->setSize (40, 20);
    auto mouse = std::make_unique<MouseDriver> (*box);

    mouse->click ({20, 10}, juce::ModifierKeys::rightButtonModifier);
    auto* editor = findOpenEditor<PopupValueEditor>();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (focused (editor));

    // The layer strip holding the box is rebuilt while the editor is open.
    mouse.reset();
    box.reset();
    bus.sendEvent (62);
    pumpMessages();
    // 62 would read D3 if the editor still followed notes for the deleted box.
    EXPECT_EQ (editor->textEditor.getText(), "C3");
    typeAndEnter (*editor, "D3");
    EXPECT_TRUE (closes());
    EXPECT_EQ (value, 60);
    EXPECT_EQ (bus.getNumListeners(), 0);
}

TEST_F (PopupEditorTest, AnEditorOutlivesItsNoteSource)
{
    auto bus = std::make_unique<EventBroadcaster>();
    int value = 60;
    NoteBox box ("Low key", 3, true, &value, bus.get());
    box.setSize (40, 20);
    MouseDriver mouse (box);

    auto* editor = PopupValueEditor::show (&box, "Low key", bus.get());
    ASSERT_TRUE (focused (editor));
    // Both the editor and the box were given this bus. Typing must go on working without it: A3 is
    // nine semitones above C3, so 60 + 9 = 69.
    bus.reset();
    typeAndEnter (*editor, "A3");
    EXPECT_EQ (value, 69);
    EXPECT_TRUE (closes());
}

TEST_F (PopupEditorTest, TheParameterEditorSetsThePlainValueClamped)
{
    MyParameter parameter (0, 0.0f, 1.0f, 0.5f);
    std::vector<float> plainValues;
    parameter.setValueCallback ([&] (int, float v)
                                { plainValues.push_back (v); });
    holder.setSize (100, 20);
    MouseDriver mouse (holder);

    auto* editor = PopupParameterEditor::show (&parameter, &holder, "Level");
    EXPECT_EQ (editor->titleLabel.getText(), "Level");
    ASSERT_TRUE (focused (editor));
    EXPECT_EQ (editor->textEditor.getHighlightedText(), "0.5");
    // The range is 0 to 1, so plain and normalised values coincide: 2 is clamped to 1, and the
    // callback hears the clamped value once.
    typeAndEnter (*editor, "2");
    EXPECT_EQ (parameter.getValue(), 1.0f);
    EXPECT_EQ (plainValues, (std::vector<float>{1.0f}));
    EXPECT_TRUE (closes());

    // Texts without a number count as 0; numbers are read up to the first
    // other character.
    MyParameter level (0, -60.0f, 12.0f, 0.0f);
    // "-100" is clamped to the lower end, -60. The exponent in "1e1" counts as part of the number
    // and gives 10, not 1.
    const std::pair<const char*, float> typed[] = {{"abc", 0.0f}, {"-6.5 dB", -6.5f}, {"-100", -60.0f}, {"1e1", 10.0f}};

    for (const auto& [text, plain] : typed)
    {
        editor = PopupParameterEditor::show (&level, &holder, "Level");
        ASSERT_TRUE (focused (editor));
        typeAndEnter (*editor, text);
        EXPECT_NEAR (level.getDenormalisedValue(), plain, 1e-4f) << text;
        // Each editor has to be gone before the next round opens one and waits for its focus.
        EXPECT_TRUE (closes());
    }

    // The last round left 10, which is shown without decimals.
    EXPECT_EQ (PopupParameterEditor::show (&level, &holder, "Level")->textEditor.getText(), "10");
}

TEST_F (PopupEditorTest, AParameterDeletedWhileItsEditorIsOpenIsLeftAlone)
{
    auto parameter = std::make_unique<MyParameter> (0, -60.0f, 12.0f, 0.0f);
    holder.setSize (100, 20);
    MouseDriver mouse (holder);

    auto* editor = PopupParameterEditor::show (parameter.get(), &holder, "Level");
    ASSERT_TRUE (focused (editor));
    // No value is left to compare, so the check is that Enter still closes the box.
    parameter.reset();
    typeAndEnter (*editor, "3");
    EXPECT_TRUE (closes());
}

TEST_F (PopupEditorTest, StringEditorCallsBackOnEnter)
{
    holder.setSize (100, 20);
    MouseDriver mouse (holder);
    juce::StringArray entered;

    auto* editor = PopupStringEditor::show ("subset name", "Drums", &holder, [&] (const juce::String& text)
                                            { entered.add (text); });
    ASSERT_TRUE (focused (editor));
    EXPECT_EQ (editor->textEditor.getHighlightedText(), "Drums");
    typeAndEnter (*editor, "Keys");
    // Comparing the whole array also catches a second call, or a text in which "Drums" was not
    // replaced.
    EXPECT_EQ (entered, juce::StringArray ("Keys"));
    EXPECT_TRUE (closes());

    // Without a callback Enter only closes.
    editor = PopupStringEditor::show ("folder name", "", &holder, nullptr);
    ASSERT_TRUE (focused (editor));
    typeAndEnter (*editor, "Pads");
    EXPECT_TRUE (closes());
}

TEST_F (PopupEditorTest, TheTempoBoxTypesATempoInItsUnit)
{
    double tempo = 120.0;
    TempoBox box ("Tempo", &tempo, 20.0, 400.0);
    box.setDisplayScale (2.0, "1/8 notes/min");
    box.setSize (100, 24);
    MouseDriver mouse (box);

    mouse.click ({20, 12}, juce::ModifierKeys::rightButtonModifier);
    auto* editor = findOpenEditor<PopupStringEditor>();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->titleLabel.getText(), "Edit 1/8 notes/min below and hit Enter");
    ASSERT_TRUE (focused (editor));
    // The box shows the tempo times its display scale, 120 * 2 = 240. Typed text goes the other
    // way, 300 / 2 = 150, which is within 20 to 400.
    EXPECT_EQ (editor->textEditor.getHighlightedText(), "240.00");
    typeAndEnter (*editor, "300");
    EXPECT_EQ (tempo, 150.0);
    EXPECT_EQ (box.getButtonText(), "300.00");
    EXPECT_TRUE (closes());
}

TEST_F (PopupEditorTest, ATempoBoxDeletedWhileItsEditorIsOpenIsLeftAlone)
{
    double tempo = 120.0;
    auto box = std::make_unique<TempoBox> ("Tempo", &tempo, 20.0, 400.0);
    box->setSize (100, 24);
    auto mouse = std::make_unique<MouseDriver> (*box);

    mouse->click ({20, 12}, juce::ModifierKeys::rightButtonModifier);
    auto* editor = findOpenEditor<PopupStringEditor>();
    ASSERT_TRUE (focused (editor));
    mouse.reset();
    box.reset();
    // 90 is a valid tempo and no display scale is set, so an editor that still wrote through the
    // deleted box would change 120 to 90.
    typeAndEnter (*editor, "90");
    EXPECT_TRUE (closes());
    EXPECT_EQ (tempo, 120.0);
}
