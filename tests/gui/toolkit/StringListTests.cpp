// String lists and their stack, clicked as a person would: the header opens
// and closes, rows are selected with the list box's modifier rules, "Clear"
// deselects, the right-hand strip ignores clicks, and the stack follows the
// lists' heights.
#include "gui/toolkit/StringLists.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour highlight (0x6666cdaa);

juce::Point<int> rowPoint (int row, int x = 40)
{
    return {x, StringListComponent::headerHeight + row * StringListComponent::rowHeight + 11};
}

const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
} // namespace

TEST (StringListComponent, HeaderOpensAndClosesEvenWithoutItems)
{
    juce::StringArray nothing;
    StringListComponent list ("Tags", &nothing);
    list.setSize (200, 26);
    auto toggles = 0;
    list.onOpenClose = [&]
    { ++toggles; };

    // Closed, the triangle points right: its tip is at 19.5, 13.
    const juce::Colour white (0xffffffff);
    EXPECT_FALSE (list.isOpen);
    EXPECT_EQ (pixelAt (list, 17, 13), white);
    EXPECT_NE (pixelAt (list, 13, 17), white);

    MouseDriver mouse (list);
    mouse.click ({100, 10});
    EXPECT_TRUE (list.isOpen);
    EXPECT_EQ (toggles, 1);
    EXPECT_EQ (list.getWantedHeight(), 26);

    // Open, it points down.
    EXPECT_EQ (pixelAt (list, 13, 17), white);
    EXPECT_NE (pixelAt (list, 17, 13), white);

    // A press below the header released in it does not toggle.
    list.setSize (200, 60);
    mouse.press ({100, 40});
    mouse.drag ({100, 10});
    mouse.release ({100, 10});
    EXPECT_EQ (toggles, 1);

    mouse.click ({100, 10});
    EXPECT_FALSE (list.isOpen);
    EXPECT_EQ (toggles, 2);
}

TEST (StringListComponent, CtrlSelectsRowsClearDeselectsAndTheRightStripIgnoresClicks)
{
    juce::StringArray items ({"Bass", "Keys", "Pads", "Strings", "Synth"});
    StringListComponent list ("Categories", &items);
    list.isOpen = true;
    list.setSize (240, list.getWantedHeight());
    auto changes = 0;
    list.onSelectionChanged = [&]
    { ++changes; };

    // The list box fills the space below the header; "Clear" waits hidden in
    // the header, 38 x 18 and 34 pixels from the right edge.
    EXPECT_EQ (list.listBox.getBounds(), juce::Rectangle<int> (0, 26, 240, 110));
    EXPECT_EQ (list.clearButton.getBounds(), juce::Rectangle<int> (168, 4, 38, 18));
    EXPECT_FALSE (list.clearButton.isVisible());
    EXPECT_EQ (list.listBox.getRowHeight(), 22);
    EXPECT_TRUE (list.listBox.getModel() == &list.model);

    MouseDriver mouse (list);
    mouse.click (rowPoint (1));
    mouse.click (rowPoint (3), ctrl);
    EXPECT_EQ (list.listBox.getSelectedRows().size(), 2);
    EXPECT_TRUE (list.listBox.isRowSelected (1));
    EXPECT_TRUE (list.listBox.isRowSelected (3));
    EXPECT_TRUE (list.hasSelection);
    EXPECT_TRUE (list.clearButton.isVisible());
    EXPECT_EQ (changes, 2);

    // Header and selected rows are highlighted up to 22 pixels from the
    // right; the selected text is white, the others dim.
    EXPECT_TRUE (coloursNear (pixelAt (list, 120, 2), highlight, 3));
    EXPECT_EQ (pixelAt (list, 225, 2).getAlpha(), 0);
    EXPECT_TRUE (coloursNear (pixelAt (list, 4, rowPoint (1).y), highlight, 3));
    EXPECT_EQ (pixelAt (list, 4, rowPoint (2).y).getAlpha(), 0);
    EXPECT_EQ (pixelAt (list, 228, rowPoint (1).y).getAlpha(), 0);

    // Ctrl flips a selected row; a click in the right-hand strip changes
    // nothing; Shift extends from the last selected row.
    mouse.click (rowPoint (3), ctrl);
    EXPECT_FALSE (list.listBox.isRowSelected (3));
    mouse.click (rowPoint (4, 240 - 15));
    EXPECT_EQ (list.listBox.getNumSelectedRows(), 1);
    mouse.click (rowPoint (4, 240 - 23));
    EXPECT_TRUE (list.listBox.isRowSelected (4));
    mouse.click (rowPoint (2), shift);
    EXPECT_EQ (list.listBox.getNumSelectedRows(), 3);

    // The selection survives closing, and the header stays highlighted.
    mouse.click ({100, 10});
    list.setSize (240, list.getWantedHeight());
    EXPECT_FALSE (list.isOpen);
    EXPECT_EQ (list.listBox.getNumSelectedRows(), 3);
    EXPECT_TRUE (coloursNear (pixelAt (list, 120, 2), highlight, 3));

    // "Clear" deselects everything and says so.
    changes = 0;
    mouse.click (list.clearButton.getBounds().getCentre());
    EXPECT_EQ (list.listBox.getNumSelectedRows(), 0);
    EXPECT_FALSE (list.hasSelection);
    EXPECT_FALSE (list.clearButton.isVisible());
    EXPECT_GE (changes, 1);
    EXPECT_EQ (pixelAt (list, 120, 2).getAlpha(), 0);
}

TEST (StringListComponent, ClearButtonLayoutForNarrowLists)
{
    juce::StringArray items ({"A"});
    StringListComponent list ("Authors", &items);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> clear;
    };

    const Case cases[] = {
        {300, 26, {228, 4, 38, 18}},
        {60, 26, {4, 4, 22, 18}},
        {30, 26, {4, 4, 0, 18}},
        {100, 12, {28, 4, 38, 4}},
    };

    for (const auto& c : cases)
    {
        list.setSize (c.width, c.height);
        EXPECT_EQ (list.clearButton.getBounds(), c.clear) << c.width << " x " << c.height;
    }
}

TEST (StringListStack, StacksTheListsAndScrollsWhenTheyOutgrowIt)
{
    juce::StringArray categories ({"Bass", "Keys"}), tags ({"a", "b", "c", "d", "e"}), authors;
    StringListComponent first ("Categories", &categories), second ("Tags", &tags), third ("Authors", &authors);
    StringListStack stack;

    for (auto* list : {&first, &second, &third})
        stack.addList (list);

    stack.setSize (200, 150);
    EXPECT_EQ (stack.totalHeight, 78);
    EXPECT_EQ (stack.viewport.getBounds(), stack.getLocalBounds());

    // A header click on the second list opens it: 26 + (26 + 110) + 26.
    MouseDriver mouse (stack);
    mouse.click ({100, 26 + 10});
    EXPECT_TRUE (second.isOpen);
    EXPECT_EQ (stack.totalHeight, 188);
    EXPECT_EQ (stack.content.getHeight(), 188);
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 200, 26));
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 26, 200, 136));
    EXPECT_EQ (third.getBounds(), juce::Rectangle<int> (0, 162, 200, 26));

    // Higher than the stack, the content scrolls vertically only.
    EXPECT_TRUE (stack.viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (stack.viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (stack.viewport.getScrollBarThickness(), 10);

    // Items added by the owner show after a new layout.
    tags.add ("f");
    second.listBox.updateContent();
    stack.layOutLists();
    EXPECT_EQ (stack.totalHeight, 210);

    mouse.click ({100, 26 + 10});
    EXPECT_FALSE (second.isOpen);
    EXPECT_EQ (stack.totalHeight, 78);
    EXPECT_FALSE (stack.viewport.getVerticalScrollBar().isVisible());
}
