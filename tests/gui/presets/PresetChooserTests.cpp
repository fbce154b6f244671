// The patch list clicked and keyed as a person does: which clicks reach the
// owner with which flags, which rows end up selected, stepping and random
// choices, and the favourite heart.
#include "BrowserFixture.h"
#include "common/TestMessageLoop.h"
#include "gui/presets/PresetChooser.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using MK = juce::ModifierKeys;

// Sets up a chooser of five rows with ids 10 to 14, of which only row 2 (id 12) starts with a
// rating, 3. Both callbacks merely record what they are given, so a test can tell what the chooser
// reports from what it changes in its own rows.
class ChooserTest : public BrowserFixture
{
protected:
    // Built before SetUp runs, so the fixture's settings have to exist once the base class is
    // constructed.
    PresetChooser chooser{*settings};
    std::unique_ptr<MouseDriver> mouse;

    struct Choice
    {
        int rowId, flags;
    };
    std::vector<Choice> choices;
    std::vector<std::pair<int, int>> ratings;
    bool accept = true;

    void SetUp() override
    {
        settings->setShowPatchLoadOptions (true);
        chooser.setSize (245, 300);

        for (int i = 0; i < 5; ++i)
            chooser.items.add ({"Patch " + juce::String (i), 10 + i, i == 2 ? 3 : 0});

        chooser.itemsChanged();
        chooser.patchChosen = [this] (int rowId, MK mods)
        {
            choices.push_back ({rowId, mods.getRawFlags()});
            return accept;
        };
        chooser.ratingChanged = [this] (int rowId, int rating)
        { ratings.emplace_back (rowId, rating); };
        mouse = std::make_unique<MouseDriver> (chooser);
    }

    void TearDown() override { mouse.reset(); }

    // Rows are 22 pixels high, so row 3 is hit in its middle at y = 3 * 22 + 11 = 77. The default
    // x of 100 lies on the name.
    static juce::Point<int> rowPoint (int row, int x = 100) { return {x, row * 22 + 11}; }
    int selectedRow() { return chooser.getListBox().getSelectedRow(); }
};
} // namespace

TEST_F (ChooserTest, NameClicksReachTheOwnerWithTheModeOrTheRealFlags)
{
    struct Case
    {
        const char* what;
        int mode;
        bool loadOptions;
        int buttonAndKeys;
        bool ownerAccepts;
        int expectedFlags;
        bool selected;
    };

    // Raw flags add up from Shift 1, Ctrl 2, left button 16 and right button 32. The mode stands
    // in for a bare left click, so 16 becomes 19, but only while the load options are shown; a
    // Shift-click stays 16 + 1 = 17.
    const Case cases[] = {
        {"plain click, mode Plexa/drum", 19, true, MK::leftButtonModifier, true, 19, true},
        {"Shift-click keeps its own flags", 19, true, MK::leftButtonModifier | MK::shiftModifier, true, 17, true},
        {"plain click with the mode hidden", 19, false, MK::leftButtonModifier, true, 16, true},
        {"right-click opens the owner's menu", 16, true, MK::rightButtonModifier, false, 32, false},
        {"the owner refuses", 16, true, MK::leftButtonModifier, false, 16, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A row still selected from the previous case would spoil the -1 expected where the owner
        // refuses.
        chooser.getListBox().deselectAllRows();
        choices.clear();
        chooser.defaultModifiers = c.mode;
        settings->setShowPatchLoadOptions (c.loadOptions);
        accept = c.ownerAccepts;

        mouse->click (rowPoint (3), MK (c.buttonAndKeys));

        ASSERT_EQ (choices.size(), 1u);
        EXPECT_EQ (choices[0].rowId, 13);
        EXPECT_EQ (choices[0].flags, c.expectedFlags);
        EXPECT_EQ (selectedRow(), c.selected ? 3 : -1);
    }

    // The strip under the scroll bar takes no clicks.
    choices.clear();
    mouse->click (rowPoint (1, 245 - 5));
    EXPECT_TRUE (choices.empty());
    EXPECT_TRUE (ratings.empty());
}

TEST_F (ChooserTest, HeartClicksAndTheFKeyToggleTheFavourite)
{
    // Row 0 is unrated, so its heart reports 1; row 2's rating of 3 counts as a favourite, so its
    // heart reports 0.
    mouse->click (rowPoint (0, 10));
    mouse->click (rowPoint (2, 10));
    EXPECT_EQ (ratings, (std::vector<std::pair<int, int>>{{10, 1}, {12, 0}}));
    EXPECT_TRUE (choices.empty()) << "a heart click chooses nothing";
    EXPECT_EQ (selectedRow(), -1);

    // F on the selected row, after a click gave the list the focus.
    mouse->click (rowPoint (2));
    ratings.clear();
    pressKey (chooser, juce::KeyPress ('f'));
    // Toggling only reports and leaves the stored rating alone: row 2 still held 3 after its heart
    // reported 0, so 'f' reported 0 again. The next press reports 1 only because the 0 is written
    // back here.
    chooser.setItemRating (12, 0);
    pressKey (chooser, juce::KeyPress ('F'));
    EXPECT_EQ (ratings, (std::vector<std::pair<int, int>>{{12, 0}, {12, 1}}));
}

TEST_F (ChooserTest, ArrowKeysStepAndChooseWithNegatedRowsAndWrapAround)
{
    // Up with nothing selected takes the last row.
    EXPECT_TRUE (chooser.selectPrevious());
    EXPECT_EQ (selectedRow(), 4);

    // Down on the last row wraps to the first and says so.
    EXPECT_FALSE (chooser.selectNext());
    // The wrap still selects a row, so false from selectNext does not mean that nothing changed.
    EXPECT_EQ (selectedRow(), 0);

    mouse->click (rowPoint (1));
    choices.clear();
    pressKey (chooser, juce::KeyPress (juce::KeyPress::downKey));
    pressKey (chooser, juce::KeyPress (juce::KeyPress::downKey));
    pressKey (chooser, juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (selectedRow(), 2);

    ASSERT_EQ (choices.size(), 3u);
    // The minus sign lets the owner tell a stepped choice from a click, which passes the id as it
    // is. From row 1 the keys visit rows 2, 3 and 2.
    EXPECT_EQ (choices[0].rowId, -12);
    EXPECT_EQ (choices[1].rowId, -13);
    EXPECT_EQ (choices[2].rowId, -12);
    for (auto& c : choices)
        EXPECT_EQ (c.flags, 0);
}

TEST_F (ChooserTest, RandomChoicesNeverRepeatTheSelectedRowAndEndWithOneRow)
{
    chooser.getRandomEngine().seed (42);
    chooser.defaultModifiers = 17;

    for (int i = 0; i < 50; ++i)
    {
        const auto before = selectedRow();
        ASSERT_TRUE (chooser.selectRandomPreset());
        EXPECT_NE (selectedRow(), before);
    }

    for (auto& c : choices)
    {
        EXPECT_LT (c.rowId, 0);
        EXPECT_EQ (c.flags, 17) << "random choices use the mode";
    }

    // One row, selected: it is chosen again rather than drawing forever.
    chooser.items.removeRange (1, 4);
    // A direct edit of items has to be followed by this call, as in SetUp, to bring the list up to
    // date.
    chooser.itemsChanged();
    chooser.selectPresetById (10);
    choices.clear();
    EXPECT_TRUE (chooser.selectRandomPreset());
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_EQ (choices[0].rowId, -10);

    // Nothing to choose from.
    chooser.clearItems();
    // With no rows all three return false, the value selectNext also gives for a wrap, so the
    // result alone does not tell the two apart.
    EXPECT_FALSE (chooser.selectRandomPreset());
    EXPECT_FALSE (chooser.selectNext());
    EXPECT_FALSE (chooser.selectPrevious());
}

TEST_F (ChooserTest, SelectingByRowOnlySelects)
{
    chooser.selectPresetById (13);
    EXPECT_EQ (selectedRow(), 3);
    EXPECT_EQ (chooser.getSelectedPresetId(), 13);

    chooser.selectPresetById (99);
    EXPECT_EQ (selectedRow(), -1);
    EXPECT_EQ (chooser.getSelectedPresetId(), -1);
    EXPECT_TRUE (choices.empty());

    // An index past the end gives a blank item with id 0, which no row here uses.
    EXPECT_EQ (chooser.getItem (7).rowId, 0);
    EXPECT_TRUE (chooser.getItem (7).name.isEmpty());
}

TEST_F (ChooserTest, TheSelectedRowIsFilledBetweenTheHeartAndTheMargin)
{
    chooser.selectPresetById (11);
    const juce::Colour fill (0x6666cdaa);

    // Row 1 spans y = 22 to 43, so this probes just inside its top edge; row 3 is probed at the
    // same offset, y = 68, as the unselected counterpart.
    EXPECT_TRUE (coloursNear (pixelAt (chooser, 200, 22 + 2), fill, 3));
    EXPECT_FALSE (coloursNear (pixelAt (chooser, 200, 3 * 22 + 2), fill, 3));
    // Neither the heart square nor the right margin is filled.
    EXPECT_FALSE (coloursNear (pixelAt (chooser, 2, 22 + 1), fill, 3));
    EXPECT_FALSE (coloursNear (pixelAt (chooser, 240, 22 + 2), fill, 3));
}
