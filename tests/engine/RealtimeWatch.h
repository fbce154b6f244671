#pragma once

// Counts heap allocations and lock waits made by the threads that render
// audio, while a window is open. Linked into one test binary only: it
// replaces the C library's allocation functions and pthread_mutex_lock for
// the whole process.
//
// Watched threads: those that called watchThisThread(): the test's audio
// thread, and each layer's job thread (marked from inside its render).
namespace RealtimeWatch
{
void watchThisThread();
void startCounting();
void stopCounting();

long getAllocations();
long getLockWaits();
// Size of the first allocation counted, to tell what it was.
long getFirstAllocationSize();
} // namespace RealtimeWatch
