#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The click that opens a control's menu or popup editor: the right button,
// or the left one with Ctrl held. (The framework's isPopupMenu counts the
// Ctrl click only on the Mac.)
inline bool isPopupMenuClick (const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() || (mods.isLeftButtonDown() && mods.isCtrlDown());
}
