#pragma once

// Real-time priority for the threads that render audio (the layers' render
// threads).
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

    // The scheduling just below one getCurrentThreadScheduling returned: the
    // next lower real-time priority of the same policy, or normal scheduling
    // below the lowest one. Normal scheduling stays normal.
    static int oneStepBelow (int scheduling) noexcept;

    // True on JUCE's message thread as it is at the moment of asking (a
    // plug-in's can change during its life). Takes no lock, so audio threads
    // may ask: JUCE's own test guards the thread's id with a mutex that the
    // message thread takes all the time.
    static bool isMessageThread() noexcept;

    // A host may cancel its audio thread at any instruction (JACK cancels its
    // process thread as its client closes, while a plug-in may be rendering).
    // A cancelled thread is unwound, and unwinding through render code that
    // may not throw ends the whole process; so a render holds cancellation
    // off: holdCancellation() before it, and allowCancellation (held) after
    // it in a frame that may be unwound (not in a destructor, nor inside a
    // function that may not throw), where a cancellation that came meanwhile
    // then takes effect. The hold makes the thread's cancellation deferred
    // as well as off: the C library acts on a cancellation signal sent just
    // before the hold even inside it while the thread's cancellation is
    // asynchronous, so the hold itself may be unwound: like the let-go, it
    // may throw, and it is called from a frame that may be unwound. Holds
    // nest. Real-time safe.
    struct CancellationHeld
    {
        int state;
        int type;
    };

    static CancellationHeld holdCancellation();
    static void allowCancellation (CancellationHeld held);
};
