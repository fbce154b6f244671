/*
 * Edits the links that tie one macro to its target parameters, in a window per macro. A selection
 * in the list reaches the editor through the list model; the editor first writes the outgoing
 * link's value to its target, then shows the new link's curve. Dragging a curve point sets the
 * target at once, and a 100 ms timer brings the target's value back as marker and text. The
 * selected index, its path, the shown curve and the current point describe one selection and have
 * to change together. The window set owns the windows and hands learned parameters and refreshes
 * to the open ones.
 */
#include "gui/panels/MacroLinksEditor.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "core/EngineEdition.h"
#include "core/OutsideXml.h"
#include "core/ParameterAddressing.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/paths/ParameterPaths.h"
#include "gui/panels/MacroLinkComponent.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/MenuPathTree.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/UiServices.h"

#include <cmath>

namespace
{
MacroParameter* getMacro (const MacroPanelServices& engine, int index)
{
    return engine.macros.getMacro (index);
}

MacroLinkList& linksOf (const MacroPanelServices& engine, int index)
{
    // The panel only opens windows for macros that exist.
    auto* links = engine.macros.getMacroLinks (index);
    // The assertion is gone in release builds, so the check has to come earlier:
    // MacroLinksWindowSet::open refuses a macro that getMacro does not find. The editor keeps the
    // returned reference for its whole life.
    jassert (links != nullptr);
    return *links;
}

} // namespace

// Gives null for text that does not parse and for XML with another root tag, which callers take as
// nothing to paste. Only the root tag is tested; the attributes are read by whoever builds the
// link.
std::unique_ptr<juce::XmlElement> MacroLinksEditorComponent::parseLinkFromClipboard (UiServices& ui)
{
    auto xml = OutsideXml::parse (ui.getTextFromClipboard(), "the pasted text");
    return xml != nullptr && xml->hasTagName ("link") ? std::move (xml) : nullptr;
}

// The position in this table is the peg mode itself: the same index picks the button's icon, the
// saved setting and the entry of MacroLinkMappingMode::modes that addLink applies. Reordering one
// means reordering all.
const char* const MacroLinksEditorComponent::pegModeNames[numPegModes] = {"Min->Cur", "Min->Max", "Cur->Min", "Max->Cur", "Cur->Cur"};

//==============================================================================
MacroLinkListBoxModel::MacroLinkListBoxModel (const MacroPanelServices& p, MacroLinksEditorComponent& e, juce::ListBox& box, MacroLinkList& l)
    : engine (p)
    , editor (e)
    , listBox (box)
    , links (l)
{
}

int MacroLinkListBoxModel::getNumRows()
{
    return links.size();
}

juce::Component* MacroLinkListBoxModel::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    // The list box hands over ownership of the old component, so it is deleted here or returned.
    // Building a new one each time means that a row never shows a link that has moved to another
    // position.
    delete existing;

    if (! juce::isPositiveAndBelow (row, links.size()))
        return nullptr;

    // The row keeps its link alive: the engine may drop it from the list
    // before the list is told.
    auto* component = new MacroLinkComponent (engine, editor, listBox, *this, links.begin()[row]);
    component->row = row;
    component->setSelected (isRowSelected);

    // A row made afresh while it waits for its new target goes on blinking.
    if (editor.getLearnState() == row)
    {
        component->learning = true;
        component->learnButton.setFlashing (true);
    }

    return component;
}

void MacroLinkListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    // A cleared selection arrives as -1 and is ignored. The methods that clear it reset the
    // editor's state themselves, so this callback does not lead back into them.
    if (lastRowSelected >= 0)
        editor.linkRowSelected (lastRowSelected);
}

MacroLink* MacroLinkListBoxModel::addLink (LayerProcessor* layer, const juce::String& path)
{
    return addLink (std::make_unique<MacroLink> (layer, path));
}

// Takes ownership and returns a plain pointer that does not own the link. The list box is updated
// before the engine is told, and callers select the last row afterwards, since the new link is
// added at the end.
MacroLink* MacroLinkListBoxModel::addLink (std::unique_ptr<MacroLink> newLink)
{
    auto* link = links.add (std::move (newLink));
    listBox.updateContent();
    engine.macros.notifyMacroLinkAdded();
    return link;
}

//==============================================================================
MacroLinksEditorComponent::MacroLinksEditorComponent (const MacroPanelServices& p, int index)
    : ViewTimer (static_cast<const juce::Component&> (*this))
    , curveEditor ("Macro Link Curves", 4, 4)
    , learnButton (Icons::learnPlus(), theme->lightGreyColour, theme->aquaColour)
    , addButton (Icons::plusCircle(), theme->lightGreyColour, theme->aquaColour)
    , engine (p)
    , macroIndex (index)
    , links (linksOf (p, index))
    , listModel (p, *this, listBox, links)
{
    // The model comes before any selectRow call, because a selection reaches the editor only
    // through it.
    listBox.setModel (&listModel);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (listBackgroundColour));
    addAndMakeVisible (listBox);

    curveEditor.selectedPointColour = theme->accentColour;
    curveEditor.onPointSelected = [this] (int point, float y)
    {
        // The link is marked as held while a point is grabbed, since auditionValue then writes to
        // the target directly. The mark is taken off at the end of the drag, when another row is
        // selected and in the destructor.
        if (auto* link = getSelectedLinkObject())
            link->held.store (true);

        currentPoint = point;

        // A negative point means that none is selected any more, so there is no value to try out.
        if (point >= 0)
            auditionValue (y);
    };
    curveEditor.onPointDragged = [this] (float y, const juce::MouseEvent&)
    { auditionValue (y); };
    curveEditor.onDragEnd = [this]
    {
        if (auto* link = getSelectedLinkObject())
            link->held.store (false);
    };
    // The link renders its own table on every curve change; the rows only
    // need to show it.
    curveEditor.onChange = [this]
    { curveChanged(); };

    // The first link is selected at once. linkRowSelected fills the labels and the curve without
    // waiting for the timer, which is not running yet.
    if (! links.isEmpty())
        listBox.selectRow (0);

    addAndMakeVisible (curveEditor);
    learnButton.setTooltip ("Learn a parameter into a new link");
    learnButton.onClick = [this]
    { toggleLearn(); };

    if (EngineEdition::features.macroLearning)
        addAndMakeVisible (learnButton);

    pegIndex = settings.getLastMacroPegIconIndex();

    // The saved index may lie outside the table, and it is used to index the mapping modes without
    // another check, so such a value falls back to 0.
    if (! juce::isPositiveAndBelow (pegIndex, numPegModes))
        pegIndex = 0;

    for (int k = 0; k < numPegModes; ++k)
    {
        auto& button = pegButtons[(size_t) k];
        button = std::make_unique<IconButton> (Icons::framedLine (k), theme->lightGreyColour);
        button->setTooltip (pegModeNames[k]);
        button->setToggleState (k == pegIndex, juce::dontSendNotification);
        button->onClick = [this, k]
        { selectPegMode (k); };
        addAndMakeVisible (*button);
    }

    addButton.setWantsKeyboardFocus (false);
    addButton.setTooltip ("Add a link");
    // The modifiers are those of the click that opened the menu: with Alt held down, the chosen
    // parameter is stored by index instead of by name.
    addButton.onClick = [this]
    { showAddMenu (addButton.lastClickModifiers); };
    addAndMakeVisible (addButton);

    macroSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    macroSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Only a flag is set, however often the slider moves; the next timer tick turns it into one
    // update of the value text.
    macroSlider.onValueChange = [this]
    { macroMoved = true; };

    // A macro without a host parameter leaves the slider unattached.
    if (auto* macro = getMacro (engine, macroIndex); macro != nullptr && macro->hostParameter != nullptr)
        sliderAttachment = std::make_unique<ParameterSliderAttachment> (*macro->hostParameter, macroSlider);

    addAndMakeVisible (macroSlider);

    maxLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.setJustificationType (juce::Justification::centred);
    // Editing starts on a double-click, and leaving the field keeps the typed text instead of
    // discarding it.
    valueLabel.setEditable (false, true, false);
    valueLabel.onTextChange = [this]
    { applyTypedValue (valueLabel.getText()); };

    for (auto* label : {&minLabel, &maxLabel, &valueLabel})
        addAndMakeVisible (label);

    engine.broadcasters.badPointers.addListener (this);
    engine.broadcasters.events.addListener (this);
    startTimer (100);
    // Comes after the controls are made, because it calls resized, which dereferences every peg
    // button.
    setSize (defaultWidth, defaultHeight);
}

MacroLinksEditorComponent::~MacroLinksEditorComponent()
{
    // The timer and the listeners go first, so that no callback finds the editor half taken down.
    stopTimer();
    engine.broadcasters.events.removeListener (this);
    engine.broadcasters.badPointers.removeListener (this);
    // Auditioning may have left the target somewhere else, so it gets the value that the curve
    // gives at the macro's present position.
    applySelectedLink();

    if (auto* link = getSelectedLinkObject())
        link->held.store (false);

    // The curve editor lets go of the link's curve before curveLink gives up its share of the
    // link.
    showCurveOf (nullptr);
    sliderAttachment.reset();
    listBox.setModel (nullptr);
}

MacroLink* MacroLinksEditorComponent::getSelectedLinkObject() const
{
    // With nothing selected the index is -1 and the list gives null, which every caller tests for.
    return links[selectedLink];
}

std::shared_ptr<MacroLink> MacroLinksEditorComponent::getSharedLink (int index) const
{
    // The bounds are tested here because begin()[index] does no checking of its own.
    return juce::isPositiveAndBelow (index, links.size()) ? links.begin()[index] : nullptr;
}

void MacroLinksEditorComponent::showCurveOf (std::shared_ptr<MacroLink> link)
{
    // The curve editor holds a plain pointer into the link. It is moved to the new curve first,
    // since the assignment below may destroy the old link.
    curveEditor.setCurve (link != nullptr ? &link->curve : nullptr);
    curveLink = std::move (link);
    curveEditor.repaint();
}

//==============================================================================
void MacroLinksEditorComponent::refresh (bool reset, bool selectFirst)
{
    if (reset)
    {
        // The selection is forgotten before the list is read again, because the old index may name
        // a different link in the new contents.
        selectedLink = -1;
        showCurveOf (nullptr);
        listBox.deselectAllRows();

        for (auto* label : {&minLabel, &maxLabel, &valueLabel})
            label->setText ({}, juce::dontSendNotification);
    }

    listBox.updateContent();

    if (selectFirst && ! links.isEmpty())
        listBox.selectRow (0);
    else
        listBox.repaint();
}

void MacroLinksEditorComponent::addLink (const juce::String& path)
{
    // The new link starts where its target is now: a straight line between
    // the peg mode's ends, with the knob where that line gives the current
    // value. It is shaped before it joins the list.
    const auto current = getParameterNormalisedValue (engine.pathRoot, path);
    auto link = std::make_unique<MacroLink> (engine.paths.getLayerForPath (path), path);
    link->curve.setDefaultShape();
    // Shapes the curve and also returns the knob position that belongs to it. On a straight line
    // from 0 to 1 with the target at 0.3, that position is 0.3.
    const auto knob = MacroLinkMappingMode::modes[pegIndex].apply (*link, current);

    listModel.addLink (std::move (link));
    listBox.selectRow (links.size() - 1);
    // selectRow has just run linkRowSelected, which sets the point to -1, so the first point is
    // chosen after it.
    currentPoint = 0;
    selectedPath = path;

    // The macro moves only after the link has its curve and its place in the list, so the new
    // position already meets the finished link.
    engine.macros.setMacroHostValue (macroIndex, knob);

    setRangeLabels (path);
    valueLabel.setEnabled (isBuiltInParameterPath (engine.pathRoot, path));
    listBox.repaint();
}

// Changes the stored index, path and range labels, but neither the list's selected row nor the
// curve on show; callers use selectRow for those. For a missing link or a path that does not
// resolve it returns false and changes nothing.
bool MacroLinksEditorComponent::selectLink (int index)
{
    auto* link = links[index];

    if (link == nullptr)
        return false;

    const auto path = link->getParamPath();

    if (! parameterPathExists (engine.pathRoot, path))
        return false;

    selectedLink = index;
    selectedPath = path;
    setRangeLabels (path);
    return true;
}

// Writes nothing to the target. removeLink calls this when the list has already shrunk and the old
// index may name another link, so the index is cleared before anything looks it up.
void MacroLinksEditorComponent::deselectLink()
{
    selectedLink = -1;
    showCurveOf (nullptr);
    curveEditor.repaint();
    listBox.deselectAllRows();

    for (auto* label : {&minLabel, &maxLabel, &valueLabel})
        label->setText ({}, juce::dontSendNotification);
}

void MacroLinksEditorComponent::linkRowSelected (int row)
{
    auto* link = links[row];

    if (link == nullptr)
        return;

    // Both steps for the outgoing link have to come before selectedLink changes, since they find
    // that link through it.
    applySelectedLink();

    if (auto* previous = getSelectedLinkObject())
        previous->held.store (false);

    selectedLink = row;
    showCurveOf (getSharedLink (row));
    selectedPath = link->getParamPath();
    setRangeLabels (selectedPath);
    // No point is chosen yet, so the value text follows the parameter and typed values are
    // ignored. Methods that add a link set the point to 0 after this has run.
    currentPoint = -1;
    // Called directly so that marker and value text appear now and not up to 100 ms later.
    timerCallback();
}

void MacroLinksEditorComponent::applySelectedLink()
{
    // Looks up the curve at the slider's position: a straight curve from 0.2 to 0.8 with the
    // slider at 0.25 sets the target to 0.35.
    if (auto* link = getSelectedLinkObject())
        setParameterValueFromPath (engine.pathRoot, link->getParamPath(), link->curve.getValue ((float) macroSlider.getValue()));
}

void MacroLinksEditorComponent::setRangeLabels (const juce::String& path)
{
    minLabel.setText ("Min " + getParameterMinText (engine.pathRoot, path), juce::dontSendNotification);
    maxLabel.setText ("Max " + getParameterMaxText (engine.pathRoot, path), juce::dontSendNotification);
}

void MacroLinksEditorComponent::auditionValue (float y)
{
    // Goes past the macro and sets the normalised value on the target itself. The text is then
    // read back from the parameter, so the label shows it in the parameter's own wording.
    setParameterValueFromPath (engine.pathRoot, selectedPath, y);
    valueLabel.setText (getParameterValueText (engine.pathRoot, selectedPath), juce::dontSendNotification);
}

void MacroLinksEditorComponent::curveChanged()
{
    if (getSelectedLinkObject() == nullptr)
        return;

    // Remakes the rows, so their plots are built again from the link's current table.
    listBox.updateContent();
    listBox.repaint();
}

void MacroLinksEditorComponent::applyTypedValue (const juce::String& text)
{
    auto* link = getSelectedLinkObject();

    // A typed value belongs to a curve point, so without a chosen point it is dropped.
    if (currentPoint < 0 || link == nullptr)
        return;

    auto v = getNormalisedValueForText (engine.pathRoot, selectedPath, text);

    // An infinite value or NaN would otherwise go into both the parameter and the curve; it
    // becomes 0, the bottom of the range.
    if (! std::isfinite (v))
        v = 0.0f;

    setParameterValueFromPath (engine.pathRoot, selectedPath, v);

    // Both segments that meet at the point change in one edit.
    auto segments = link->curve.getSegments();
    const auto n = (int) segments.size();

    // A curve of n segments has n + 1 points: point k starts segment k and ends segment k - 1.
    // With three segments, point 1 sets the start of segment 1 and the end of segment 0, point 0
    // has only a start, and point 3 only the end of segment 2. An empty curve stays empty.
    if (currentPoint < n)
    {
        segments[(size_t) currentPoint].fyMin = v;

        if (currentPoint >= 1)
            segments[(size_t) currentPoint - 1].fyMax = v;
    }
    else if (currentPoint == n && n > 0)
    {
        segments.back().fyMax = v;
    }

    link->curve.setSegments (std::move (segments));
    curveEditor.repaint();
    listBox.repaint();
}

//==============================================================================
// Learning.

void MacroLinksEditorComponent::updateLearnBlinking()
{
    // A button blinks exactly while its learn is pending, so a learn that
    // another button cancelled or took over leaves nothing blinking.
    auto set = [] (FlashingIconButton& button, bool on)
    {
        if (button.isFlashing() != on)
            button.setFlashing (on);
    };

    // learnState is -2 when nothing is pending, -1 while a new link waits for a parameter, and
    // otherwise the number of the row that waits for a new target.
    set (learnButton, learnState == -1);
    set (addButton, learnState == -1);

    for (int r = 0; r < links.size(); ++r)
        if (auto* row = dynamic_cast<MacroLinkComponent*> (listBox.getComponentForRowNumber (r)))
        {
            row->learning = learnState == r;
            set (row->learnButton, row->learning);
        }
}

void MacroLinksEditorComponent::toggleLearn()
{
    // A learn starts only from the idle state. If a row is waiting, say learnState is 3, the click
    // cancels that learn and starts none.
    learnState = learnState == -2 ? -1 : -2;
    updateLearnBlinking();
}

bool MacroLinksEditorComponent::rowLearnClicked (int row)
{
    // Clicking row 4 while row 2 waits moves the learn to row 4 and returns true; clicking row 4
    // again ends it and returns false.
    learnState = learnState == row ? -2 : row;
    updateLearnBlinking();
    return learnState == row;
}

void MacroLinksEditorComponent::parameterLearned (const juce::String& path)
{
    if (learnState == -1)
    {
        // The learn ends before the link is added, so one parameter makes one link and the rows
        // built by addLink do not blink. An editor with no learn pending takes neither branch and
        // ignores the path.
        learnState = -2;
        updateLearnBlinking();
        addLink (path);
    }
    else if (learnState >= 0)
    {
        const auto row = learnState;
        learnState = -2;
        updateLearnBlinking();

        // The link may have been removed while its row was waiting; the learn then simply ends.
        if (auto* link = links[row])
        {
            link->setParamPath (path);
            link->targetLayer = engine.paths.getLayerForPath (path);
            listBox.repaintRow (row);
            listBox.selectRow (row);
            // Needed when the row was selected already, since selectRow then reports no change and
            // path and labels would stay with the old target.
            selectLink (row);
        }
    }
}

void MacroLinksEditorComponent::selectPegMode (int mode)
{
    if (! juce::isPositiveAndBelow (mode, numPegModes) || mode == pegIndex)
    {
        // A click toggles the button; the chosen mode stays on.
        for (int k = 0; k < numPegModes; ++k)
            pegButtons[(size_t) k]->setToggleState (k == pegIndex, juce::dontSendNotification);
        return;
    }

    // addLink reads this when it shapes a new link, so links already in the list keep their
    // curves.
    pegIndex = mode;
    settings.setLastMacroPegIconIndex (mode);

    for (int k = 0; k < numPegModes; ++k)
        pegButtons[(size_t) k]->setToggleState (k == pegIndex, juce::dontSendNotification);
}

//==============================================================================
// The add menu.

void MacroLinksEditorComponent::showAddMenu (juce::ModifierKeys mods)
{
    MenuPathTree tree (engine.paths.buildParameterTree ("/"));
    juce::PopupMenu menu;

    // The clipboard entry is offered only when the text is a link. The clipboard is read again
    // when the entry is chosen, as it may have changed while the menu was open.
    if (parseLinkFromClipboard (engine.ui) != nullptr)
    {
        menu.addItem (addFromClipboardItem, "Add link from clipboard");
        menu.addSeparator();
    }

    tree.addToPopupMenu (menu);
    addMenuChosen (engine.ui.showMenu (menu), mods.isAltDown());
}

void MacroLinksEditorComponent::addMenuChosen (int itemId, bool byIndex)
{
    if (itemId == 0)
        return;

    if (itemId == addFromClipboardItem)
    {
        if (auto element = parseLinkFromClipboard (engine.ui))
            addLinkFromXml (*element);
        return;
    }

    const auto path = getLeafPath (itemId, byIndex);

    if (path.isNotEmpty())
        addLink (path);
}

// Turns a menu id into a path by building the tree again, so the leaves have to come in the same
// order as in the menu. Ids start at 1: id 5 is paths[4]. Callers turn away 0, a dismissed menu,
// beforehand.
juce::String MacroLinksEditorComponent::getLeafPath (int itemId, bool byIndex)
{
    MenuPathTree tree (engine.paths.buildParameterTree ("/"));
    juce::StringArray paths;
    tree.getAllPaths (paths);

    if (! juce::isPositiveAndNotGreaterThan (itemId, paths.size()))
        return {};

    const auto namePath = paths[itemId - 1];

    if (! byIndex)
        return namePath;

    // The tree counts the leaves under a node, but an insert's node starts
    // with its bypass switch, so that count is one past the parameter's
    // index there, and "#" resolves as a parameter index. The index form is
    // therefore built from the parameter the leaf names; a leaf that is no
    // plug-in parameter keeps its name.
    MyParameter* parameter = nullptr;
    juce::AudioProcessor* plugin = nullptr;
    int index = -1;

    if (resolveParameterFromPath (engine.pathRoot, namePath, parameter, plugin, index) != ParametersManager::resolvedPluginParameter || index < 0)
        return namePath;

    const auto positionPath = tree.getPathForItemId (itemId - 1);
    // The slash is kept: a position path "a/b/3" with parameter index 7 gives "a/b/#7".
    const auto node = positionPath.upToLastOccurrenceOf ("/", true, false);
    return node + "#" + juce::String (index);
}

void MacroLinksEditorComponent::addLinkFromXml (const juce::XmlElement& element)
{
    // Built whole before it joins the list.
    const auto path = upgradeLegacyLinkPath (element.getStringAttribute ("paramPath"));
    auto link = std::make_unique<MacroLink> (engine.paths.getLayerForPath (path), path);
    link->restoreFromXml (element);
    listModel.addLink (std::move (link));
    listBox.selectRow (links.size() - 1);
    // Chosen after selectRow, which clears the point through linkRowSelected.
    currentPoint = 0;
}

//==============================================================================
void MacroLinksEditorComponent::eventReceived (EventBroadcaster*, int eventId)
{
    // After such a change the selected index may name another link or none, so the selection is
    // dropped and not carried over.
    if (eventId == EngineEvents::macrosChanged)
        deselectLink();
}

void MacroLinksEditorComponent::badPointerReceived (BadPointerBroadcaster*, void*)
{
    // The pointer is not compared with the selected link: whatever it names, the selection goes.
    // It is cleared before the rows are made again.
    selectedLink = -1;
    showCurveOf (nullptr);
    listBox.updateContent();

    for (auto* label : {&minLabel, &maxLabel, &valueLabel})
        label->setText ({}, juce::dontSendNotification);
}

void MacroLinksEditorComponent::timerCallback()
{
    if (getSelectedLinkObject() == nullptr)
        return;

    const auto x = getParameterNormalisedValue (engine.pathRoot, selectedPath);

    // After a macro move the text shows the target's new value, unless the user is typing in the
    // label. Without a move, a chosen point keeps its own value on show, and only with no point
    // chosen does the text follow the parameter.
    if (macroMoved)
    {
        macroMoved = false;

        if (! valueLabel.isBeingEdited())
            valueLabel.setText (getParameterValueText (engine.pathRoot, selectedPath), juce::dontSendNotification);
    }
    else if (currentPoint < 0)
    {
        valueLabel.setText (getParameterValueText (engine.pathRoot, selectedPath), juce::dontSendNotification);
    }

    curveEditor.markerValue = x;
    curveEditor.repaint();
}

void MacroLinksEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme->deepTealColour);
}

void MacroLinksEditorComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto g = theme->gap;
    auto clamp0 = [] (int v)
    { return juce::jmax (0, v); };

    learnButton.setBounds (11, g / 2, 24, 24);
    addButton.setBounds (35, g / 2, 24, 24);

    for (int k = 0; k < numPegModes; ++k)
        pegButtons[(size_t) k]->setBounds (66 + 24 * k, g / 2, 24, 24);

    // 64 pixels are set aside for the button strip above and the slider below; b0 is the height
    // that list, labels and curve share.
    const auto b0 = clamp0 (h - 64);
    macroSlider.setBounds (12, h - 30, clamp0 (w - 24), 20);

    // The curve gets at most three quarters of that height and of the width. With w = 400 and h =
    // 464, b0 is 400 and c is 300: the curve runs from y = 132 to 432, just above the slider at
    // 434, and the list gets the 76 pixels from y = 32.
    const auto c = clamp0 (juce::jmin (3 * b0 / 4, 3 * w / 4, b0));
    curveEditor.setBounds (g, 32 + b0 - c, clamp0 (w - 2 * g), c);

    const auto labelY = 32 + b0 - c - 22;
    minLabel.setBounds (12, labelY, clamp0 (juce::jmin (w - 24, 100)), 20);
    // The right-hand label shrinks first in a narrow window. At w = 400 it is 100 wide from x =
    // 288, exactly where the value label ends.
    const auto maxWidth = clamp0 (juce::jmin (w - 124, 100));
    maxLabel.setBounds (w - 12 - maxWidth, labelY, maxWidth, 20);
    valueLabel.setBounds (112, labelY, clamp0 (w - 224), 20);

    listBox.setBounds (g, 32, clamp0 (w - 2 * g), clamp0 (b0 - c - 24));
}

//==============================================================================
MacroLinksEditorWindow::MacroLinksEditorWindow (EditorResources& resources, const MacroPanelServices& p, MacroLinksWindowSet& set, int index, bool alwaysOnTop, const juce::Component* ownerWindow)
    : CarryingWindow (resources, "macro/" + juce::String (index + 1), juce::Colour (backgroundColour), juce::DocumentWindow::closeButton, true)
    , content (p, index)
    , engine (p)
    , owner (set)
    , macroIndex (index)
{
    updateTitle();
    content.setVisible (true);
    // The content is a member of this window, so the base class must not delete it. The window
    // takes its size from the content, which set its own default size when it was built.
    setContentNonOwned (&content, true);
    setTopLeftPosition (200, 200);
    // On a small screen (1024 x 768 and a panel) the window would reach
    // past its bottom: it moves up as far as keeps it and its frame on.
    WindowPlacement::keepWhollyOnScreen (*this);
    setAlwaysOnTop (alwaysOnTop);

    // Before it is shown, which is when window managers read it: a click on
    // the main window leaves this one above it.
    if (ownerWindow != nullptr)
        WindowPlacement::belongTo (*this, *ownerWindow);

    setVisible (true);
    toFront (true);
    engine.broadcasters.events.addListener (this);
}

MacroLinksEditorWindow::~MacroLinksEditorWindow()
{
    engine.broadcasters.events.removeListener (this);
    // Members are destroyed before the base class, so the content is detached while it still
    // exists.
    clearContentComponent();
}

void MacroLinksEditorWindow::updateTitle()
{
    auto* macro = getMacro (engine, macroIndex);
    // Macros count from 0 here but from 1 in the title, so index 0 reads "macro/1: " and the name;
    // for a macro that is not found the name is empty.
    setName ("macro/" + juce::String (macroIndex + 1) + ": " + (macro != nullptr ? macro->name : juce::String()));
}

void MacroLinksEditorWindow::closeButtonPressed()
{
    // This destroys the window, so nothing of it may be used after the call.
    owner.close (macroIndex);
}

void MacroLinksEditorWindow::eventReceived (EventBroadcaster*, int eventId)
{
    // The macro's name may be a different one now, and the title holds a copy of it.
    if (eventId == EngineEvents::macrosChanged)
        updateTitle();
}

//==============================================================================
MacroLinksWindowSet::MacroLinksWindowSet (EditorResources& resourcesToCarry, const MacroPanelServices& p, int numSlots, const juce::Component* owner)
    : resources (resourcesToCarry)
    , engine (p)
    , ownerWindow (owner)
{
    // One slot per macro, null while its window is closed. A negative count gives no slots, and
    // open then refuses every index.
    windows.resize ((size_t) juce::jmax (0, numSlots));
}

MacroLinksWindowSet::~MacroLinksWindowSet()
{
    // Windows keep a reference to this set, so they are closed while all of its members still
    // exist.
    closeAll();
}

void MacroLinksWindowSet::open (int macroIndex)
{
    if (! juce::isPositiveAndBelow (macroIndex, (int) windows.size())
        || engine.macros.getMacro (macroIndex) == nullptr)
        return;

    auto& slot = windows[(size_t) macroIndex];

    // A macro has one window at most; opening it again only brings that window forward.
    if (slot != nullptr)
    {
        slot->toFront (true);
        return;
    }

    // Floating above everything needs both a plug-in instance and the user's setting. It is
    // decided once, when the window is made.
    const auto onTop = engine.isPluginInstance && settings.getPluginWindowsAlwaysOnTop();
    slot = std::make_unique<MacroLinksEditorWindow> (resources, engine, *this, macroIndex, onTop, ownerWindow);
}

void MacroLinksWindowSet::close (int macroIndex)
{
    if (! juce::isPositiveAndBelow (macroIndex, (int) windows.size()))
        return;

    // Taken out of its slot first: the window may be the caller.
    auto window = std::move (windows[(size_t) macroIndex]);
    // The slot is already null while the destructor runs, so getWindow and the loops over all
    // windows no longer find this one.
    window.reset();
}

void MacroLinksWindowSet::closeAll()
{
    // close empties a slot without removing it, so the indices stay valid during the loop.
    for (int i = 0; i < (int) windows.size(); ++i)
        close (i);
}

MacroLinksEditorWindow* MacroLinksWindowSet::getWindow (int macroIndex) const
{
    return juce::isPositiveAndBelow (macroIndex, (int) windows.size()) ? windows[(size_t) macroIndex].get() : nullptr;
}

void MacroLinksWindowSet::refreshAll (bool reset, bool selectFirst)
{
    for (auto& window : windows)
        if (window != nullptr)
            window->content.refresh (reset, selectFirst);
}

void MacroLinksWindowSet::parameterLearned (const juce::String& path)
{
    // Each window keeps its own learn state: those with nothing pending ignore the path, and if
    // several are waiting, each takes the same parameter.
    for (auto& window : windows)
        if (window != nullptr)
            window->content.parameterLearned (path);
}
