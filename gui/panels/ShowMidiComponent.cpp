/*
 * Shows a keyboard with bars, a strip and buttons, and moves values both ways between them and a
 * MidiInputStage. Dragging a bar builds a raw MIDI message that goes into the input's guiMidi
 * queue, while updateControllerDisplays reads the input's atomics back into the bars. Menu choices
 * go through setKeyCount or setBarCount, which store the number in the settings and end in
 * resized, where the key table decides range and key width. The transpose box and the controller
 * bars hold pointers to members of the component, so those members are written before a control is
 * told to show them.
 */
#include "ShowMidiComponent.h"

#include "engine/render/MidiInputStage.h"
#include "platform/UiServices.h"

namespace
{
// ARGB values with full alpha, one for each controller bar in index order, so another bar needs
// another colour.
const std::array<juce::uint32, 4> barColours{0xffff69b4, 0xffadff2f, 0xff00ffff, 0xffff8c00};
} // namespace

const std::array<ShowMidiComponent::KeyLayout, 9>& ShowMidiComponent::getKeyLayouts()
{
    // In each row count is highest - lowest + 1, as in 72 - 48 + 1 = 25. whiteKeys has to match
    // the same range, because resized divides the keyboard's width by it. The count is also the
    // menu id and the number kept in the settings.
    static const std::array<KeyLayout, 9> layouts{{{25, 48, 72, 15, "25 keys"},
                                                   {32, 41, 72, 19, "32 keys"},
                                                   {37, 48, 84, 22, "37 keys"},
                                                   {49, 36, 84, 29, "49 keys"},
                                                   {61, 36, 96, 36, "61 keys"},
                                                   {73, 24, 96, 43, "73 keys"},
                                                   {76, 21, 96, 45, "76 keys"},
                                                   {88, 21, 108, 52, "88 keys"},
                                                   {128, 0, 127, 75, "-128-"}}};
    return layouts;
}

const ShowMidiComponent::KeyLayout& ShowMidiComponent::getKeyLayout (int count)
{
    for (const auto& layout : getKeyLayouts())
        if (layout.count == count)
            return layout;

    // Index 7 is the 88-key row; a row inserted before it would change the fallback.
    return getKeyLayouts()[7];
}

int ShowMidiComponent::pitchBendValueFor (float x) noexcept
{
    // Maps -1..1 onto the 14-bit range 0..16383 and cuts off the fraction: 0.5 gives 1.5 * 8191.5
    // = 12287.25, so 12287. Limiting x first keeps the result within 14 bits.
    return (int) ((juce::jlimit (-1.0f, 1.0f, x) + 1.0f) * 8191.5f);
}

ShowMidiComponent::ShowMidiComponent (UserSettings& settingsToUse, MidiInputStage& inputToShow, KeyZoneSet* zones)
    : settings (settingsToUse)
    , keyboard (inputToShow.getState().keyboardState, &transpose, zones)
    , sustainStrip (theme->mintColour, juce::Colour (0x00000000))
    , transposeBox ("Master Transpose", &transpose, -60, 60)
    , input (inputToShow)
    , keyZones (zones)
{
    // The stored counts are read before the buttons take their texts from them further down.
    keyCount = settings.getLastShowMidiKeyCount();
    barCount = settings.getLastShowMidiSliderCount();
    auto& state = input.getState();

    setKeyboardOverlayColours (keyboard, theme->mintColour, theme->translucentYellowColour);
    addAndMakeVisible (keyboard);
    addAndMakeVisible (sustainStrip);

    pitchBendBar.onValueChange = [this] (float x)
    {
        const auto v = pitchBendValueFor (x);
        // Status 0xe0 is pitch bend on channel 1, followed by the low seven bits and then the high
        // seven: 12287 goes out as 127 and 95.
        send (juce::MidiMessage (0xe0, v & 0x7f, (v >> 7) & 0x7f));
    };
    addAndMakeVisible (pitchBendBar);

    for (size_t i = 0; i < controllerBars.size(); ++i)
    {
        // Filled before the bar is made, as the bar gets pointers to these two elements.
        ccInNumbers[i] = state.controllerNumbers[i].load (std::memory_order_relaxed);
        ccOutNumbers[i] = state.controllerTargets[i].load (std::memory_order_relaxed);
        auto bar = std::make_unique<UnidirectionalSlider> (juce::Colour (barColours[i]), &ccInNumbers[i], &ccOutNumbers[i]);
        // Sent under the incoming controller number, not the target. Adding 0.5 rounds to the
        // nearest step, so x = 0.5 gives 64.
        bar->onValueChange = [this, i] (float x)
        { send (juce::MidiMessage (0xb0, ccInNumbers[i] & 0x7f, (int) (x * 127.0f + 0.5f) & 0x7f)); };
        // The argument is ignored: both numbers are read from the arrays the bar points to, then
        // published to the input's state.
        bar->onControllerChosen = [this, i] (int)
        {
            input.getState().controllerNumbers[i].store (ccInNumbers[i], std::memory_order_relaxed);
            input.getState().controllerTargets[i].store (ccOutNumbers[i], std::memory_order_relaxed);
        };
        addAndMakeVisible (*bar);
        controllerBars[i] = std::move (bar);
    }

    keysButton.setButtonText (juce::String (keyCount));
    keysButton.setTooltip ("Number of keys shown");
    keysButton.onClick = [this]
    { showKeyCountMenu(); };
    addAndMakeVisible (keysButton);

    barsButton.setButtonText (juce::String (barCount));
    barsButton.setTooltip ("Number of CCs shown");
    barsButton.onClick = [this]
    { showBarCountMenu(); };
    addAndMakeVisible (barsButton);

    transposeBox.setTooltip ("Global Transpose (saved per patch)");
    transposeBox.onChange = [this]
    {
        input.setGlobalTranspose (transpose);
        // The zone tints follow the transposition.
        keyboard.repaint();
    };
    addAndMakeVisible (transposeBox);

    // Has to follow the loop above, as it calls setValue on each controller bar and would
    // otherwise meet null pointers.
    updateControllerDisplays();
    refreshTranspose();
    updateKeyZoneColours();
}

void ShowMidiComponent::send (const juce::MidiMessage& message)
{
    input.getState().guiMidi.push (message);
}

void ShowMidiComponent::updateControllerDisplays()
{
    auto& state = input.getState();
    const auto bend = state.pitchBend.load (std::memory_order_relaxed);

    // Compared as bits, so that a value that is no number still counts as
    // a change once and then as the same.
    if (std::memcmp (&bend, &lastPitchBend, sizeof (float)) != 0)
    {
        lastPitchBend = bend;
        // The raw value is remembered but infinities and NaN are shown as 0, so the bar never gets
        // a number it cannot draw.
        pitchBendBar.setValue (std::isfinite (bend) ? bend : 0.0f);
    }

    for (size_t i = 0; i < controllerBars.size(); ++i)
    {
        const auto value = state.controllerValues[i].load (std::memory_order_relaxed);

        if (std::memcmp (&value, &lastControllerValues[i], sizeof (float)) != 0)
        {
            lastControllerValues[i] = value;
            controllerBars[i]->setValue (std::isfinite (value) ? value : 0.0f);
        }
    }

    const auto sustain = state.sustainDown.load (std::memory_order_relaxed);

    if (sustain != lastSustain)
    {
        lastSustain = sustain;
        sustainStrip.setState (sustain);
        sustainStrip.repaint();
    }
}

void ShowMidiComponent::updateKeyZoneColours()
{
    // Without a zone set the theme colours from the constructor stay; the repaints below happen
    // either way.
    if (keyZones != nullptr)
    {
        setKeyboardOverlayColours (keyboard, juce::Colour (keyZones->keyDownColour), juce::Colour (keyZones->mouseOverColour));
        sustainStrip.onColour = juce::Colour (keyZones->keyDownColour);
    }

    keyboard.repaint();
    sustainStrip.repaint();
}

void ShowMidiComponent::refreshTranspose()
{
    // transposeBox points to this member, so it must hold the new value before updateText runs.
    transpose = input.getGlobalTranspose();
    transposeBox.updateText();
    keyboard.repaint();
}

void ShowMidiComponent::showKeyCountMenu()
{
    juce::PopupMenu menu;

    for (const auto& layout : getKeyLayouts())
        menu.addItem (layout.count, layout.menuText);

    const auto chosen = EditorResources::uiOf (*this).showMenu (menu);

    if (chosen != 0)
        setKeyCount (chosen);
}

void ShowMidiComponent::setKeyCount (int count)
{
    // Any count is stored and shown as given; only the layout falls back for one that is not in
    // the table.
    keyCount = count;
    keysButton.setButtonText (juce::String (count));
    settings.setLastShowMidiKeyCount (count);
    resized();
}

void ShowMidiComponent::showBarCountMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "1: Pitch Bend");
    menu.addItem (2, "2: PB + Mod Wheel");
    menu.addItem (5, "5: PB + 4 CCs");

    const auto chosen = EditorResources::uiOf (*this).showMenu (menu);

    if (chosen != 0)
        setBarCount (chosen);
}

void ShowMidiComponent::setBarCount (int count)
{
    barCount = count;
    barsButton.setButtonText (juce::String (count));
    showBarsForCount();
    settings.setLastShowMidiSliderCount (count);
    resized();
}

void ShowMidiComponent::showBarsForCount()
{
    // The pitch-bend bar counts as the first, so controller bar i needs a barCount of at least i +
    // 2: a count of 2 shows bar 0 alone.
    pitchBendBar.setVisible (barCount > 0);

    for (size_t i = 0; i < controllerBars.size(); ++i)
        controllerBars[i]->setVisible (barCount > (int) i + 1);
}

void ShowMidiComponent::resized()
{
    // Space is cut from area piece by piece, so the order of the steps is the layout: bars from
    // the left, a 3-pixel gap, the button column from the right, the strip from below, and the
    // keyboard takes the rest. Each cut is limited to what is left, which keeps a tiny panel from
    // getting negative sizes.
    auto area = getLocalBounds();
    const auto barWidth = barCount < 3 ? 30 : 24;

    if (barCount >= 1)
        pitchBendBar.setBounds (area.removeFromLeft (juce::jmin (barWidth, area.getWidth())));
    else
        pitchBendBar.setBounds ({});

    for (size_t i = 0; i < controllerBars.size(); ++i)
    {
        if (barCount > (int) i + 1)
            controllerBars[i]->setBounds (area.removeFromLeft (juce::jmin (barWidth, area.getWidth())));
        else
            controllerBars[i]->setBounds ({});
    }

    if (barCount >= 1)
        area.removeFromLeft (juce::jmin (3, area.getWidth()));

    auto column = area.removeFromRight (juce::jmin (36, area.getWidth()));
    const auto c = column.getWidth();
    const auto controlX = column.getX() + juce::jmin (c, 3) + 2;
    const auto controlWidth = juce::jmax (c - juce::jmin (c, 3) - 4, 0);
    // Below a height of 6 this is zero or negative, which is why the rows clamp it to 0.
    const auto rowHeight = juce::jmin ((getHeight() - 6) / 4, 24);

    auto placeRow = [&] (juce::Component& control, juce::Rectangle<int> row)
    {
        control.setBounds (controlX, row.getY() + 2, controlWidth, juce::jmax (row.getHeight() - 4, 0));
    };

    auto rows = column;
    placeRow (keysButton, rows.removeFromTop (juce::jmax (0, juce::jmin (rows.getHeight(), rowHeight))));
    placeRow (barsButton, rows.removeFromTop (juce::jmax (0, juce::jmin (rows.getHeight(), rowHeight))));
    // Leaves out the height of the sustain strip, so the transpose box ends level with the
    // keyboard's lower part.
    rows.removeFromBottom (juce::jmin (6, rows.getHeight()));
    placeRow (transposeBox, rows.removeFromBottom (juce::jmax (0, juce::jmin (rows.getHeight(), rowHeight))));

    sustainStrip.setBounds (area.removeFromBottom (juce::jmin (6, area.getHeight())));
    area.removeFromBottom (juce::jmin (2, area.getHeight()));
    keyboard.setBounds (area);

    const auto& layout = getKeyLayout (keyCount);

    if (area.getWidth() > 0)
    {
        // Stretches the white keys over the whole width: 600 pixels with 61 keys give 600 / 36,
        // about 16.7 each. At zero width the old key width is kept.
        const auto keyWidth = (float) area.getWidth() / (float) layout.whiteKeys;

        if (keyboard.getKeyWidth() != keyWidth)
            keyboard.setKeyWidth (keyWidth);
    }

    if (keyboard.getRangeStart() != layout.lowest || keyboard.getRangeEnd() != layout.highest)
        keyboard.setAvailableRange (layout.lowest, layout.highest);

    // Comes after the range, because JUCE limits the lowest visible key to the available range.
    keyboard.setLowestVisibleKey (layout.lowest);
}
