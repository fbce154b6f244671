/*
 * Shows one row for each item of a CCMapper, with a button below them that adds another. A row
 * shares ownership of its item and writes edits straight into it, without going through the
 * processor. Adding and removing here update the processor and the row list together, whereas a
 * change message from the processor discards all rows and builds them again. A row's curve popup
 * works on the item in place, so it is closed before the row lets go of the item.
 */
#include "gui/builtins/CCMapperEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Sliders.h"

#include "gui/toolkit/Icons.h"
#include "platform/UiServices.h"

// The item reference and the curve button's table pointer both lead into the object itemOwner
// holds, so they stay valid even after the processor has dropped the item.
CCMapperEditor::CcItemBox::CcItemBox (CCMapperEditor& e, std::shared_ptr<CCMapperItem> i)
    : itemOwner (std::move (i))
    , item (*itemOwner)
    , deleteButton (Icons::xCircle(), theme->lightGreyColour)
    , curveButton (&item.table, 0)
    , targetIcon (Icons::smallTarget(), theme->lightGreyColour)
    , editor (e)
{
    deleteButton.onClick = [this]
    { editor.removeItemBox (this); };

    enableButton.setToggleState (item.enabled.load(), juce::dontSendNotification);
    enableButton.onClick = [this]
    { item.enabled = enableButton.getToggleState(); };

    inputButton.setButtonText (ccNumberText (item.inputCc.load()));
    inputButton.onClick = [this]
    { chooseController (item.inputCc, inputButton); };
    outputButton.setButtonText (ccNumberText (item.outputCc.load()));
    outputButton.onClick = [this]
    { chooseController (item.outputCc, outputButton); };
    curveButton.onClick = [this]
    { openCurveEditor(); };

    for (auto* child : std::initializer_list<juce::Component*>{&deleteButton, &enableButton, &inputButton, &curveButton, &outputButton, &targetIcon})
        addAndMakeVisible (child);
}

CCMapperEditor::CcItemBox::~CcItemBox()
{
    // The popup edits this row's item: it goes with the row.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());
}

// Numbers below channelPressure are plain controllers, so 7 gives "CC#7"; a number above
// channelPressure reads "None".
juce::String CCMapperEditor::CcItemBox::ccNumberText (int number)
{
    if (number < CCMapperItem::channelPressure)
        return "CC#" + juce::String (number);

    return number == CCMapperItem::channelPressure ? "ChAT" : "None";
}

// Ids start at 1 because a dismissed menu returns 0. Controllers 0 to 127 take ids 3 to 130, and
// ccNumberForMenuItem must undo the same offset.
juce::PopupMenu CCMapperEditor::CcItemBox::buildCcMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "NONE");
    menu.addItem (2, "ChAT Channel Aftertouch");

    for (int controller = 0; controller < 128; ++controller)
    {
        const auto text = UnidirectionalSlider::getControllerItemText (controller);

        menu.addItem (3 + controller, text);
    }

    return menu;
}

int CCMapperEditor::CcItemBox::ccNumberForMenuItem (int itemId)
{
    if (itemId == 1)
        return CCMapperItem::none;

    if (itemId == 2)
        return CCMapperItem::channelPressure;

    // Id 10 gives controller 7 and id 130 gives 127. A dismissed menu (0) or any other id gives
    // -1, meaning no choice.
    return itemId >= 3 && itemId < 3 + 128 ? itemId - 3 : -1;
}

void CCMapperEditor::CcItemBox::chooseController (std::atomic<int>& target, juce::TextButton& button)
{
    const auto number = ccNumberForMenuItem (EditorResources::uiOf (*this).showMenu (buildCcMenu()));

    // Any negative number leaves the item and the button as they were, so CCMapperItem::none has
    // to be non-negative for "NONE" to be stored.
    if (number < 0)
        return;

    target = number;
    button.setButtonText (ccNumberText (number));
}

void CCMapperEditor::CcItemBox::openCurveEditor()
{
    // One popup per row: a further click does nothing while it is open.
    if (curveEditor != nullptr)
        return;

    curveEditor = PopupCurveEditor::show (&item.curve, "Response Curve", "Macro Link Curves", &item.table, &curveButton, 0, 0, nullptr, nullptr);
}

void CCMapperEditor::CcItemBox::paint (juce::Graphics& g)
{
    // The dark panel colour of list rows, with a gap under each row.
    g.setColour (theme->instStandardColour);
    g.fillRect (0, 0, getWidth(), juce::jmax (0, getHeight() - 8));
}

void CCMapperEditor::CcItemBox::resized()
{
    const auto w = getWidth();
    const auto h = getHeight() - juce::jmin (getHeight(), 6);
    auto nonNegative = [] (int length)
    { return juce::jmax (0, length); };

    deleteButton.setBounds (5, 5, nonNegative (juce::jmin (w, 30) - 10), nonNegative (h - 10));
    enableButton.setBounds (34, 0, 24, h);
    targetIcon.setBounds (w - 22, 0, 18, h);

    // The middle area, between the switch and the target icon.
    const auto middleLeft = 58, middleRight = w - 22;
    inputButton.setBounds (68, 8, 70, nonNegative (h - 16));
    outputButton.setBounds (middleRight - 10 - 70, 8, 70, nonNegative (h - 16));

    // A 4:3 box as tall as the row, inset by 4 on each side: h = 42 gives 56 - 8 = 48 wide and 34
    // high. In a row 600 wide the middle runs from 58 to 578, which puts the button at x = 58 +
    // (520 - 48) / 2 = 294.
    const auto curveWidth = nonNegative (4 * h / 3 - 8);
    curveButton.setBounds (middleLeft + (middleRight - middleLeft - curveWidth) / 2, 4, curveWidth, nonNegative (h - 8));
}

//==============================================================================
CCMapperEditor::CCMapperEditor (CCMapper& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
{
    setLookAndFeel (theme->lookAndFeel.get());

    addButton.onClick = [this]
    {
        processor.addItem();
        // Relies on addItem placing the new item last.
        addItemBox (processor.getNumItems() - 1);
        resizeToFit();
    };
    addAndMakeVisible (addButton);

    for (int i = 0; i < processor.getNumItems(); ++i)
        addItemBox (i);

    resizeToFit();
    processor.addChangeListener (this);
}

CCMapperEditor::~CCMapperEditor()
{
    processor.removeChangeListener (this);
    // The rows go while the editor is still whole, and their destructors close any open curve
    // popups.
    rows.clear();
    setLookAndFeel (nullptr);
}

void CCMapperEditor::addItemBox (int index)
{
    // The vector owns the row; adding it as a child component passes no ownership.
    rows.push_back (std::make_unique<CcItemBox> (*this, processor.getSharedItem (index)));
    addAndMakeVisible (*rows.back());
}

void CCMapperEditor::removeItemBox (CcItemBox* row)
{
    auto found = std::find_if (rows.begin(), rows.end(), [row] (auto& r)
                               { return r.get() == row; });

    if (found == rows.end())
        return;

    // The row's button is on the stack: the row goes after this click, its
    // popup (editing the item) at once.
    PopupCurveEditor::closeForOwner (row->getCurveEditor());
    // The row's own share keeps the item alive past this call, until the row itself is deleted.
    processor.removeItem (&row->item);
    auto owned = std::move (*found);
    rows.erase (found);
    removeChildComponent (owned.get());
    // The callback must be copyable, which a captured unique_ptr would prevent, so ownership moves
    // to a shared_ptr. The empty callback exists only to hold the row until the message loop is
    // done with it.
    juce::MessageManager::callAsync ([doomed = std::shared_ptr<CcItemBox> (std::move (owned))] {});
    resizeToFit();
}

void CCMapperEditor::resizeToFit()
{
    // The 74 is 20 above the rows, 10 between them and the add button, 24 for the button and 20
    // below it.
    setSize (width, rowHeight * (int) rows.size() + 74);
    // setSize lays out only when the size changes, so this call places the new rows when a rebuild
    // ends with the same count.
    resized();
}

void CCMapperEditor::rebuildRows()
{
    for (auto& row : rows)
        removeChildComponent (row.get());

    rows.clear();

    for (int i = 0; i < processor.getNumItems(); ++i)
        addItemBox (i);

    resizeToFit();
}

void CCMapperEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildRows();
}

void CCMapperEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void CCMapperEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    addButton.setBounds (20, h - 44, juce::jmax (0, w - 40), 24);

    auto y = 20;

    for (auto& row : rows)
    {
        // In a window that is too short, the row crossing the bottom edge is cut there and later
        // ones get height 0, never a negative one.
        const auto rowH = juce::jlimit (0, rowHeight, h - y);
        row->setBounds (20, y, juce::jmax (0, w - 40), rowH);
        y += rowH;
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<CCMapper> (juce::AudioProcessor&);
