/*
 * Shows collapsible lists of strings with multiple selection and stacks them in a scrolling
 * viewport. The strings are read through a pointer shared with the owner, which may be null. A
 * release on a row goes to the list box, whose change of selection comes back through the model's
 * callback to the list component and then to its owner. Opening or closing only flips a flag and
 * reports it; the stack then asks each list for its wanted height and sets all the bounds again.
 */
#include "gui/toolkit/StringLists.h"
#include "gui/toolkit/EditorResources.h"

namespace
{
// The selection highlight and the text stop this far from a row's right
// edge: the list's right inset plus a margin.
int rightStrip (const GuiTheme& theme)
{
    return theme.listRightInset + 10;
}
} // namespace

//==============================================================================
StringListBoxModel::StringListBoxModel (juce::StringArray* i)
    : items (i)
{
}

int StringListBoxModel::getNumRows()
{
    return items != nullptr ? items->size() : 0;
}

void StringListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Checked at each paint because the owner may shorten the array before it updates the list
    // box, and getReference needs a valid index.
    if (items == nullptr || ! juce::isPositiveAndBelow (row, items->size()))
        return;

    if (selected)
    {
        g.setColour (juce::Colour (selectionColour));
        g.fillRect (0, 0, width - rightStrip (*theme), height);
        g.setColour (theme->textColour);
    }
    else
    {
        g.setColour (theme->dimTextColour);
    }

    // Text runs from x = 10 to 22 pixels before the right edge: in a row 200 wide it covers 10 to
    // 178.
    g.drawText (items->getReference (row), 10, 0, width - 32, height, juce::Justification::centredLeft, true);
}

// The list box hands over the old row component and owns whatever is returned. A valid row gets a
// new element, which also reads the theme's right inset again; for a row past the end the old
// component, possibly null, goes back.
juce::Component* StringListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (juce::isPositiveAndBelow (row, getNumRows()))
    {
        delete existing;
        return new ListElement (listBox, row);
    }

    if (auto* element = dynamic_cast<ListElement*> (existing))
        element->row = row;

    return existing;
}

void StringListBoxModel::selectedRowsChanged (int)
{
    if (onSelectionChanged)
        onSelectionChanged();
}

//==============================================================================
ListElement::ListElement (juce::ListBox* box, int r)
    : listBox (box)
    , row (r)
{
    ThemeRef theme{*this};
    rightMargin = theme->listRightInset;
}

void ListElement::mouseUp (const juce::MouseEvent& e)
{
    // Passing true marks a mouse release, so a plain click on one of several selected rows leaves
    // just that row selected.
    if (listBox != nullptr && e.x < getWidth() - rightMargin - 10)
        listBox->selectRowsBasedOnModifierKeys (row, e.mods, true);
}

//==============================================================================
StringListComponent::StringListComponent (const juce::String& t, juce::StringArray* i)
    : items (i)
    , model (i)
    , title (t)
{
    // Set before setModel, because the model hands this pointer to its row components and finds
    // its theme through it.
    model.listBox = &listBox;
    listBox.setModel (&model);
    listBox.setMultipleSelectionEnabled (true);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setRowHeight (rowHeight);
    addAndMakeVisible (listBox);

    // Runs on every change of selection, including one made by the Clear button. The flag and the
    // button are brought up to date before the owner is told, so the owner sees the new state.
    model.onSelectionChanged = [this]
    {
        hasSelection = listBox.getNumSelectedRows() > 0;
        clearButton.setVisible (hasSelection);

        if (onSelectionChanged)
            onSelectionChanged();

        repaint();
    };

    clearButton.setButtonText ("Clear");
    clearButton.backgroundColour = juce::Colour (0xff489279);
    clearButton.outlineColour = juce::Colour (0xff000000);
    clearButton.textColour = theme->textColour;
    clearButton.onClick = [this]
    {
        listBox.deselectAllRows();
        repaint();
    };
    // Added hidden; the selection callback shows it once a row is selected.
    addChildComponent (clearButton);
}

// Closed, or with null items, this is 26; open with three items it is 26 + 3 * 22 = 92.
int StringListComponent::getWantedHeight() const
{
    return headerHeight + (isOpen && items != nullptr ? rowHeight * items->size() : 0);
}

void StringListComponent::mouseDown (const juce::MouseEvent& e)
{
    pressedInHeader = e.y < headerHeight;
}

void StringListComponent::mouseUp (const juce::MouseEvent& e)
{
    // The header toggles only when both press and release fall in it. The flag must flip before
    // onOpenClose, since the layout that follows reads getWantedHeight.
    if (pressedInHeader && e.y < headerHeight)
    {
        isOpen = ! isOpen;

        if (onOpenClose)
            onOpenClose();

        // Without items the wanted height is 26 either way, so a new layout changes no bounds and
        // would not redraw the triangle.
        if (items == nullptr || items->isEmpty())
            repaint();

        return;
    }

    // Rows handle their own clicks, but a press that began on the header is still reported here
    // when released over a row.
    if (e.y >= headerHeight && e.x < listBox.getRight())
    {
        const auto row = listBox.getRowContainingPosition (e.x, e.y - listBox.getY());

        if (juce::isPositiveAndBelow (row, model.getNumRows()))
            listBox.selectRowsBasedOnModifierKeys (row, e.mods, true);
    }
}

void StringListComponent::paint (juce::Graphics& g)
{
    const auto a = getWidth() - 22;
    const auto h = juce::jmin (getHeight(), headerHeight);

    if (hasSelection)
    {
        g.setColour (juce::Colour (StringListBoxModel::selectionColour));
        g.fillRect (0, 0, a, h);
    }

    juce::Path triangle;

    // Both triangles lie around (13, 13), the middle of the header's left square: pointing down
    // when open, right when closed.
    if (isOpen)
        triangle.addTriangle (13.0f, 19.5f, 19.5f, 8.666667f, 6.5f, 8.666667f);
    else
        triangle.addTriangle (19.5f, 13.0f, 8.666667f, 6.5f, 8.666667f, 19.5f);

    g.setColour (theme->textColour);
    g.fillPath (triangle);

    // In a very narrow component the title starts at a, so its width becomes 0 and not negative.
    const auto titleLeft = juce::jmin (a, headerHeight);
    g.drawText (title, titleLeft, 0, a - titleLeft, h, juce::Justification::centredLeft, true);
}

// At a width of 200 and full header height, c is 170 and m is 46, so the button covers x 128 to
// 166 and y 4 to 22. The list box takes what is left below the header; a closed list has height
// 26, leaving 0 for the rows.
void StringListComponent::resized()
{
    const auto h = juce::jmin (getHeight(), headerHeight);
    const auto c = getWidth() - juce::jmin (getWidth(), 30);
    const auto m = juce::jmin (c, 46);
    clearButton.setBounds (c - m + 4, 4, juce::jmax (m - 8, 0), juce::jmax (h - 8, 0));
    listBox.setBounds (0, h, getWidth(), getHeight() - h);
}

//==============================================================================
StringListStack::StringListStack()
{
    // False keeps the viewport from deleting content, which is a member here.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (theme->scrollBarThickness);
    addAndMakeVisible (viewport);
}

// Takes over the list's onOpenClose. Nothing is placed until the next layOutLists, which goes
// through every stored pointer, so a list must live as long as the stack can still be laid out.
void StringListStack::addList (StringListComponent* list)
{
    lists.add (list);
    // Lists may outlive the stack.
    list->onOpenClose = [stack = juce::Component::SafePointer<StringListStack> (this)]
    {
        if (stack != nullptr)
            stack->layOutLists();
    };
    content.addAndMakeVisible (list);
}

// The first pass sums the heights to size the content, the second places the lists: a closed list
// above an open one with three items gives 26 + 92 = 118, with tops at 0 and 26.
void StringListStack::layOutLists()
{
    totalHeight = 0;

    for (auto* list : lists)
        totalHeight += list->getWantedHeight();

    content.setSize (getWidth(), totalHeight);
    auto y = 0;

    for (auto* list : lists)
    {
        const auto height = juce::jmin (list->getWantedHeight(), totalHeight - y);
        list->setBounds (0, y, getWidth(), height);
        y += height;
    }
}

void StringListStack::resized()
{
    viewport.setBounds (getLocalBounds());
    layOutLists();
}
