/*
 * Runs the caller's refill hook before the base class shows the list.
 */
#include "gui/toolkit/FreshComboBox.h"

void FreshComboBox::showPopup()
{
    if (onBeforePopup != nullptr)
        onBeforePopup();

    juce::ComboBox::showPopup();
}
