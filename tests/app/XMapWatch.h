#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Watches the X server for top-level windows being mapped, on a connection of
// its own, and tells the size each had at the moment it appeared (what a
// person sees first, before any later resize), and the colour at a quarter
// of its width and height when the watch saw it.
class XMapWatch
{
public:
    struct Appearance
    {
        std::uintptr_t window;
        int width, height;
        unsigned long pixel;
    };

    XMapWatch();
    ~XMapWatch();

    // Every window mapped since the watch began, once window was among them
    // (waiting up to timeoutMs for it).
    std::vector<Appearance> appearancesUntil (std::uintptr_t window, int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state;
};
