#pragma once

#include <lv2/ui/ui.h>

struct Lv2Instance;

// Plexa.lv2's editor views (its X11 UI), each with an editor of its own, so
// that a host may open any number of views of one instance and close them in
// any order (the framework's client gives every view of an instance the one
// editor, and deletes it with each). The processor counts one open view's
// editor as its own, as long as any is open.
//
// - Every call a host makes to a view is message-thread work
//   (Lv2MessageThread): the host's UI thread does it, one thread at a time.
// - An instance freed before its views (LV2 forbids it, failing hosts do
//   it) takes their editors down first; the views then stay empty until the
//   host frees them.
// - While views are open, X errors on the framework's own display connection
//   end in the module instead of at the host's error handler
//   (FrameworkXErrors), and the host's idle calls handle the window events
//   the framework's own round trips read ahead (XEventWake); neither is
//   left behind with the last view, as the host may unload the module.
namespace Lv2Views
{
// The UI descriptor for the plug-in's UI URI.
const LV2UI_Descriptor& descriptor (const char* uiUri);

// Any thread, before the instance goes: every view of it drops its editor.
void instanceGoing (Lv2Instance& instance);
} // namespace Lv2Views
