#pragma once

#include <functional>

// Work a host asks for on a thread of its own that only the message thread
// may do (loading a patch state, writing one, preparing the layer graphs):
// it runs on the message thread while the asking thread waits, so the host
// gets the call back finished, and nothing on the message thread (an edit,
// a plug-in waiting for that thread) ever meets it half done.
//
// A host may block its UI thread while it waits for a call it makes on
// another thread; where that UI thread is the message thread (an editor
// attached to the host's run loop) the wait would never end. So the wait
// gives up once the message thread shows no sign of life for
// Timeouts::messageThreadAnswerMs: no call it ran finished and no long work
// of the engine's said it goes on. A message thread that merely works
// through other hosts' calls or a long patch load keeps the caller waiting.
namespace MessageThreadCall
{
// Runs fn on the message thread and returns once it has run: at once on the
// message thread itself (or on a thread that holds the message-manager lock,
// for which the message thread stands still), else through a message while
// the calling thread waits. False when the message thread did not take the
// call in time: fn then never runs.
bool run (const std::function<void()>& fn);

// Message thread: long work of the engine's own (a patch load, layer by
// layer) tells waiting callers that the message thread is alive.
void noteProgress() noexcept;
} // namespace MessageThreadCall
