/*
 * Draws the patch rows and turns clicks and keys into selections and callbacks. The model and the
 * chooser share one items array, and the row components hold bare indices into it, so whoever
 * changes the array calls itemsChanged afterwards. A click on a name travels from the row
 * component through rowClicked to patchChosen, and selects the row only when accepted. Arrow keys
 * and random picks go through selectAndChoose, which selects first and ignores the answer.
 */
#include "gui/presets/PresetChooser.h"

namespace
{
constexpr juce::uint32 selectedRowColour = 0x6666cdaa;
constexpr int leftButtonOnly = juce::ModifierKeys::leftButtonModifier;
} // namespace

//==============================================================================
PresetChooser::PresetItemListComponent::PresetItemListComponent (int r, int margin)
    : row (r)
    , rightMargin (margin)
{
}

void PresetChooser::PresetItemListComponent::mouseUp (const juce::MouseEvent& e)
{
    // The heart zone is a square as wide as the row is high, and the right margin reacts to
    // nothing. In a row 200 wide and 24 high with a margin of 10, x from 24 to 189 is the name.
    if (e.x < getHeight())
    {
        if (heartClicked)
            heartClicked (row, e.mods);
    }
    else if (e.x < getWidth() - rightMargin && nameClicked)
    {
        nameClicked (row, e.mods);
    }
}

//==============================================================================
PresetChooser::PresetItemListBoxModel::PresetItemListBoxModel (juce::Array<PresetItem>& i)
    : items (i)
{
}

void PresetChooser::PresetItemListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    const auto& item = items.getReference (row);
    const auto square = juce::jmin (width, height);
    const auto margin = theme->listRightInset;

    if (selected)
    {
        g.setColour (juce::Colour (selectedRowColour));
        // The highlight starts after the heart's square and stops at the right margin. The inner
        // jmin keeps its width from going negative in a very narrow row.
        g.fillRect (square, 0, width - square - juce::jmin (margin, width - square), height);
        g.setColour (juce::Colours::white);
    }
    else
    {
        g.setColour (theme->textColour);
    }

    g.drawText (item.name, height + 8, 0, width - margin - height - 8, height, juce::Justification::centredLeft, true);

    if (auto* heart = (item.rating > 0 ? theme->heartIconLit : theme->heartIcon).get())
        heart->drawWithin (g, juce::Rectangle<float> (6.0f, 5.0f, (float) (height - 8), (float) (height - 8)), juce::RectanglePlacement::stretchToFit, 1.0f);
}

juce::Component* PresetChooser::PresetItemListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (! juce::isPositiveAndBelow (row, items.size()))
    {
        if (auto* rowComponent = dynamic_cast<PresetItemListComponent*> (existing))
            rowComponent->row = row;

        return existing;
    }

    delete existing;
    // The index and margin are fixed at construction, so a refreshed row gets a new component. The
    // list box owns what is returned here.
    auto* rowComponent = new PresetItemListComponent (row, theme->listRightInset);
    rowComponent->heartClicked = heartClicked;
    rowComponent->nameClicked = [this] (int clickedRow, juce::ModifierKeys mods)
    {
        // A refused click leaves the old selection standing. Without a rowClicked handler the
        // click just selects.
        if (rowClicked && ! rowClicked (clickedRow, mods))
            return;

        if (listBox != nullptr)
            listBox->selectRow (clickedRow);
    };
    return rowComponent;
}

//==============================================================================
PresetChooser::PresetListBox::PresetListBox (PresetChooser& c, PresetItemListBoxModel& m)
    : juce::ListBox ({}, &m)
    , chooser (c)
{
}

bool PresetChooser::PresetListBox::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        chooser.selectNext();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        chooser.selectPrevious();
        return true;
    }

    const auto isF = [] (juce::juce_wchar c)
    { return c == 'f' || c == 'F'; };

    // A key event may carry no text character, and then the key code is tested instead. F is
    // consumed even when no row is selected.
    if (isF (key.getTextCharacter()) || (key.getTextCharacter() == 0 && isF ((juce::juce_wchar) key.getKeyCode())))
    {
        const auto row = getSelectedRow();

        if (row >= 0 && chooser.model.heartClicked)
            chooser.model.heartClicked (row, {});

        return true;
    }

    return juce::ListBox::keyPressed (key);
}

//==============================================================================
PresetChooser::PresetChooser (UserSettings& settingsToUse)
    : settings (settingsToUse)
    , randomEngine (std::random_device{}())
    , model (items)
    , listBox (*this, model)
{
    model.listBox = &listBox;
    model.rowClicked = [this] (int row, juce::ModifierKeys mods)
    {
        if (! patchChosen)
            return mods.getRawFlags() == 0;

        // Only a left click with no modifier held takes the browser's mode. A click with a
        // modifier keeps its own flags, so it overrides the mode once.
        if (mods.getRawFlags() == leftButtonOnly && settings.getShowPatchLoadOptions())
            mods = juce::ModifierKeys (defaultModifiers);

        return patchChosen (getItem (row).rowId, mods);
    };
    model.heartClicked = [this] (int row, juce::ModifierKeys)
    {
        // This only asks for the change: a rating of 0 or less requests 1, a positive one requests
        // 0. The item keeps its old rating until setItemRating is called.
        if (ratingChanged && juce::isPositiveAndBelow (row, items.size()))
            ratingChanged (items[row].rowId, items[row].rating <= 0 ? 1 : 0);
    };

    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.getViewport()->setScrollBarThickness (theme->scrollBarThickness);
    addAndMakeVisible (listBox);
}

PresetChooser::~PresetChooser()
{
    listBox.setModel (nullptr);
}

juce::ListBox& PresetChooser::getListBox() noexcept
{
    return listBox;
}

void PresetChooser::resized()
{
    listBox.setBounds (getLocalBounds());
}

PresetItem PresetChooser::getItem (int index) const
{
    return juce::isPositiveAndBelow (index, items.size()) ? items[index] : PresetItem();
}

int PresetChooser::getSelectedPresetId() const
{
    const auto row = listBox.getSelectedRow();
    return row >= 0 ? getItem (row).rowId : -1;
}

void PresetChooser::selectPresetById (int rowId)
{
    if (rowId < 0)
    {
        listBox.deselectAllRows();
        return;
    }

    // A row that is already selected is left alone, which also avoids scrolling the list back to
    // it.
    const auto selected = listBox.getSelectedRow();

    if (selected >= 0 && getItem (selected).rowId == rowId)
        return;

    for (int row = 0; row < items.size(); ++row)
    {
        if (items.getReference (row).rowId == rowId)
        {
            listBox.selectRow (row);
            return;
        }
    }

    listBox.deselectAllRows();
}

void PresetChooser::selectAndChoose (int row, int mods)
{
    // The selection moves before the callback runs, so a handler that asks for the selected patch
    // gets the new one.
    listBox.selectRow (row);

    if (patchChosen)
        patchChosen (-getItem (row).rowId, juce::ModifierKeys (mods));
}

bool PresetChooser::selectNext()
{
    const auto n = items.size();

    if (n == 0)
        return false;

    // No selection counts as -1, so the first step lands on row 0. With 5 rows, row 4 gives 5,
    // which wraps to row 0 and returns false.
    const auto next = listBox.getSelectedRow() + 1;
    const auto wrapped = next >= n;
    selectAndChoose (wrapped ? 0 : next, 0);
    return ! wrapped;
}

bool PresetChooser::selectPrevious()
{
    const auto n = items.size();

    if (n == 0)
        return false;

    // Both row 0 and no selection give a negative number and lead to the last row. Unlike
    // selectNext, wrapping still returns true.
    const auto previous = listBox.getSelectedRow() - 1;
    selectAndChoose (previous < 0 ? n - 1 : previous, 0);
    return true;
}

bool PresetChooser::selectRandomPreset (int modifierFlags)
{
    const auto n = items.size();

    if (n == 0)
        return false;

    // With one row there is no other to draw: that row is chosen again.
    const auto selected = listBox.getSelectedRow();
    std::uniform_int_distribution<int> distribution (0, n - 1);
    auto row = distribution (randomEngine);

    // Drawing again until the row differs keeps the other rows equally likely. The test on n
    // prevents an endless loop when the only row is selected.
    while (n > 1 && row == selected)
        row = distribution (randomEngine);

    selectAndChoose (row, modifierFlags);
    return true;
}

void PresetChooser::setItemRating (int rowId, int rating)
{
    for (auto& item : items)
    {
        if (item.rowId == rowId)
        {
            item.rating = rating;
            return;
        }
    }
}

void PresetChooser::clearItems()
{
    items.clear();
    listBox.updateContent();
}

void PresetChooser::itemsChanged()
{
    // The selection goes first, because its row number may now stand for a different patch.
    listBox.deselectAllRows();
    listBox.updateContent();
    listBox.repaint();
}
