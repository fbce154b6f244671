/*
 * Runs the editor as a loop through the effect: a mouse event sends a new value to the effect,
 * whose setParameter calls back and marks the parameter as pending, and only reading it back
 * changes what is drawn. Host automation enters the same loop at the pending mark. The idle call
 * drives the rest in a fixed order: window events, pending parameters, meter values, then one
 * repaint if something asked for it. Controls are laid out and drawn at the base size, and the
 * scale matters only where mouse positions come in and the finished picture goes out.
 */
#include "vendrix/VXEditor.h"

#include "vendrix/Vendrix.h"
#include "vendrix/VendrixSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr auto readoutColour = vendrixColour (255, 255, 255, 130);
// About -60 dB; the peaks restart from here each time the editor takes them.
constexpr float initialPeakMeter = 1.0f / 1024.0f;
// The idle step shows new meter values only while the audio thread has
// counted meterHold below this (it takes one off every look-ahead period):
// without audio the meters stand still.
constexpr std::uint16_t meterHoldLimit = 20;
// From 0 a refresh raises the count to 28, and 9 look-ahead periods bring it to 19, low enough for
// the next. From 19 it goes to 47 and needs 28 periods, so refreshes settle to the pace of the
// audio.
constexpr std::uint16_t meterHoldPerTick = 28;

void formatDecibels (float tenths, char* text, size_t size)
{
    std::snprintf (text, size, "%.1f", tenths * 0.1);
}
} // namespace

VXEditor::VXEditor (Vendrix* effect)
    : AEffEditor (effect)
    , vendrix (*effect)
{
}

// Defined here because destroying the skin's unique_ptr needs the complete VendrixSkin, which the
// header only declares.
VXEditor::~VXEditor() = default;

bool VXEditor::getRect (ERect** r)
{
    // The size the window has now: hosts read it again after open, and a
    // large window reported as small would be cut to a quarter.
    *r = &rect;
    return true;
}

bool VXEditor::open (void* parentWindow)
{
    // The window comes first: if it fails, nothing else has been touched and the editor still
    // counts as closed.
    frame = VendrixX11Frame::open ((unsigned long) parentWindow, width, height);

    if (frame == nullptr)
        return false;

    AEffEditor::open (parentWindow);
    // While this is set, the effect does not ask the host to refresh its displays when the link
    // moves Output.
    vendrix.editorOpen.store (true);

    skin = std::make_unique<VendrixSkin>();
    canvas = VendrixCanvas (width, height);
    meter = VendrixMeter();
    aboutShown = false;
    dragTag = -1;
    scale = 1;
    rect = {0, 0, (short) height, (short) width};

    // Cleared before the values are read: a change arriving during the reads sets its bit again
    // and is picked up by the next idle call. Clearing afterwards could lose it.
    pendingParameters.store (0);
    for (int index = 0; index < Vendrix::numParameters; ++index)
        readParameter (index);

    // The window was just made at the base size, so a saved large setting has to be applied again.
    if (buttonValue (largeGuiTag))
        showLargeGui (true);

    lastMeterTick = std::chrono::steady_clock::now();
    paint();
    return true;
}

void VXEditor::close()
{
    // A drag cut short by the window closing still ends its gesture.
    if (dragTag >= 0)
        vendrix.endEdit (dragTag);

    frame.reset();
    skin.reset();
    canvas = VendrixCanvas();
    dragTag = -1;
    AEffEditor::close();
    vendrix.editorOpen.store (false);
}

void VXEditor::setParameter (int index, float) noexcept
{
    // One bit per parameter, so index 2 sets bit value 4. Repeated changes before the next idle
    // call merge into one, and the value is ignored because the newest is read from the effect.
    if (index >= 0 && index < Vendrix::numParameters)
        pendingParameters.fetch_or (1u << index);
}

void VXEditor::idle()
{
    if (frame == nullptr)
        return;

    frame->dispatchEvents (*this);
    applyPendingParameters();

    const auto now = std::chrono::steady_clock::now();

    if (now - lastMeterTick >= meterPeriod)
    {
        // Counted from now rather than from the missed deadline, so a late idle call causes no
        // burst of catching up.
        lastMeterTick = now;
        takeMeterValues();
    }

    if (needsPaint && frame != nullptr)
        paint();
}

//==============================================================================
void VXEditor::readParameter (int index)
{
    switch (index)
    {
        case threshTag:
            // The handle follows the exact value, while the read-out takes the effect's rounded
            // tenths and so agrees with the host's display.
            faderValues[0] = vendrix.getParameter (index);
            meter.threshTenths = vendrix.threshTenths.load();
            break;
        case outputTag:
            faderValues[1] = vendrix.getParameter (index);
            meter.outputTenths = vendrix.outputTenths.load();
            break;
        case faderLinkTag:
        case ispTag:
        case largeGuiTag:
            buttonValue (index) = vendrix.getParameter (index) > 0.5f;
            break;
        default:
            break;
    }

    needsPaint = true;
}

void VXEditor::applyPendingParameters()
{
    // Taking and clearing the bits in one step keeps those set from now on for the next call.
    const auto changed = pendingParameters.exchange (0);

    for (int index = 0; index < Vendrix::numParameters; ++index)
    {
        if ((changed & (1u << index)) == 0)
            continue;

        // Must be read before readParameter overwrites it. Only a real change asks for a new
        // window size, so a repeated value does not bother a host that has already refused.
        const auto wasLarge = buttonValue (largeGuiTag);
        readParameter (index);

        if (index == largeGuiTag && buttonValue (largeGuiTag) != wasLarge)
            showLargeGui (buttonValue (largeGuiTag));
    }
}

void VXEditor::showLargeGui (bool large)
{
    const auto newScale = large ? largeScale : 1;

    // The window grows only when the host makes room for it; the button
    // shows the parameter either way.
    if (newScale != scale && vendrix.canHostDo ("sizeWindow") && vendrix.sizeWindow (width * newScale, height * newScale))
    {
        // Reached only once the host has agreed. The scale, the reported rectangle and the
        // plug-in's own window must change together, here to 680 x 430 for the large size.
        scale = newScale;
        rect = {0, 0, (short) (height * scale), (short) (width * scale)};

        if (frame != nullptr)
            frame->setSize (width * scale, height * scale);
    }

    needsPaint = true;
}

void VXEditor::takeMeterValues()
{
    if (vendrix.meterHold.load() >= meterHoldLimit)
        return;

    // Exchanging restarts the peaks, so a reading covers the time since the last one. The
    // reduction is only read and stays with the audio thread.
    meter.peakLeft = vendrix.peakMeters[0].exchange (initialPeakMeter);
    meter.peakRight = vendrix.peakMeters[1].exchange (initialPeakMeter);
    meter.reduction = vendrix.reductionMeter.load();
    vendrix.meterHold.fetch_add (meterHoldPerTick);
    meter.dirty = true;
    needsPaint = true;
}

//==============================================================================
int VXEditor::handleLeft (float value) noexcept
{
    // Value 0 puts the handle's left edge at x = 26, 0.6 at 158 and 1 at 246.
    return threshFaderArea.left + (int) std::lround (value * handleTravel);
}

float VXEditor::faderValueAt (int x) const noexcept
{
    // The inverse of handleLeft, less the point where the handle is held; positions past either
    // end give 0 or 1.
    return std::clamp ((float) (x - dragOffset - threshFaderArea.left) / (float) handleTravel, 0.0f, 1.0f);
}

void VXEditor::paint()
{
    needsPaint = false;

    if (frame == nullptr || skin == nullptr)
        return;

    if (aboutShown)
    {
        // The about picture replaces everything, and the meters are not advanced while it shows.
        canvas.draw (skin->about, 0, 0);
        frame->present (canvas, scale);
        return;
    }

    canvas.draw (skin->background, 0, 0);

    meter.update();
    meter.paint (canvas);

    const VendrixRect faders[] = {threshFaderArea, outputFaderArea};
    for (int i = 0; i < 2; ++i)
        canvas.draw (skin->handle, {0, 0, handleWidth, faders[i].getHeight()}, handleLeft (faderValues[i]), faders[i].top);

    char text[16];
    formatDecibels (meter.threshTenths, text, sizeof (text));
    canvas.drawTextCentred (threshReadoutArea, text, readoutColour);
    formatDecibels (meter.outputTenths, text, sizeof (text));
    canvas.drawTextCentred (outputReadoutArea, text, readoutColour);

    auto drawButton = [this] (const VendrixCanvas& picture, VendrixRect area, bool on)
    {
        // A button picture holds its off state in the upper half and its on state in the lower:
        // one 28 pixels high is cut at row 14.
        const auto half = picture.getHeight() / 2;
        canvas.draw (picture, {0, on ? half : 0, picture.getWidth(), on ? 2 * half : half}, area.left, area.top);
    };

    drawButton (skin->linkButton, faderLinkArea, buttonValue (faderLinkTag));
    drawButton (skin->ispButton, ispArea, buttonValue (ispTag));

    frame->present (canvas, scale);
}

void VXEditor::frameExposed()
{
    needsPaint = true;
}

//==============================================================================
void VXEditor::valueChanged (int tag, float value)
{
    // Passes the change to the effect and tells the host. The editor's own copy is still old
    // afterwards, so callers follow with applyPendingParameters.
    if (tag >= threshTag && tag <= largeGuiTag)
        vendrix.setParameterAutomated (tag, value);
}

void VXEditor::frameMouseDown (int px, int py, bool withControl)
{
    // Window pixels to base coordinates: at scale 2, 301 becomes 150.
    const auto x = px / scale, y = py / scale;

    if (aboutShown)
    {
        // The click that closes the about picture does nothing else, even over a control.
        aboutShown = false;
        needsPaint = true;
        return;
    }

    // The topmost control first: the reverse of the order they were made in.
    if (aboutArea.contains (x, y))
    {
        aboutShown = true;
        needsPaint = true;
        return;
    }

    const struct
    {
        VendrixRect area;
        int tag;
    } buttons[] = {{largeGuiArea, largeGuiTag}, {ispArea, ispTag}, {faderLinkArea, faderLinkTag}};

    for (auto& b : buttons)
    {
        if (b.area.contains (x, y))
        {
            // The host sees one complete gesture per click, going from the state shown to its
            // opposite.
            vendrix.beginEdit (b.tag);
            valueChanged (b.tag, buttonValue (b.tag) ? 0.0f : 1.0f);
            vendrix.endEdit (b.tag);
            applyPendingParameters();
            return;
        }
    }

    const VendrixRect faders[] = {threshFaderArea, outputFaderArea};

    // The tags 0 and 1 also serve as indices into the faders and their values.
    for (int tag = outputTag; tag >= threshTag; --tag)
    {
        if (! faders[tag].contains (x, y))
            continue;

        vendrix.beginEdit (tag);

        if (withControl)
        {
            // Control-click puts the fader back to its default, 0 dB.
            valueChanged (tag, 1.0f);
            // The gesture ends at once and dragTag stays -1, so moves and the release that follow
            // are ignored.
            vendrix.endEdit (tag);
        }
        else
        {
            // On the handle, it follows the mouse from where it was taken;
            // elsewhere it jumps under the mouse first.
            const auto left = handleLeft (faderValues[tag]);
            // With value 0.5 the handle starts at 136. A click at 140 gives offset 4 and leaves
            // the value at 0.5; a click at 200 misses the handle, takes offset 9 and gives (200 -
            // 9 - 26) / 220 = 0.75.
            dragOffset = x >= left && x < left + handleWidth ? x - left : handleWidth / 2;
            dragTag = tag;
            valueChanged (tag, faderValueAt (x));
        }

        applyPendingParameters();
        return;
    }
}

void VXEditor::frameMouseDrag (int px, int)
{
    if (dragTag < 0)
        return;

    // The fader's area is not tested again, so a drag goes on when the mouse leaves it.
    valueChanged (dragTag, faderValueAt (px / scale));
    applyPendingParameters();
}

void VXEditor::frameMouseUp (int px, int py)
{
    if (dragTag < 0)
        return;

    // The release position counts as the last move and must be sent before the gesture ends.
    // Resetting dragTag then keeps close from ending it a second time.
    frameMouseDrag (px, py);
    vendrix.endEdit (dragTag);
    dragTag = -1;
}
