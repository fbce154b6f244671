/*
 * Offers the known plug-ins of one kind and hands the chosen description to a callback. Each
 * change of the search text runs updateList, which filters the plug-in manager's sorted types into
 * shownTypes; painting, the arrow keys and loadSelected address that array by row number, so the
 * list box must be told when it changes. The button, Return and a double click meet in
 * loadSelected. Chooser::launch builds the selector, gives it to a call-out box and then tells it
 * which box that is, so that it can close itself.
 */
#include "gui/hosting/PluginSelector.h"

#include "hosting/PluginFormats.h"
#include "platform/PlatformPaths.h"

namespace
{
constexpr int margin = 10;
constexpr int labelWidth = 50;
constexpr int rowHeight = 24;
constexpr int listGap = 6;
// Below the list, above the button.
constexpr int listBottomGap = 10;
} // namespace

// factoryVstFolderPath can be read through userSettings here because members are initialised in
// declaration order and userSettings is declared first.
PluginSelector::PluginSelector (int kindToList, EditorResources& resourcesToCarry)
    : resources (resourcesToCarry)
    , kind (kindToList)
    , factoryVstFolderPath (userSettings.getFactoryVstFolder().getFullPathName())
{
    searchLabel.setText ("Search:", juce::dontSendNotification);
    searchLabel.setJustificationType (juce::Justification::centredRight);
    searchLabel.attachToComponent (&searchEditor, true);
    addAndMakeVisible (searchEditor);

    listBox.setModel (&listModel);
    listBox.setColour (juce::ListBox::backgroundColourId, guiTheme->deepTealColour);
    listBox.getViewport()->setScrollBarThickness (guiTheme->scrollBarThickness);
    addAndMakeVisible (listBox);

    loadButton.setButtonText ("Load Selected");
    addAndMakeVisible (loadButton);

    searchEditor.onTextChange = [this]
    { updateList (searchEditor.getText()); };
    searchEditor.onReturnKey = [this]
    { loadButton.triggerClick(); };
    searchEditor.onEscapeKey = [this]
    {
        if (callOutBox != nullptr)
            callOutBox->dismiss();
    };
    searchEditor.onUpArrow = [this]
    { moveSelection (-1); };
    searchEditor.onDownArrow = [this]
    { moveSelection (1); };
    loadButton.onClick = [this]
    { loadSelected(); };
    listModel.onDoubleClick = [this]
    { loadSelected(); };

    // Comes after setModel because it selects a row, and the list box knows no rows without its
    // model. The empty text lists everything of the kind.
    updateList ({});
}

PluginSelector::~PluginSelector()
{
    listBox.setModel (nullptr);
}

//==============================================================================
bool PluginSelector::matchesKind (const PluginListEntry& entry) const
{
    const auto& description = entry.description;

    switch (kind)
    {
        case PluginChooser::instruments:
            return description.isInstrument;
        case PluginChooser::effects:
            // Two built-in instruments are at home in an effect slot: the
            // container of a whole graph and the MIDI display.
            return ! description.isInstrument
                   || (description.pluginFormatName == PluginFormats::builtIns().name
                       && (description.name == "ComboBox" || description.name == "MIDI Monitor"));
        default:
            return true;
    }
}

juce::String PluginSelector::getRowText (const juce::PluginDescription& description) const
{
    return getRowText (description, kind == PluginChooser::anyPlugin, factoryVstFolderPath);
}

// For a descriptive name "Synth", format "VST" and manufacturer "Acme" this gives "Synth (VST)
// Acme", or "Synth (VST/inst) Acme" with showKind for an instrument.
juce::String PluginSelector::getRowText (const juce::PluginDescription& description, bool showKind, const juce::String& factoryVstFolderPath)
{
    juce::String text;
    text << description.descriptiveName << " (" << description.pluginFormatName;

    if (showKind)
        text << "/" << (description.isInstrument ? "inst" : "effect");

    text << ") " << description.manufacturerName;

    if (description.fileOrIdentifier.startsWith (factoryVstFolderPath))
        text << " [STD]";

    return text;
}

// With the row "Big Synth (VST) Acme", the search "synth acme" passes, "synth !vst" fails because
// the row holds "vst", and "synth !demo" passes.
bool PluginSelector::matchesSearch (const juce::String& rowText, const juce::String& searchText)
{
    const auto row = rowText.toLowerCase();
    juce::StringArray words;
    // The tokens keep their quote marks, so a quoted phrase with spaces arrives as one word and is
    // unquoted below.
    words.addTokens (searchText.toLowerCase(), " \t\r\n", "\"");

    for (auto& word : words)
    {
        if (word.startsWithChar ('!'))
        {
            const auto rest = word.substring (1);

            // A lone "!" rejects every row, so the list is empty until the word after it is begun.
            if (rest.isEmpty() || row.contains (rest))
                return false;

            continue;
        }

        const auto unquoted = word.unquoted();

        // Repeated spaces produce empty words, which are skipped and set no condition.
        if (unquoted.isNotEmpty() && ! row.contains (unquoted))
            return false;
    }

    return true;
}

void PluginSelector::updateList (const juce::String& searchText)
{
    shownTypes.clearQuick();
    const auto searching = searchText.isNotEmpty();

    for (auto& entry : pluginManager->sortedTypes)
    {
        if (kind != PluginChooser::anyPlugin && ! matchesKind (entry))
            continue;

        if (searching && ! matchesSearch (getRowText (entry.description), searchText))
            continue;

        shownTypes.add (entry);
    }

    // The list box has to read the new row count before selectRow, which ignores rows beyond the
    // count it knows.
    listBox.updateContent();
    listBox.repaint();
    // With the first match selected, Return loads it without use of the arrows.
    listBox.selectRow (0);
}

void PluginSelector::moveSelection (int delta)
{
    const auto rows = shownTypes.size();
    const auto selected = listBox.getSelectedRow();

    if (rows == 0 || selected < 0)
        return;

    // Wraps at both ends. With 5 rows, up from row 0 gives (0 - 1 + 5) % 5 = 4 and down from row 4
    // gives 10 % 5 = 0. Adding rows keeps the left side from going negative, and the check above
    // keeps the divisor from being zero.
    listBox.selectRow ((selected + delta + rows) % rows);
}

void PluginSelector::loadSelected()
{
    // With no match there is no selected row, and the box stays open for another search.
    const auto row = listBox.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, shownTypes.size()))
        return;

    // The callback may end in the box's deletion, and the selector's with
    // it: what is needed afterwards is copied first.
    const auto chosen = shownTypes.getReference (row).description;
    // A safe pointer, which turns null if the callback deletes the box, so the dismissal below is
    // then skipped.
    auto box = callOutBox;

    if (onPluginChosen != nullptr)
        onPluginChosen (chosen);

    if (box != nullptr)
        box->dismiss();
}

// At 400 by 400, w and h are 380: the search field starts at x 70, the button at y 366, and the
// list runs from y 40 to y 356. The jmin and jmax calls keep sizes from going negative in a tiny
// box.
void PluginSelector::resized()
{
    const auto w = juce::jmax (0, getWidth() - 2 * margin);
    const auto h = juce::jmax (0, getHeight() - 2 * margin);
    const auto topHeight = juce::jmin (h, rowHeight);
    const auto label = juce::jmin (w, labelWidth);

    searchEditor.setBounds (margin + label + margin, margin, juce::jmax (0, w - label - 2 * margin), topHeight);

    const auto buttonHeight = juce::jmin (rowHeight, h - topHeight);
    loadButton.setBounds (margin, margin + h - buttonHeight, w, buttonHeight);

    const auto listTop = margin + topHeight + listGap;
    listBox.setBounds (margin, listTop, w, juce::jmax (0, h - topHeight - listGap - buttonHeight - listBottomGap));
}

//==============================================================================
bool PluginSelector::MyTextEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        if (onUpArrow != nullptr)
            onUpArrow();
        // The key counts as used even without a callback, so the caret of the text field does not
        // move.
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        if (onDownArrow != nullptr)
            onDownArrow();
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
PluginSelector::PluginListBoxModel::PluginListBoxModel (const juce::Array<PluginListEntry>& types, const PluginSelector& selector)
    : shownTypes (types)
    , owner (selector)
{
}

int PluginSelector::PluginListBoxModel::getNumRows()
{
    return shownTypes.size();
}

void PluginSelector::PluginListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the last entry to fill its height; those stay unpainted.
    if (juce::isPositiveAndBelow (row, shownTypes.size()))
        paintRow (g, owner.getRowText (shownTypes.getReference (row).description), width, height, selected);
}

void PluginSelector::paintRow (juce::Graphics& g, const juce::String& text, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (selectedRowColour));

    g.setColour (juce::Colours::white);
    g.drawText (text, 0, 0, width, height, juce::Justification::topLeft, true);
}

// The row number is not needed, as the click has already selected the row that loadSelected reads.
void PluginSelector::PluginListBoxModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (onDoubleClick != nullptr)
        onDoubleClick();
}

//==============================================================================
void PluginSelector::Chooser::launch (Kind kind, juce::Rectangle<int> area, PickCallback onPick)
{
    auto selector = std::make_unique<PluginSelector> ((int) kind, resourcesOf());
    // The call-out box takes its size from its content, so this precedes the launch.
    selector->setSize (400, 400);
    selector->onPluginChosen = std::move (onPick);

    // The box takes ownership of the selector in the next line; this plain pointer is for the
    // remaining set-up only.
    auto* shown = selector.get();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (selector), area, nullptr);
    shown->callOutBox = &box;

    // A person types the search at once.
    shown->searchEditor.grabKeyboardFocus();
}
