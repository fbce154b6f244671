/*
 * Shows one insert chain of a strip as a row of slots and turns clicks and drags on it into calls
 * on the strip. EffectsListManager owns the slot records, and its edits send a change message, on
 * which InsertEffectsBox throws its slots away and builds new ones from the records and the
 * layer's state. A slot doesn't know its index: the box puts it into the callbacks it hands to the
 * slot. Setters that mirror a state onto a button send no notification, so showing a state can't
 * be taken for a click. A drop ends in moveSlot, which moves the record and the layer's insert
 * together through the list.
 */
#include "InsertEffectsBox.h"

#include "InstrumentComponent.h"
#include "LayerComponent.h"
#include "core/EngineEdition.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/toolkit/Icons.h"

namespace
{
// Shift is not looked at, so Ctrl+Shift counts here too, whereas routeSlotOperationsClick sends
// that combination to the menu.
bool isRightOrCtrl (const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}
} // namespace

//==============================================================================
EffectsListManager::EffectsListManager (bool isMidi, LayerProcessor* layerToServe, LayerComponent* stripToServe)
    : midiEffects (isMidi)
    , layer (layerToServe)
    , strip (stripToServe)
{
}

void EffectsListManager::add (EffectSlotInfo* info)
{
    // The list takes ownership of info, which must not be null because rebuildSlots dereferences
    // each record.
    records.add (info);
    sendChangeMessage();
}

void EffectsListManager::remove (int index)
{
    // Deletes the record only. Unlike move, this leaves the layer's insert alone, so the layer's
    // chain has to be changed separately.
    records.remove (index);
    records.minimiseStorageOverheads();

    sendChangeMessage();
}

void EffectsListManager::move (int from, int to)
{
    // OwnedArray::move expects the index the record has after the move, which is the form moveSlot
    // works out.
    records.move (from, to);

    if (layer != nullptr)
        layer->moveInsert (midiEffects, from, to);

    sendChangeMessage();
}

void EffectsListManager::set (int index, EffectSlotInfo* info)
{
    // Owned from the start, so that an info with an index out of range is deleted on return
    // instead of leaking. The range check is needed because OwnedArray::set appends when the index
    // is past the end.
    std::unique_ptr<EffectSlotInfo> owned (info);

    if (juce::isPositiveAndBelow (index, records.size()))
        records.set (index, owned.release());

    sendChangeMessage();
}

//==============================================================================
SingleEffectBox::SingleEffectBox (const EffectSlotInfo& info, bool midiChain, bool withMidiButton, juce::Colour backgroundToUse, juce::Colour outlineToUse, juce::Colour iconColourToUse)
    : isMidi (midiChain)
    , showMidiButton (withMidiButton)
    , operationsButton (Icons::smallTarget(), iconColourToUse)
    , background (backgroundToUse)
    , outline (outlineToUse)
    , textColour (info.colour)
    , iconColour (iconColourToUse)
    , name (info.name)
{
    setTooltip (info.tooltip);

    bypassButton.setButtonText ("B");
    bypassButton.setClickingTogglesState (true);
    bypassButton.onClick = [this]
    {
        // The button has flipped itself before onClick runs, so this reads the new state.
        bypassed = bypassButton.getToggleState();
        repaint();
        if (onBypass)
            onBypass (bypassed);
    };

    midiButton.setButtonText ("M");
    midiButton.setClickingTogglesState (true);
    midiButton.onClick = [this]
    {
        // The button is on while MIDI is blocked, hence the inversion here and in setAllowMidi.
        allowMidi = ! midiButton.getToggleState();
        if (onAllowMidi)
            onAllowMidi (allowMidi);
    };

    operationsButton.setTooltip ("Plug-in Operations menu");
    operationsButton.setTriggeredOnMouseDown (true);
    // The callbacks are read at the click, not now, so they can be assigned after construction, as
    // rebuildSlots does.
    operationsButton.onClick = [this]
    { routeSlotOperationsClick (operationsButton.lastClickModifiers, onQuickSwap, onOperationsMenu); };

    addAndMakeVisible (bypassButton);
    addChildComponent (midiButton);
    midiButton.setVisible (showMidiButton);
    addAndMakeVisible (operationsButton);
}

void SingleEffectBox::setBypassed (bool shouldBeBypassed)
{
    bypassed = shouldBeBypassed;
    // No notification, or showing the layer's state would run onBypass and write it back to the
    // strip.
    bypassButton.setToggleState (bypassed, juce::dontSendNotification);
    repaint();
}

void SingleEffectBox::setAllowMidi (bool allow)
{
    allowMidi = allow;
    midiButton.setToggleState (! allow, juce::dontSendNotification);
    repaint();
}

void SingleEffectBox::setColours (juce::Colour newBackground, juce::Colour newIconColour)
{
    background = newBackground;
    iconColour = newIconColour;
    operationsButton.setIcon (Icons::smallTarget(), iconColour, iconColour);
    repaint();
}

void SingleEffectBox::setName (const juce::String& newName)
{
    name = newName;
    repaint();
}

juce::Colour SingleEffectBox::getNameColour() const noexcept
{
    if (! bypassed)
        return textColour;

    // Five sevenths of each channel with alpha kept, so 210 becomes 150. The products are computed
    // as int, so 255 * 5 doesn't overflow before the division.
    return juce::Colour ((juce::uint8) (textColour.getRed() * 5 / 7),
                         (juce::uint8) (textColour.getGreen() * 5 / 7),
                         (juce::uint8) (textColour.getBlue() * 5 / 7),
                         textColour.getAlpha());
}

void SingleEffectBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (background);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);

    const auto e = juce::jmin (w, w / 3);

    // 1 marks a drop before this slot, 2 one after it, 0 none. The mark is a bracket: a bar on
    // that edge with arms a third of the width long.
    if (dropPosition != 0)
    {
        const auto bar = juce::jmin (e, 2);
        const auto x = dropPosition == 1 ? 0 : w - e;
        g.setColour (juce::Colour (0xffff0000));
        g.fillRect (dropPosition == 1 ? 0 : w - bar, 0, bar, h);
        g.fillRect (x, 0, e, 2);
        g.fillRect (x, h - 2, e, 2);
    }

    g.setColour (getNameColour());
    const auto x = h + (dropPosition == 1 ? e : 0);
    // Leaves a square of side h free at each end for the buttons, and the bracket's third during a
    // drag. At 136 by 24 the name gets 88 pixels, or 43 while a drop is marked.
    const auto width = juce::jmax (0, w - 2 * h - (dropPosition != 0 ? e : 0));
    g.drawText (name, x, 0, width, h, juce::Justification::centredLeft, true);
}

void SingleEffectBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto m = juce::jmin (w, h);

    if (showMidiButton)
    {
        const auto buttonWidth = m <= 10 ? 0 : m - 10;
        const auto e = h <= 4 ? 0 : h - 4;
        // Stacks the two buttons with a gap between them. At a height of 24, e is 20 and f is 9,
        // so bypass covers y 2 to 11 and MIDI y 13 to 22.
        const auto f = (e - 1) / 2;
        const auto bypassHeight = juce::jmax (0, juce::jmin (e, f));
        const auto midiHeight = juce::jmax (0, juce::jmin (e - bypassHeight, f));
        bypassButton.setBounds (5, 2, buttonWidth, bypassHeight);
        midiButton.setBounds (5, e + 2 - midiHeight, buttonWidth, midiHeight);
    }
    else
    {
        bypassButton.setBounds (6, 6, m <= 12 ? 0 : m - 12, h <= 12 ? 0 : h - 12);
    }

    // Centres the icon in a square at the right edge. At 136 by 24, s is 24 and the icon sits at x
    // 115, y 3.
    const auto s = juce::jmax (0, juce::jmin (w - m, h));
    operationsButton.setBounds ((s - 18) / 2 + w - s, (h - 18) / 2, 18, 18);
}

void SingleEffectBox::mouseDrag (const juce::MouseEvent& e)
{
    // The four pixels keep a slightly shaky click from becoming a drag, and the flag keeps one
    // gesture from starting a second drag. Right and Ctrl presses are kept for the swap in
    // mouseUp.
    if (dragging || e.getDistanceFromDragStart() < 4 || isRightOrCtrl (e.mods))
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        if (! container->isDragAndDropActive())
        {
            dragging = true;
            container->startDragging (name, this);
        }
    }
}

void SingleEffectBox::mouseUp (const juce::MouseEvent& e)
{
    dragging = false;

    if (isRightOrCtrl (e.mods) && onQuickSwap)
        onQuickSwap();
}

void SingleEffectBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isRightOrCtrl (e.mods) && onOpenWindow)
        onOpenWindow();
}

bool SingleEffectBox::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts slots of the same chain type only. One from another strip's box passes this test
    // too, and moveSlot then ignores it.
    auto* source = dynamic_cast<SingleEffectBox*> (details.sourceComponent.get());
    return source != nullptr && source != this && source->isMidi == isMidi;
}

void SingleEffectBox::itemDragMove (const SourceDetails& details)
{
    const auto position = details.localPosition.x > getWidth() / 2 ? 2 : 1;

    if (position != dropPosition)
    {
        dropPosition = position;
        repaint();
    }
}

void SingleEffectBox::itemDragExit (const SourceDetails&)
{
    dropPosition = 0;
    repaint();
}

void SingleEffectBox::itemDropped (const SourceDetails& details)
{
    // Read before the reset, since the side of the drop is known only from dropPosition.
    const auto after = dropPosition == 2;
    dropPosition = 0;
    repaint();

    // The move rebuilds the box (later, on the list's change message), so
    // this slot is still there when the call returns.
    if (onMove)
        onMove (dynamic_cast<SingleEffectBox*> (details.sourceComponent.get()), this, after);
}

//==============================================================================
InsertEffectsBox::InsertEffectsBox (LayerComponent* ownerToUse, bool midiChain, EffectsListManager* listToShow)
    : isMidi (midiChain)
    , addButton (Icons::boldPlus(), juce::Colour (0xff70b4b2))
    , owner (ownerToUse)
    , list (listToShow)
    , background (theme->darkTealColour)
    , slotBackground (theme->backgroundColour)
    , iconColour (theme->buttonOnColour)
{
    const auto quickLoad = EngineEdition::features.pluginSelector;
    addButton.setTooltip (quickLoad ? "Click for Load Menu or Right/Ctrl-Click for Quick Load/Search" : "Click for Load Menu");
    addButton.onClick = [this]
    {
        if (isRightOrCtrl (addButton.lastClickModifiers))
        {
            if (onQuickLoad)
                onQuickLoad();
        }
        else if (onLoadMenu)
        {
            onLoadMenu();
        }
    };
    addAndMakeVisible (addButton);

    // The list is used without a null check here and in the destructor, so it must exist and
    // outlive the box.
    list->addChangeListener (this);
    setTooltip (quickLoad ? "Right/Ctrl-Click for Quick Load/Search, or click \"+\" icon for Load Menu" : "Click \"+\" icon for Load Menu");
    rebuildSlots();
}

InsertEffectsBox::~InsertEffectsBox()
{
    list->removeChangeListener (this);
}

void InsertEffectsBox::rebuildSlots()
{
    // This only detaches the children, including addButton, which is therefore added again. The
    // old slots are deleted by slots.clear().
    removeAllChildren();
    addAndMakeVisible (addButton);
    slots.clear();

    auto* layer = list->layer;

    for (int i = 0; i < list->size(); ++i)
    {
        const auto& record = *(*list)[i];
        // The count is checked first, so the layer is not asked about an insert it doesn't have
        // when the list is longer than its chain.
        const auto showMidi = ! isMidi && layer != nullptr && i < layer->getNumInserts (false) && layer->audioInsertAcceptsMidi (i);
        auto* slot = new SingleEffectBox (record, isMidi, showMidi, slotBackground, juce::Colour (0x00000000), iconColour);

        // The index is captured as a plain number and fits only until the chain changes, which is
        // why the slots are rebuilt rather than patched. The slot pointer is fine to capture, as
        // the slot owns this callback.
        slot->onQuickSwap = [this, i, slot]
        { owner->replaceInsert (isMidi, i, slot->getScreenBounds()); };
        slot->onOpenWindow = [this, i]
        { owner->openInsertWindow (isMidi, i); };
        slot->onOperationsMenu = [this, i] (juce::ModifierKeys mods)
        { owner->showInsertOperationsMenu (isMidi, i, mods); };
        slot->onBypass = [this, i] (bool bypassed)
        { owner->setInsertBypassed (isMidi, i, bypassed); };
        slot->onAllowMidi = [this, i] (bool allow)
        { owner->setInsertAllowMidiIn (i, allow); };
        slot->onMove = [this] (SingleEffectBox* source, SingleEffectBox* target, bool after)
        { moveSlot (source, target, after); };

        if (layer != nullptr)
        {
            // New slots start as not bypassed and with MIDI blocked, so the layer's state has to
            // be shown again after each rebuild.
            slot->setBypassed (layer->isInsertBypassed (isMidi, i));
            slot->setAllowMidi (! isMidi && layer->getInsertAllowMidiIn (i));
        }

        addAndMakeVisible (slot);
        slots.add (slot);
    }

    // Called by hand, because the box's own size hasn't changed and JUCE would not lay out the new
    // slots.
    resized();
}

void InsertEffectsBox::setColours (juce::Colour newBackground, juce::Colour newSlotBackground, juce::Colour newIconColour)
{
    background = newBackground;
    slotBackground = newSlotBackground;
    iconColour = newIconColour;
    addButton.setIcon (Icons::boldPlus(), iconColour, theme->aquaColour);

    for (auto* slot : slots)
        slot->setColours (slotBackground, iconColour);

    repaint();
}

void InsertEffectsBox::setSlotBypassed (int index, bool bypassed)
{
    // OwnedArray gives null for an index outside the row, so such a call does nothing.
    if (auto* slot = slots[index])
        slot->setBypassed (bypassed);
}

// The flag says whether MIDI is let through: true turns the slot's "M" off.
void InsertEffectsBox::setSlotMidiMuted (int index, bool allowMidi)
{
    if (auto* slot = slots[index])
        slot->setAllowMidi (allowMidi);
}

void InsertEffectsBox::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void InsertEffectsBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto m = juce::jmin (w, h);
    // Centred in a square of side m at the right edge, which the slots leave free.
    addButton.setBounds ((w - m) + (m - 20) / 2, (h - 20) / 2, 20, 20);

    const auto n = slots.size();

    if (n == 0)
        return;

    const auto available = w - m;
    const auto slotWidth = (available + 3 * (n - 1)) / n;
    auto x = 0;

    for (auto* slot : slots)
    {
        // Width and gap are cut to what is left, so the row never reaches the add button's square.
        const auto width = juce::jmax (0, juce::jmin (slotWidth, available - x));
        slot->setBounds (x, 0, width, h);
        x += width;
        x += juce::jmax (0, juce::jmin (3, available - x));
    }
}

void InsertEffectsBox::mouseUp (const juce::MouseEvent& e)
{
    if (isRightOrCtrl (e.mods) && onQuickLoad)
        onQuickLoad();
}

void InsertEffectsBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildSlots();
}

void InsertEffectsBox::moveSlot (SingleEffectBox* source, SingleEffectBox* target, bool after)
{
    const auto s = slots.indexOf (source), t = slots.indexOf (target);

    // A slot of another box, or a null source, has index -1 and is ignored.
    if (s < 0 || t < 0 || s == t)
        return;

    // Taking the source out shifts the slots behind it down by one. Moving slot 0 before slot 2
    // therefore needs index 1, and after it index 2; moving slot 3 after slot 1 needs index 2.
    auto newIndex = t;

    if (after && t < s)
        newIndex = t + 1;
    else if (! after && s < t)
        newIndex = t - 1;

    if (newIndex != s)
        list->move (s, newIndex);
}
