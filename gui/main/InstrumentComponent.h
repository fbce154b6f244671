#pragma once

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A slot's operations icon: a right click, or Ctrl without Shift, swaps the
// slot's plug-in; any other click opens the slot's operations menu.
void routeSlotOperationsClick (juce::ModifierKeys mods, const std::function<void()>& onQuickSwap, const std::function<void (juce::ModifierKeys)>& onOperationsMenu);

// The instrument slot of an instrument strip: the instrument's name, its
// window on a double-click, a quick swap on a right or Ctrl click, and the
// slot's operations menu from its icon. Message thread only.
class InstrumentComponent final : public juce::Component, public juce::SettableTooltipClient
{
public:
    InstrumentComponent();

    void setSlot (const juce::String& name, juce::Colour textColour, const juce::String& tooltip);
    void setColours (juce::Colour background, juce::Colour textColour, juce::Colour iconColour);

    const juce::String& getSlotName() const noexcept { return name; }
    // Where the name is drawn (left of the icon) and in which font.
    juce::Rectangle<int> getTextArea() const;
    juce::Font getFont() const;
    juce::Colour getTextColour() const noexcept { return textColour; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    std::function<void()> onQuickSwap, onOpenWindow;
    std::function<void (juce::ModifierKeys)> onOperationsMenu;

    IconButton operationsButton;

private:
    ThemeRef theme{*this};
    juce::String name;
    juce::Colour background, textColour, iconColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentComponent)
};

// One row of a strip's colour menu: the colour's name on the colour. A click
// chooses the menu item that holds it, as a click on a plain item would.
class CustomColourComponent final : public juce::PopupMenu::CustomComponent
{
public:
    CustomColourComponent (const juce::String& name, juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    const juce::String name;
    const juce::Colour colour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomColourComponent)
};
