// The table of every database row: its columns, their automatic widths,
// natural and stable sorting both ways, and the painting of rows.
#include "BrowserFixture.h"
#include "gui/presets/DatabaseView.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class DatabaseViewTest : public BrowserFixture
{
protected:
    juce::StringArray column (DatabaseView& view, int columnId)
    {
        juce::StringArray texts;
        for (int row = 0; row < view.getNumRows(); ++row)
            texts.add (view.getRow (row)[columnId - 1]);
        return texts;
    }
};
} // namespace

TEST_F (DatabaseViewTest, AnEmptyDatabaseShowsTwelveColumnsAtTheirSmallestWidths)
{
    db();
    DatabaseView view (db());
    auto& header = view.getTable().getHeader();

    EXPECT_EQ (view.getNumRows(), 0);
    ASSERT_EQ (header.getNumColumns (true), 12);
    EXPECT_EQ (header.getColumnName (1), "folder");
    EXPECT_EQ (header.getColumnName (10), "instPlugin");
    EXPECT_EQ (header.getColumnName (12), "audioPlugins");

    for (int id = 1; id <= 12; ++id)
        EXPECT_EQ (header.getColumnWidth (id), id == 9 ? 200 : 60) << id;

    EXPECT_EQ (view.getWidth(), 1200);
    EXPECT_EQ (view.getHeight(), 500);
}

TEST_F (DatabaseViewTest, ColumnsFitTheirLongestTextAndSortNaturallyAndStably)
{
    const char* names[] = {"pad 10", "Pad 2", "Bass", "pad 2", "Pad 1"};
    for (int i = 0; i < 5; ++i)
    {
        TestPatch patch;
        patch.name = names[i];
        patch.library = "Lib";
        patch.author = "Same";
        patch.comment = "c" + juce::String (i);
        writePatch ("Lib/Patches/" + juce::String (i) + ".plexa", patch);
    }
    runRebuild();

    DatabaseView view (db());
    ASSERT_EQ (view.getNumRows(), 5);

    // Each width is the widest text plus 28, at least 60.
    const juce::Font font (14.0f);
    auto widest = 0.0f;
    for (auto name : names)
        widest = juce::jmax (widest, font.getStringWidthFloat (name));
    EXPECT_EQ (view.getTable().getHeader().getColumnWidth (3), juce::jmax (60, (int) std::ceil (widest) + 28));
    EXPECT_EQ (view.getColumnAutoSizeWidth (99), 60);

    // "Pad 2" and "pad 2" are equal to the natural order: they keep the
    // order the table had.
    const auto stored = column (view, 3);
    const auto first = stored.indexOf ("Pad 2") < stored.indexOf ("pad 2") ? "Pad 2" : "pad 2";
    const auto second = juce::String (first) == "Pad 2" ? "pad 2" : "Pad 2";

    view.sortOrderChanged (3, true);
    EXPECT_EQ (column (view, 3), juce::StringArray ("Bass", "Pad 1", first, second, "pad 10"));
    view.sortOrderChanged (3, false);
    EXPECT_EQ (column (view, 3), juce::StringArray ("pad 10", first, second, "Pad 1", "Bass"));

    // Equal texts keep their order: sorting by author changes nothing.
    const auto before = column (view, 3);
    view.sortOrderChanged (8, true);
    EXPECT_EQ (column (view, 3), before);

    // The rating is held but never shown as a column.
    EXPECT_EQ (view.getRow (0).size(), 13);
}

TEST_F (DatabaseViewTest, SelectedAndOddRowsAreFilled)
{
    for (int i = 0; i < 3; ++i)
        writePatch ("Lib/Patches/" + juce::String (i) + ".plexa", [i]
                    { TestPatch p; p.name = "P" + juce::String (i); return p; }());
    runRebuild();

    DatabaseView view (db());
    view.getTable().selectRow (2);
    const auto rowTop = view.getTable().getHeaderHeight() + 1;
    const auto rowHeight = view.getTable().getRowHeight();

    EXPECT_EQ (pixelAt (view, 400, rowTop + 2 * rowHeight + 3), juce::Colour (DatabaseView::selectedRowColour));
    EXPECT_NE (pixelAt (view, 400, rowTop + rowHeight + 3), pixelAt (view, 400, rowTop + 3)) << "odd rows are tinted";
}
