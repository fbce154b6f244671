#pragma once

struct _XDisplay;

// The process's X error handler while editor views are attached: errors on
// the framework's own display connection (its editor's window goes with the
// host's when the host destroys that first, and the framework goes on
// drawing into it until the view is removed) are the module's and end there;
// all others go on to the handler that was there before, the host's. A
// host's toolkit may end the process on an error it did not expect.
//
// Installed by the first attached view, taken out by the last one. A host
// may install a handler of its own over it meanwhile that passes errors on
// to it (hosts chain their handlers); the module cannot take its handler out
// from under that one, and it cannot tell whether the host's passes errors
// on. Then the module stays loaded for the rest of the process: a host's
// dlclose leaves it in memory, so that the host's handler never calls into
// a module that is gone. The handler then passes every error on.
//
// Message thread (the host's UI thread), as the host calls views; the
// handler itself runs on whichever thread Xlib reports an error on.
namespace FrameworkXErrors
{
void viewAttached();
// The framework may open its connection only while a view attaches.
void noteFrameworkDisplay();
void viewRemoved();

// The framework's own connection to the display, or null.
_XDisplay* getFrameworkDisplay();
} // namespace FrameworkXErrors
