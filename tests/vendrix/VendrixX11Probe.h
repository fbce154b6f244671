// What the editor tests need of the X server, kept apart from JUCE's headers:
// the plug-in's window inside the host's, mouse events sent to it, its size
// and its pixels. Window ids are X11 window ids.
#pragma once

#include <cstdint>
#include <vector>

namespace VendrixX11Probe
{
// A process that hosts windows without being a JUCE application must handle
// X errors itself (the framework installs its handler only in applications);
// without one, Xlib ends the process at the first error of the framework's
// window set-up under a display without a window manager.
void ignoreXErrors();

// The child windows of a window (the plug-in's window inside the host's).
std::vector<unsigned long> childWindows (unsigned long parent);
bool windowSize (unsigned long window, int& width, int& height);

// Mouse gestures with the left button, in the window's pixels, sent to the
// window the way the server delivers them.
void press (unsigned long window, int x, int y, bool withControl = false);
void drag (unsigned long window, int x, int y);
void release (unsigned long window, int x, int y);

// The window's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
// The window's top-level is raised first, so other programs' windows on the
// same display do not hide it.
std::vector<std::uint32_t> grab (unsigned long window, unsigned long topLevel, int width, int height);

// Open file descriptors of this process (each X connection holds one).
int countOpenFiles();
} // namespace VendrixX11Probe
