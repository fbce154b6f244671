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
//
// A plug-in build whose message thread can be a host's UI thread installs a
// TakeOver: when that thread has shown no sign of life for
// Timeouts::messageThreadTakeOverMs, the calling thread becomes the message
// thread itself and delivers the plug-in's messages (the call's among them)
// in their order until the call has run, then hands the messages back to
// the plug-in's own message thread. A host that holds its message-manager
// lock around its call (or blocks its UI thread while it waits) gets the
// call back done, within that time plus the work.
namespace MessageThreadCall
{
struct TakeOver
{
    virtual ~TakeOver() = default;

    // Any thread: whether the message thread is one the host may block (a
    // host's UI thread), as opposed to one of the plug-in's own.
    virtual bool mayTakeOver() = 0;

    // The taking thread, once the call has run: the plug-in's messages go on
    // where they went before a host's thread took them (the host's thread
    // takes them back when it next delivers them).
    virtual void handBack() = 0;

    // The taking thread, around each round of messages it delivers: whatever
    // else does the plug-in's message-thread work (a host's thread in its
    // calls to the plug-in's views) waits meanwhile. False when the round
    // may not run after all (the plug-in's own message thread delivers
    // again); endRound() follows in either case.
    virtual bool beginRound() { return true; }
    virtual void endRound() {}
};

// Installs takeOver for the life of the process (nullptr: none).
void setTakeOver (TakeOver* takeOver) noexcept;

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
