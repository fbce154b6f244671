#pragma once

#include <functional>
#include <memory>
#include <mutex>

// Who does Plexa.lv2's message-thread work (its messages, timers, window
// events and components), one thread at any moment.
//
// - While no view is open, the plug-in's own message thread (the
//   framework's) delivers everything.
// - While views are open, the host's UI thread does, in the calls it makes
//   to them (idle among them), and the plug-in's own thread is stopped: it
//   would paint and handle window events beside the host's calls.
// - A host thread that waits for the message thread (a state call, say)
//   while the host blocks its UI thread takes the work over
//   (MessageThreadCall::TakeOver) round by round, each round under the same
//   lock as the views' calls; the host's UI thread takes it back with its
//   next call. Nothing restarts the plug-in's own thread while views are
//   open, and the host's thread is not the message thread any more once its
//   call has run (a stand-in thread of the module's holds the place).
// - An instance freed before its views takes their editors down, and goes,
//   under the same lock (Lv2Views).
// - An instance's engine is made, prepared, released and freed as
//   message-thread work (runAsWork), under the same lock: never beside the
//   timers, messages and async updates of its own or of another instance's
//   engine, and with nothing queued for it running half way through its
//   deletion. The host's thread waits meanwhile.
namespace Lv2MessageThread
{
// Around every call a host makes to a view, and wherever the module does
// message-thread work outside the plug-in's own thread: while views are
// open, the calling thread does it until the scope ends, and is the message
// thread. The host's UI thread keeps that place afterwards (it calls the
// views again); another thread hands it to a stand-in of the module's.
class ScopedWork
{
public:
    enum class Worker
    {
        hostUiThread,
        otherThread
    };

    explicit ScopedWork (Worker who = Worker::hostUiThread);
    ~ScopedWork();

private:
    std::unique_lock<std::recursive_mutex> lock;
    const Worker worker;
};

// Inside a ScopedWork: the first view opened stops the plug-in's own thread,
// the last view closed starts it again (unless nothing else needs it).
void viewOpened();
void viewClosed();

// A host's call that makes, prepares, releases or frees an engine: fn runs
// as the plug-in's message-thread work while the calling thread waits, under
// the work's lock. While no view is open the plug-in's own thread runs it,
// between the rounds of messages it delivers (the lock keeps a view from
// stopping that thread before fn has run); while views are open the calling
// thread runs it as the message thread, as ScopedWork does.
void runAsWork (const std::function<void()>& fn);

// Makes the take-over the process's (the module's entry points call it).
void install();

// Held by each instance: the plug-in's own thread runs while an instance
// or a view holds it (stopped while views are open).
class InstanceHold
{
public:
    InstanceHold();
    ~InstanceHold();

private:
    struct Hold;
    std::unique_ptr<Hold> hold;
};
} // namespace Lv2MessageThread
