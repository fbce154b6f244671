// LayerComponent: the key range and its fades edited on the title row with
// the right mouse button or Ctrl, and the velocity range beside it. Message
// thread.
#include "LayerComponent.h"

#include "engine/layers/LayerProcessor.h"

// Turns mouse presses on the title row into edits of the layer's key range. Mouse down picks an
// edit mode from the third of the range that was hit and the modifier keys, and keeps the starting
// value. Drags work out the new value from that start and the whole distance moved, and leave the
// layer as it is when the keys would get out of order; mouse up ends the mode. Without the right
// button or Ctrl, a press drags the strip instead and a double click edits the title.
LayerComponent::MouseEventCatcher::MouseEventCatcher (LayerComponent& ownerToUse)
    : owner (ownerToUse)
{
}

// The edits measure x against the strip's width, so the catcher's own coordinates are converted
// before they are forwarded.
void LayerComponent::MouseEventCatcher::mouseDown (const juce::MouseEvent& e) { owner.keyRangeMouseDown (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseDrag (const juce::MouseEvent& e) { owner.keyRangeMouseDrag (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseUp (const juce::MouseEvent& e) { owner.keyRangeMouseUp (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseDoubleClick (const juce::MouseEvent& e) { owner.keyRangeDoubleClick (e.getEventRelativeTo (&owner)); }

//==============================================================================
bool LayerComponent::isRightOrCtrl (const juce::MouseEvent& e) noexcept
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

void LayerComponent::keyRangeMouseDown (const juce::MouseEvent& e)
{
    if (! isRightOrCtrl (e))
    {
        editMode = editDragStrip;
        return;
    }

    const auto lo = layer->getMidiSettings().lokey, hi = layer->getMidiSettings().hikey;

    // Only a range of at least eight keys is split into thirds; a narrower one is changed by
    // double click, which then treats both ends at once.
    if (hi - lo > 6)
    {
        editMode = editNone;

        if (kind == midiKind || kind == instrumentKind)
        {
            // A strip 532 wide and 60 high gives 508 / 127 = 4 pixels a key. Keys 36 to 95 then
            // span 144 to 384 with thirds of 80: a press between 224 and 304 moves the range, one
            // left of that the low end, one right of it the high end.
            const auto s = (float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 127.0f;
            const auto hx = roundHalfUp ((hi + 1) * s), lx = roundHalfUp (lo * s);
            const auto third = (hx - lx) / 3;
            const auto x = e.x;

            // The low end's edits and the high end's are one mode apart.
            auto startEndEdit = [&] (bool low)
            {
                const auto offset = low ? 0 : 1;

                // Shift is tested first, so Shift with Alt edits the curvature.
                if (e.mods.isShiftDown())
                {
                    editMode = editLowCurvature + offset;
                    editStartCurvature = low ? layer->getMidiSettings().loFadeCurvature : layer->getMidiSettings().hiFadeCurvature;
                }
                else if (e.mods.isAltDown())
                {
                    editMode = editLowFadeKey + offset;
                    editStart = low ? layer->getMidiSettings().loFadeKey : layer->getMidiSettings().hiFadeKey;
                }
                else
                {
                    editMode = editLowKey + offset;
                    editStart = low ? lo : hi;
                }
            };

            // The full range has no room to move, so a press in its middle third starts no edit.
            if (! (lo == 0 && hi == 127) && lx + third < x && x < hx - third)
            {
                editMode = editRange;
                // Both ends share one int, low key in the low byte: 36 and 95 give 24356, which
                // the drag splits again with & 0xff and >> 8.
                editStart = lo + 256 * hi;
            }
            else if (lx < x && x < lx + third)
            {
                startEndEdit (true);
            }
            else if (hx - third < x && x < hx)
            {
                startEndEdit (false);
            }
        }
    }

    repaint();
}

void LayerComponent::keyRangeMouseDrag (const juce::MouseEvent& e)
{
    if (editMode == editDragStrip)
    {
        // Drag events keep coming while the mouse moves, hence the test for a drag already under
        // way. The master strip cannot be dragged.
        if (e.getDistanceFromDragStart() > 4 && kind != masterKind)
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                if (! container->isDragAndDropActive())
                    container->startDragging (layer->getDisplayName (": "), this);
        return;
    }

    const auto dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    // Whole keys since the press: at 4 pixels a key, 9 pixels right give 2 and 10 give 3.
    const auto d = (int) ((float) dx / ((float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 128.0f) + 0.5f);
    // Upward movement has a negative dy and so raises the curvature, by 1 for 100 pixels.
    const auto curvature = juce::jlimit (-2.0f, 2.0f, editStartCurvature - 0.01f * (float) dy);

    // The edit goes to the audio thread as one change.
    auto s = layer->getMidiSettings();
    const auto lo = s.lokey, hi = s.hikey;
    const auto loFade = s.loFadeKey, hiFade = s.hiFadeKey;

    switch (editMode)
    {
        case editLowKey:
        {
            const auto newLo = editStart + d;
            // The fade key moves along, so the fade keeps its length: 36 with fade key 40 becomes
            // 38 with 42. A refused step is not clamped; the last accepted range stays.
            if (newLo < 0 || loFade + newLo - lo > hiFade)
                return;
            s.loFadeKey = loFade + newLo - lo;
            s.lokey = newLo;
            break;
        }
        case editHighKey:
        {
            const auto newHi = editStart + d;
            if (newHi > 127 || hiFade + newHi - hi < loFade)
                return;
            s.hiFadeKey = hiFade + newHi - hi;
            s.hikey = newHi;
            break;
        }
        case editRange:
        {
            const auto newLo = (editStart & 0xff) + d, newHi = (editStart >> 8) + d;
            if (newLo < 0 || newHi > 127)
                return;
            s.loFadeKey = loFade + newLo - lo;
            s.hiFadeKey = hiFade + newHi - hi;
            s.lokey = newLo;
            s.hikey = newHi;
            break;
        }
        case editLowFadeKey:
        {
            const auto key = editStart + d;
            // The fade key stays between the low key and the high fade key, so the two fades never
            // cross.
            if (key < lo || key > hiFade)
                return;
            s.loFadeKey = key;
            break;
        }
        case editHighFadeKey:
        {
            const auto key = editStart + d;
            if (key < loFade || key > hi)
                return;
            s.hiFadeKey = key;
            break;
        }
        case editLowCurvature:
            s.loFadeCurvature = curvature;
            break;
        case editHighCurvature:
            s.hiFadeCurvature = curvature;
            break;
        default:
            return;
    }

    layer->setMidiSettings (s);

    if (editMode == editLowKey || editMode == editRange)
        showLowKey();

    if (editMode == editHighKey || editMode == editRange)
        showHighKey();

    repaint();
}

void LayerComponent::keyRangeMouseUp (const juce::MouseEvent&)
{
    editMode = editNone;
    repaint();
}

void LayerComponent::keyRangeDoubleClick (const juce::MouseEvent& e)
{
    if (! isRightOrCtrl (e))
    {
        auto text = layer->getTitle (false);
        // The editor must open on the layer's own title, whatever the label showed; without
        // notification this does not count as an edit.
        title.setText (text, juce::dontSendNotification);
        title.showEditor();
        return;
    }

    if (kind != midiKind && kind != instrumentKind)
        return;

    auto m = layer->getMidiSettings();
    const auto lo = m.lokey, hi = m.hikey;
    const auto s = (float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 128.0f;
    const auto hx = roundHalfUp ((hi + 2) * s), lx = roundHalfUp ((lo - 1) * s);
    const auto third = (hx - lx) / 3;
    // Taken before either end changes, so a narrow range such as 60 to 64 still gets its high end
    // reset after the low end has gone to 0.
    const auto narrow = hi - lo < 7;
    const auto x = e.x;

    if (narrow || (lx < x && x < lx + third))
    {
        if (e.mods.isShiftDown())
            m.loFadeCurvature = 0.0f;
        else if (e.mods.isAltDown())
            m.loFadeKey = m.lokey;
        else if (m.loFadeKey - m.lokey <= m.hiFadeKey)
        {
            // Needs the old low key, so it comes before the reset: 36 with fade key 40 becomes 0
            // with 4.
            m.loFadeKey = m.loFadeKey - m.lokey;
            m.lokey = 0;
        }
    }

    if (narrow || (hx - third < x && x < hx))
    {
        if (e.mods.isShiftDown())
            m.hiFadeCurvature = 0.0f;
        else if (e.mods.isAltDown())
            m.hiFadeKey = m.hikey;
        else if (m.hiFadeKey + 127 - m.hikey >= m.loFadeKey)
        {
            // Likewise before the high key changes: 95 with fade key 90 becomes 127 with 122.
            m.hiFadeKey = m.hiFadeKey + 127 - m.hikey;
            m.hikey = 127;
        }
    }

    layer->setMidiSettings (m);
    showLowKey();
    showHighKey();
    repaint();
}
