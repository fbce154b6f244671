#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// Another program's top-level windows on the display, as a person and a
// window manager meet them, through a connection of this process's own:
// when each was mapped, a close request as a window manager's close button
// sends it, and keys pressed in one.
//
// Made before the program starts: a window manager makes the atoms of its
// protocols, and the framework takes part in them only when they exist as
// its windows are made.
class ProgramWindows
{
public:
    using Clock = std::chrono::steady_clock;

    ProgramWindows();
    ~ProgramWindows();

    // False without a display.
    bool isOpen() const noexcept { return state != nullptr; }

    struct Mapped
    {
        Clock::time_point when;
        unsigned long window;
    };

    // The first top-level window titled title mapped since the last one
    // found (or since this watch began), waiting up to timeoutMs.
    std::optional<Mapped> waitForWindow (const char* title, int timeoutMs);

    void askToClose (unsigned long window);

    // Gives window the keyboard focus and presses and releases Return in it.
    void pressReturn (unsigned long window);

private:
    struct State;
    std::unique_ptr<State> state;
};
