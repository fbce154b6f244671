#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

// What a window manager does to a top-level window when a person minimises
// it and brings it back, for displays without one (the tests' and the
// benchmarks' virtual display): the window's WM_STATE property, which the
// framework reads to tell whether its window is minimised, set to iconic and
// the window unmapped; then set back to normal and the window mapped again.
// Works on a connection of its own.
namespace WindowManagerStandIn
{
void minimise (std::uintptr_t window);
void restore (std::uintptr_t window);
} // namespace WindowManagerStandIn

// The ways a program's window goes from sight and comes back, for tables of
// cases: minimised by the window manager (as a person asks it to), or hidden
// by the program. The window is a component on the desktop.
struct WindowGoing
{
    const char* name;
    void (*hide) (juce::Component& window);
    void (*show) (juce::Component& window);
};

const std::vector<WindowGoing>& waysWindowsGo();
