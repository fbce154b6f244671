// The editor's window: a child of the host's X11 window on a display
// connection of the editor's own, which shows a VendrixCanvas (optionally
// at twice its size) and passes on the mouse. The host's calls come on its
// GUI thread, and so does everything here: events are read when the host
// gives the editor its idle call.
#pragma once

#include "vendrix/VendrixCanvas.h"

#include <memory>

class VendrixX11Frame
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // Positions in the window's pixels.
        virtual void frameMouseDown (int x, int y, bool withControl) = 0;
        virtual void frameMouseDrag (int x, int y) = 0;
        virtual void frameMouseUp (int x, int y) = 0;
        virtual void frameExposed() = 0;
    };

    // Null when there is no display or the parent window does not exist.
    static std::unique_ptr<VendrixX11Frame> open (unsigned long parentWindow, int width, int height);
    ~VendrixX11Frame();

    VendrixX11Frame (const VendrixX11Frame&) = delete;
    VendrixX11Frame& operator= (const VendrixX11Frame&) = delete;

    void setSize (int width, int height);
    void dispatchEvents (Listener& listener);
    // Shows the canvas, each of its pixels as scale x scale pixels.
    void present (const VendrixCanvas& canvas, int scale);

private:
    struct Native;
    explicit VendrixX11Frame (std::unique_ptr<Native>);

    std::unique_ptr<Native> native;
};
