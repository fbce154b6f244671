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

    // Any top-level window mapped since the last one found, waiting up to
    // timeoutMs (a menu the program opened, say).
    std::optional<Mapped> waitForAnyWindow (int timeoutMs);

    void askToClose (unsigned long window);

    // Gives window the keyboard focus and presses and releases Return in it.
    void pressReturn (unsigned long window);

    // Presses and releases Escape with the pointer over window (a menu takes
    // its keys so).
    void pressEscape (unsigned long window);

    // Presses and releases the mouse's left button at (x, y) inside window.
    void click (unsigned long window, int x, int y);

    // Where the window lies on the screen: its left, top, width and height.
    struct Bounds
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Bounds> boundsOf (unsigned long window);

    // The screen's size.
    Bounds screen();

    // Whether a window manager runs on the display (one that says so, as
    // its standard asks).
    bool hasWindowManager();

    // A window titled title anywhere in the window tree (a manager puts each
    // top-level window into a frame of its own), shown or not.
    std::optional<unsigned long> findWindow (const char* title);

    // Where the window lies with the frame its window manager drew around
    // it; nothing while it is not shown.
    std::optional<Bounds> frameOf (unsigned long window);

    // Whether anything has been drawn in the window: some pixel of a square
    // in its middle is not the black of a window nothing has painted yet.
    bool showsPicture (unsigned long window);

private:
    struct State;
    std::unique_ptr<State> state;
};
