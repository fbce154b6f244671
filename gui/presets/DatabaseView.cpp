/*
 * Shows the preset database as a table whose cells are texts read once, at construction. The
 * constructor loads the rows before it attaches the model and sizes the columns, since both work
 * from those rows. After that, painting and sorting use the same array: column id n shows text n -
 * 1 of a row, and sorting reorders the array itself, so getRow and the painted lines agree.
 */
#include "gui/presets/DatabaseView.h"
#include "gui/toolkit/WindowPlacement.h"

namespace
{
struct ColumnSpec
{
    const char* title;
    int width;
};

// The order must match the order of the texts in a row, as entry i becomes column id i + 1. The
// comment is entry 8, hence commentColumnId 9.
constexpr ColumnSpec columns[DatabaseView::numColumns] = {
    {"folder", 60},
    {"file", 60},
    {"name", 60},
    {"library", 60},
    {"category", 60},
    {"tags", 60},
    {"genre", 60},
    {"author", 60},
    {"comment", 200},
    {"instPlugin", 100},
    {"midiPlugins", 100},
    {"audioPlugins", 100}};

// The texts of a row, the rating after the twelve shown columns.
constexpr int numTexts = 13;
} // namespace

DatabaseView::DatabaseView (PresetDatabase& database)
{
    database.getAllPresetData (rows);

    table.setModel (this);
    addAndMakeVisible (table);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    table.setOutlineThickness (1);

    auto& header = table.getHeader();

    for (int i = 0; i < numColumns; ++i)
        header.addColumn (columns[i].title, i + 1, columns[i].width, 30, -1);

    // The comment column keeps its 200 pixels, as one long comment would otherwise stretch it far
    // past the others.
    for (int id = 1; id <= numColumns; ++id)
        if (id != commentColumnId)
            if (const auto width = getColumnAutoSizeWidth (id); width > 0)
                header.setColumnWidth (id, width);

    setSize (1200, 500);
}

DatabaseView::~DatabaseView()
{
    // The table holds a plain pointer to this view as its model, so the link is cut before the
    // view's parts are destroyed.
    table.setModel (nullptr);
}

int DatabaseView::showWindow (EditorResources& resources, const juce::String& title, PresetDatabase& database, juce::Colour background)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned (new DatabaseView (database));
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    return WindowPlacement::runModalOnScreen (resources, options);
}

int DatabaseView::getNumRows()
{
    return rows.size();
}

void DatabaseView::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.fillAll (juce::Colour (selectedRowColour));
    }
    else if (rowNumber % 2 == 1)
    {
        auto& lf = getLookAndFeel();
        g.fillAll (lf.findColour (juce::ListBox::backgroundColourId).interpolatedWith (lf.findColour (juce::ListBox::textColourId), 0.03f));
    }
}

void DatabaseView::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    auto& lf = getLookAndFeel();
    g.setColour (lf.findColour (juce::ListBox::textColourId));
    g.setFont (font);

    if (juce::isPositiveAndBelow (rowNumber, rows.size()))
    {
        const auto& row = rows.getReference (rowNumber);

        if (juce::isPositiveAndBelow (columnId - 1, row.size()))
            g.drawText (row[columnId - 1], 2, 0, width - 4, height, juce::Justification::centredLeft, true);
    }

    g.setColour (lf.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void DatabaseView::sortOrderChanged (int columnId, bool forwards)
{
    // The limit is the thirteen texts, not the twelve columns, so id 13 sorts by the rating
    // although no column shows it.
    if (columnId < 1 || columnId > numTexts)
        return;

    if (rows.size() >= 2)
    {
        const auto index = columnId - 1;
        // Rows with equal texts keep their previous order in both directions: sorting by name and
        // then by author leaves the names in order within one author. Natural order puts "Pad 2"
        // before "Pad 10".
        std::stable_sort (rows.begin(), rows.end(), [index, forwards] (const juce::StringArray& a, const juce::StringArray& b)
                          {
                              const auto order = a[index].compareNatural (b[index], false);
                              return forwards ? order < 0 : order > 0; });
    }

    table.updateContent();
    table.repaint();
}

int DatabaseView::getColumnAutoSizeWidth (int columnId)
{
    if (columnId < 1 || columnId > numTexts)
        return 60;

    // Short texts end at 52 + 8 = 60 pixels; a widest text of 100.2 pixels gives 101 + 20 + 8 =
    // 129.
    auto widest = 52;

    for (auto& row : rows)
        widest = juce::jmax (widest, (int) std::ceil (font.getStringWidthFloat (row[columnId - 1])) + 20);

    return widest + 8;
}

void DatabaseView::resized()
{
    table.setBounds (getLocalBounds());
}
