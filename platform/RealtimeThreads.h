#pragma once

// Real-time priority for the threads that render audio (the layer jobs).
// Asking may fail (no rights to real-time scheduling, e.g. outside the audio
// group or in a container); the thread then carries on at normal priority.
struct RealtimeThreads
{
    // Asks for real-time scheduling for the calling thread. True when granted.
    static bool makeCurrentThreadRealtime() noexcept;

    // Drops the calling thread back to normal scheduling.
    static void makeCurrentThreadNormal() noexcept;

    // True when the calling thread currently runs with real-time scheduling.
    static bool isCurrentThreadRealtime() noexcept;

    // The calling thread's scheduling as one number: 0 for normal
    // scheduling, else the real-time policy (high byte) and priority. Asks
    // the kernel, so it sees changes made behind the thread library's back.
    static int getCurrentThreadScheduling() noexcept;

    // Gives the calling thread a scheduling that getCurrentThreadScheduling
    // returned (another thread's, say). True when granted.
    static bool setCurrentThreadScheduling (int scheduling) noexcept;

    // True on JUCE's message thread. Unlike asking the MessageManager, it
    // takes no lock after a thread's first call, so audio threads may ask:
    // JUCE guards the message thread's id with a mutex the message thread
    // takes all the time.
    static bool isMessageThread() noexcept;
};
