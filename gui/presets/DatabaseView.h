#pragma once

#include "presets/PresetDatabase.h"

class EditorResources;

#include <juce_gui_basics/juce_gui_basics.h>

// The whole preset database as a sortable table, one line per row, so a user
// can inspect what the rebuilds stored. The rows are read once, when the view
// is made; sorting reorders that snapshot. Message thread only.
class DatabaseView : public juce::Component,
                     public juce::TableListBoxModel
{
public:
    explicit DatabaseView (PresetDatabase& database);
    ~DatabaseView() override;

    // Runs a dialog with a new view until the user closes it; the dialog
    // carries resources (the editor's that opens it).
    static int showWindow (EditorResources& resources, const juce::String& title, PresetDatabase& database, juce::Colour background);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    void resized() override;

    juce::TableListBox& getTable() noexcept { return table; }
    // The texts of a row as the table shows it now.
    const juce::StringArray& getRow (int row) const { return rows.getReference (row); }

    static constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    static constexpr int numColumns = 12;
    static constexpr int commentColumnId = 9;

private:
    juce::TableListBox table;
    juce::Font font{14.0f, juce::Font::plain};
    juce::Array<juce::StringArray> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatabaseView)
};
