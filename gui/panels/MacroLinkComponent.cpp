// A row of the link list, and the editor's operations on one link: remove,
// invert and the link menu.
#include "gui/panels/MacroLinkComponent.h"

#include "engine/EngineRoot.h"

#include "core/EngineEdition.h"
#include "core/ParameterAddressing.h"
#include "core/XmlWriter.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/paths/ParameterPaths.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/MenuPathTree.h"
#include "platform/UiServices.h"

namespace
{
// The path with its layer number (the second word, words quoted with "'"
// kept whole) raised by one; a path of one word gets "1" appended.
juce::String pathOnNextLayer (const juce::String& path)
{
    auto words = juce::StringArray::fromTokens (path, "/", "'");
    // With "a/3/b" the words are a, 3 and b, n is 3 and the result is "a/4/b". A second word that
    // does not begin with a number reads as 0, so it is replaced by "1".
    const auto n = words.size() >= 2 ? words[1].getIntValue() : 0;

    if (words.size() >= 2)
        words.set (1, juce::String (n + 1));
    else
        words.add (juce::String (n + 1));

    return words.joinIntoString ("/");
}
} // namespace

//==============================================================================
MacroLinkComponent::MacroLinkComponent (const MacroPanelServices& p, MacroLinksEditorComponent& e, juce::ListBox& box, MacroLinkListBoxModel& m, std::shared_ptr<MacroLink> l)
    : removeButton (Icons::xCircle(), theme->lightGreyColour)
    , menuButton (Icons::smallTarget(), theme->lightGreyColour)
    , invertButton (Icons::shuffle(), theme->lightGreyColour)
    , learnButton (Icons::learnPlus(), theme->lightGreyColour, theme->aquaColour)
    , plot (&l->table, 0)
    , engine (p)
    , editor (e)
    , listBox (box)
    , model (m)
    , linkHolder (std::move (l))
    , link (*linkHolder)
{
    removeButton.setTooltip ("Remove this link");
    menuButton.setTooltip ("Link menu");
    invertButton.setTooltip ("Invert the curve");
    learnButton.setTooltip ("Learn a new target for this link");

    for (auto* b : {&removeButton, &menuButton, &invertButton})
        b->setWantsKeyboardFocus (false);

    // Each handler works through the editor: the row may be deleted by it.
    removeButton.onClick = [this]
    { editor.removeLink (row); };
    learnButton.onClick = [this]
    {
        // The editor decides whether this row now waits for a parameter: the first click starts
        // the learn, a second click on the same row cancels it. The flag and the blinking follow
        // its answer.
        learning = editor.rowLearnClicked (row);
        learnButton.setFlashing (learning);
    };
    invertButton.onClick = [this]
    { editor.invertLink (row); };
    menuButton.onClick = [this]
    { editor.showLinkMenu (row); };

    for (auto* b : std::initializer_list<juce::Component*>{&removeButton, &menuButton, &invertButton})
        addAndMakeVisible (b);

    // The button exists in every edition and resized places it, but without macro learning it is
    // never added, so it is neither drawn nor clickable.
    if (EngineEdition::features.macroLearning)
        addAndMakeVisible (learnButton);

    // Clicks pass through the plot to the row, whose mouseDown selects it. The labels below do the
    // same.
    plot.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (plot);

    targetLabel.setFont (juce::Font (11.0f));
    targetLabel.setColour (juce::Label::textColourId, theme->dimTextColour);
    targetLabel.setInterceptsMouseClicks (false, false);
    targetLabel.setText (engine.paths.getLinkTargetDisplayName (link.getParamPath()), juce::dontSendNotification);
    addAndMakeVisible (targetLabel);

    pathLabel.setText (link.getParamPath(), juce::dontSendNotification);
    // Whether the path resolves is looked up once, while the row is built; a later edit of the
    // text sets the colour again through onTextChange.
    setPathColour (parameterPathExists (engine.pathRoot, link.getParamPath()));
    pathLabel.setInterceptsMouseClicks (false, false);
    // The label ignores the mouse so that the row gets the double-click. The text editor it opens
    // is its child, so the label has to let clicks in for as long as that editor is up.
    pathLabel.onEditorShow = [this]
    { pathLabel.setInterceptsMouseClicks (true, true); };
    pathLabel.onEditorHide = [this]
    { pathLabel.setInterceptsMouseClicks (false, false); };
    // The typed path is stored in the link even when it does not resolve; the result only picks
    // the colour.
    pathLabel.onTextChange = [this]
    { setPathColour (editor.setLinkPath (row, pathLabel.getText())); };
    addAndMakeVisible (pathLabel);

    setSelected (false);

    // Set without notification and before the handler is attached, so building a row never writes
    // to the link.
    enableSwitch.setToggleState (link.enabled.load(), juce::dontSendNotification);
    // JUCE calls onStateChange for hovering and pressing too, not just for a toggle, so the
    // handler stores whatever the switch shows instead of flipping the flag.
    enableSwitch.onStateChange = [this]
    { link.enabled.store (enableSwitch.getToggleState()); };
    addAndMakeVisible (enableSwitch);
}

void MacroLinkComponent::setPathColour (bool resolves)
{
    pathLabel.setColour (juce::Label::textColourId, juce::Colour (resolves ? resolvedPathColour : unresolvedPathColour));
}

// An unselected row's menu button also lets clicks through, so a click there reaches mouseDown and
// selects the row. The button takes clicks only once its row is selected.
void MacroLinkComponent::setSelected (bool isSelected)
{
    selected = isSelected;
    menuButton.setEnabled (selected);
    menuButton.setInterceptsMouseClicks (selected, selected);
    repaint();
}

void MacroLinkComponent::mouseDown (const juce::MouseEvent&)
{
    // The list box reports the new selection to its model, which calls the editor's
    // linkRowSelected; the row changes no selection state itself.
    listBox.selectRow (row);
}

void MacroLinkComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The position is relative to the row, as are the label's bounds, because the label passed the
    // click on.
    if (pathLabel.getBounds().contains (e.getPosition()))
        pathLabel.showEditor();
}

void MacroLinkComponent::paint (juce::Graphics& g)
{
    g.setColour (selected ? juce::Colour (selectedColour) : theme->deepTealColour);
    // The lowest 4 pixels stay unpainted and form the gap between rows; resized leaves them out as
    // well.
    g.fillRect (0, 0, getWidth(), getHeight() - 4);
}

void MacroLinkComponent::resized()
{
    const auto w = getWidth();
    const auto d = juce::jmax (0, getHeight() - 4);

    removeButton.setBounds (5, 5, 20, juce::jmax (0, d - 10));
    menuButton.setBounds (w - 21, 0, 18, d);
    invertButton.setBounds (w - 45, 0, 20, d);
    learnButton.setBounds (w - 68, 0, 20, d);

    // The plot's share f is 4:3 to the row's height, less when the row is narrow. With w = 400 and
    // a height of 54, d is 50 and f is 66, so the plot is 58 wide and the switch starts at x =
    // 100.
    const auto f = juce::jmax (0, juce::jmin (4 * d / 3, w - 98));
    plot.setBounds (34, 4, juce::jmax (0, f - 8), juce::jmax (0, d - 8));
    enableSwitch.setBounds (34 + f, 0, 24, d);

    // The labels fill what is left between the switch and the learn button: with w = 400 and f =
    // 66 they are 208 wide, from x = 124 to 332, which is w - 68.
    const auto labelsWidth = juce::jmax (0, w - 126 - f);
    targetLabel.setBounds (58 + f, 0, labelsWidth, juce::jmax (0, d - 20));
    pathLabel.setBounds (58 + f, d - 20, labelsWidth, 20);
}

//==============================================================================
// The editor's operations on one link.

bool MacroLinksEditorComponent::setLinkPath (int row, const juce::String& path)
{
    auto* link = links[row];

    if (link == nullptr)
        return false;

    // Path and layer are always set as a pair, so that the link never names a parameter in one
    // layer while pointing at another.
    link->setParamPath (path);
    link->targetLayer = engine.paths.getLayerForPath (path);
    // False here means that the path does not resolve: the link keeps it, but the editor's
    // selected path and range labels stay as they were.
    return selectLink (row);
}

void MacroLinksEditorComponent::removeLink (int row)
{
    if (links[row] == nullptr)
        return;

    // Removing a link shifts the later ones down by one, so the list is updated and the selection
    // dropped before the engine is told. The row whose button was clicked may be gone after
    // updateContent; only the editor is used from there on.
    links.remove (row);
    listBox.updateContent();
    deselectLink();
    engine.macros.notifyMacroLinkRemoved();
}

void MacroLinksEditorComponent::invertLink (int row)
{
    auto* link = links[row];

    if (link == nullptr || link->curve.getNumSegments() == 0)
        return;

    // Both ends change in one edit, so the table is rendered once, inverted.
    const auto a = link->curve.getValue (0.0f);
    // Both ends are read before either is written. A curve running from 0.2 to 0.9 then starts at
    // 0.9 and ends at 0.2; points between them keep their values. With a single segment, front and
    // back are the same one.
    const auto b = link->curve.getValue (1.0f);
    auto segments = link->curve.getSegments();
    segments.front().fyMin = b;
    segments.back().fyMax = a;
    link->curve.setSegments (std::move (segments));

    // The rows' plots show the table; the rows themselves stay (this may
    // run from a row's own button).
    curveEditor.repaint();
    listBox.repaint();
}

void MacroLinksEditorComponent::showLinkMenu (int row)
{
    auto* link = links[row];

    if (link == nullptr)
        return;

    // Leaf items are numbered by the tree, and getLeafPath builds the tree again to turn a number
    // back into a path. The fixed items below need ids that no leaf can have, because
    // linkMenuChosen tests for them first.
    MenuPathTree tree (engine.paths.buildParameterTree ("/"));
    juce::PopupMenu replace;
    tree.addToPopupMenu (replace);

    juce::PopupMenu menu;
    menu.addSubMenu ("Replace", replace);
    menu.addSeparator();
    menu.addItem (copyLinkItem, "Copy");
    menu.addItem (pasteSwapLinkItem, "Paste/Swap");
    menu.addItem (pasteLinkItem, "Paste");
    menu.addItem (duplicateLinkItem, "Duplicate");
    menu.addItem (duplicateNextLayerItem, "Dup.Layer+1");

    if (EngineEdition::features.steppedMacroLinks)
    {
        menu.addSeparator();
        menu.addItem (toggleSteppedItem, link->stepped.load() ? "Set Smooth" : "Set Stepped");
    }

    // The row number is passed on, not the link, so the link is looked up again after the menu has
    // closed.
    linkMenuChosen (row, engine.ui.showMenu (menu));
}

void MacroLinksEditorComponent::linkMenuChosen (int row, int itemId)
{
    auto* link = links[row];

    if (link == nullptr || itemId == 0)
        return;

    auto& ui = engine.ui;

    // A pasted link is made aside and takes the old one's place whole.
    auto pasteInto = [this, row] (const juce::XmlElement& element)
    {
        // Read before the exchange, since the curve editor has to move to the new link if it was
        // showing the old one.
        const auto wasSelected = row == selectedLink;
        const auto path = upgradeLegacyLinkPath (element.getStringAttribute ("paramPath"));
        auto pasted = std::make_unique<MacroLink> (engine.paths.getLayerForPath (path), path);
        pasted->restoreFromXml (element);

        auto* replaced = links.replace (row, std::move (pasted));
        listBox.updateContent();

        if (wasSelected && replaced != nullptr)
        {
            // Until this call curveLink keeps the old link alive for the curve editor, although
            // the list has let go of it.
            showCurveOf (getSharedLink (row));
            selectedPath = replaced->getParamPath();
            setRangeLabels (selectedPath);
        }

        listBox.repaint();
    };

    auto duplicate = [this] (juce::XmlElement& element, bool nextLayer)
    {
        auto path = element.getStringAttribute ("paramPath");

        if (nextLayer)
        {
            path = pathOnNextLayer (path);
            // The element is changed too, so that restoreFromXml reads the same path that the
            // constructor was given.
            element.setAttribute ("paramPath", path);
        }

        auto copy = std::make_unique<MacroLink> (engine.paths.getLayerForPath (path), path);
        copy->restoreFromXml (element);
        listModel.addLink (std::move (copy));
        listBox.selectRow (links.size() - 1);
        // Set after selectRow, whose callback linkRowSelected puts the point back to -1. A value
        // typed next then goes to the curve's first point.
        currentPoint = 0;
    };

    switch (itemId)
    {
        case copyLinkItem:
            ui.copyTextToClipboard (XmlWriter::toText (*link->createXml ("link")));
            return;

        case pasteSwapLinkItem:
            if (auto element = parseLinkFromClipboard (ui))
            {
                // The old link is written out before pasteInto takes it from the list, and reaches
                // the clipboard only after the paste. If the clipboard holds no link, both stay as
                // they are.
                const auto own = XmlWriter::toText (*link->createXml ("link"));
                pasteInto (*element);
                ui.copyTextToClipboard (own);
            }
            return;

        case pasteLinkItem:
            if (auto element = parseLinkFromClipboard (ui))
                pasteInto (*element);
            return;

        case duplicateLinkItem:
        case duplicateNextLayerItem:
            duplicate (*link->createXml ("link"), itemId == duplicateNextLayerItem);
            return;

        case toggleSteppedItem:
            if (EngineEdition::features.steppedMacroLinks)
                link->stepped.store (! link->stepped.load());
            listBox.repaint();
            return;

        default:
            break;
    }

    // A leaf of the "Replace" tree.
    const auto path = getLeafPath (itemId, false);

    if (path.isEmpty())
        return;

    // Only the target changes; the link keeps its curve and its switches.
    link->setParamPath (path);
    link->targetLayer = engine.paths.getLayerForPath (path);
    listBox.repaintRow (row);
    listBox.updateContent();
    listBox.selectRow (row);
    // The list box reports nothing when the row is already selected, which is the usual case here
    // because the menu belongs to the selected row. The path and range labels are therefore
    // refreshed directly.
    selectLink (row);
}
