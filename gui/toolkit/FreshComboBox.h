#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A combo box whose list may have changed since it was filled (the folders
// of a disk the user adds to while the program runs): onBeforePopup runs
// just before the list pops up, so the person sees what is there now.
// Message thread only.
class FreshComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::function<void()> onBeforePopup;

    void showPopup() override;
};
