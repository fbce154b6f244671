#pragma once

#include <string>

// Counts what the threads that render audio must not do, while a window is
// open: heap allocations, mutex locks (every lock and try-lock of a pthread
// mutex or read-write lock, contended or not) and posts to the framework's
// message queue (each post is one or two locks of the queue's mutex, counted
// among the locks too). Linked into one test binary only: it replaces the C
// library's allocation functions and the pthread lock functions for the whole
// process.
//
// Watched threads: those that called watchThisThread(). Which threads render
// is the engine's business, so the tests do not name them: the audio thread
// marks itself, and a probe in every layer graph marks whichever thread
// renders that graph, the first time it does.
namespace RealtimeWatch
{
void watchThisThread();
void startCounting();
void stopCounting();

struct Counts
{
    long allocations = 0;
    long locks = 0;
    long posts = 0;
    // With watchModule: locks the plug-in's own code took on watched
    // threads, and those of them on a mutex that another thread (the message
    // thread, say) also took while counting: what a watched thread may have
    // to wait for.
    long moduleLocks = 0;
    long locksSharedWithOtherThreads = 0;
    // With watchModule: the locks the framework's own code inside the
    // module took on watched threads (its wrapper's, around a host's call).
    long moduleFrameworkLocks = 0;
};

Counts getCounts();

// While one exists, locks the calling thread takes are not counted (posts
// and allocations still are): for calls the framework makes on the audio
// thread on a host's behalf, whose own locks no plug-in can avoid.
struct ScopedLocksNotCounted
{
    ScopedLocksNotCounted();
    ~ScopedLocksNotCounted();
};

// Also counts the locks that a loaded module's own code takes on watched
// threads: locks the module takes (the caller of the lock function lies in
// the module whose file name ends with fileName) where the call stack runs
// through the plug-in's own code, not only through the framework's or the
// SDK's inside the module (told apart by the module's symbol table),
// whatever ScopedLocksNotCounted says. False when no such module is loaded.
bool watchModule (const char* fileName);

// Learns which mutexes a post to the message queue takes, by posting once
// (the message does nothing); from then on a lock of one of them also counts
// as a post. Call once before counting, off the message thread or on it.
void learnMessageQueue();

// Where the events counted since startCounting happened: for each place
// (up to 16), how many, the kind (the size of the first allocation), and the
// call stack as module+offset lines that addr2line resolves. For the failure
// message of a test.
std::string describeFirstEvents();
} // namespace RealtimeWatch
