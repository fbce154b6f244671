/*
 * Draws a strip's instrument slot and the rows of its colour menu, and holds the click rule that
 * the instrument slot shares with the insert slots. InstrumentComponent keeps no plug-in, just a
 * name and colours pushed in by its owner, and reports gestures through callbacks that may be left
 * unset. Clicks on the icon go through routeSlotOperationsClick, while those on the rest of the
 * slot are handled by its own mouse methods.
 */
#include "InstrumentComponent.h"

#include "core/EngineEdition.h"
#include "gui/toolkit/Icons.h"

void routeSlotOperationsClick (juce::ModifierKeys mods, const std::function<void()>& onQuickSwap, const std::function<void (juce::ModifierKeys)>& onOperationsMenu)
{
    // Ctrl+Shift goes on to the menu, which gets the modifiers and can tell it from a plain click.
    // A missing callback drops the click; it doesn't fall through to the other one.
    if (mods.isRightButtonDown() || (mods.isCtrlDown() && ! mods.isShiftDown()))
    {
        if (onQuickSwap)
            onQuickSwap();
    }
    else if (onOperationsMenu)
    {
        onOperationsMenu (mods);
    }
}

InstrumentComponent::InstrumentComponent()
    : operationsButton (Icons::smallTarget(), juce::Colour (0xff70b4b2))
{
    background = theme->darkTealColour;
    textColour = theme->textColour;
    iconColour = theme->buttonOnColour;

    operationsButton.setTooltip (EngineEdition::features.pluginSelector ? "Click for Load Menu or Right/Ctrl-Click for Quick Load/Swap" : "Click for Load Menu");
    operationsButton.setTriggeredOnMouseDown (true);
    operationsButton.onClick = [this]
    { routeSlotOperationsClick (operationsButton.lastClickModifiers, onQuickSwap, onOperationsMenu); };
    addAndMakeVisible (operationsButton);
}

void InstrumentComponent::setSlot (const juce::String& newName, juce::Colour newTextColour, const juce::String& tooltip)
{
    name = newName;
    textColour = newTextColour;
    setTooltip (tooltip);
    repaint();
}

void InstrumentComponent::setColours (juce::Colour newBackground, juce::Colour newTextColour, juce::Colour newIconColour)
{
    background = newBackground;
    // setSlot writes the same field, so whichever of the two is called last decides the name's
    // colour.
    textColour = newTextColour;
    iconColour = newIconColour;
    operationsButton.setIcon (Icons::smallTarget(), iconColour, iconColour);
    repaint();
}

void InstrumentComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (textColour);
    g.setFont (getFont());
    g.drawText (name, getTextArea(), juce::Justification::centredLeft, true);
}

juce::Rectangle<int> InstrumentComponent::getTextArea() const
{
    // Up to the icon, which would otherwise paint over the name's end.
    const auto left = juce::jmin (3, getWidth());
    // The width test covers the time before the first layout. At 136 by 24 the icon starts at x
    // 114, so the name runs from 3 to 112, or to 130 with the icon hidden.
    const auto right = operationsButton.isVisible() && operationsButton.getWidth() > 0 ? operationsButton.getX() - 2 : getWidth() - 6;
    return {left, 0, juce::jmax (0, right - left), getHeight()};
}

juce::Font InstrumentComponent::getFont() const
{
    // Small enough for the longest built-in's name in the slot's 136 pixels.
    return juce::Font (13.0f);
}

void InstrumentComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto m = juce::jmin (w, h);
    // Centred in the square at the right edge; getTextArea reads this position.
    operationsButton.setBounds ((m - 20) / 2 + w - m, (h - 20) / 2, 20, 20);
}

void InstrumentComponent::mouseUp (const juce::MouseEvent& e)
{
    if ((e.mods.isRightButtonDown() || e.mods.isCtrlDown()) && onQuickSwap)
        onQuickSwap();
}

void InstrumentComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && ! e.mods.isCtrlDown() && onOpenWindow)
        onOpenWindow();
}

//==============================================================================
CustomColourComponent::CustomColourComponent (const juce::String& colourName, juce::Colour colourToShow)
    : juce::PopupMenu::CustomComponent (true)
    , name (colourName)
    , colour (colourToShow)
{
    // Must match getIdealSize, which is what the menu asks when it lays out its rows.
    setSize (280, 20);
}

void CustomColourComponent::paint (juce::Graphics& g)
{
    g.fillAll (colour);
    g.setColour (juce::Colour (0xff7f7f7f));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (juce::Colours::white);
    g.drawText (name, 4, 0, juce::jmax (0, getWidth() - 8), getHeight(), juce::Justification::centredLeft, true);
}

void CustomColourComponent::mouseUp (const juce::MouseEvent&)
{
    // Dismisses the menu with this item as the chosen one.
    triggerMenuItem();
}

void CustomColourComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 280;
    idealHeight = 20;
}
