#pragma once

#include <atomic>

// Where VERORid's phrase stands: whether it runs and what started it, its
// position in the loop, and the end of a pass a block still has to play.
// The block's rules start, end and move it, the walk through the track ends
// a one-shot and wraps the loop inside a block, a panic stops it. The
// audio thread's, but for the audition's switch and flag and the position
// the editor reads (the processor's atomics).
struct VeroRidPhrase
{
    VeroRidPhrase (std::atomic<bool>& auditionRequest, std::atomic<bool>& auditionPlaying, std::atomic<double>& playPosition) noexcept
        : auditionRequest (auditionRequest)
        , auditionPlaying (auditionPlaying)
        , playPosition (playPosition)
    {
    }

    // A new position in the loop: no pass's end is left to play.
    void setPhase (double newPhase) noexcept
    {
        phase = newPhase;
        loopTailPending = oneShotEndsAfterTail = false;
    }

    // The position of the block's start in the whole file, for the walk and
    // for the editor.
    void showPosition (double position) noexcept
    {
        blockPlayPosition = position;
        playPosition.store (position, std::memory_order_relaxed);
    }

    // The editor's audition switch pops out.
    void endAudition() noexcept
    {
        auditionRequest.store (false);
        auditionPlaying.store (false);
    }

    // A panic: nothing runs, nothing is left to play.
    void halt() noexcept
    {
        playing = noteStarted = keyLatch = false;
        loopTailPending = oneShotEndsAfterTail = false;
        endAudition();
    }

    // While a phrase plays (keys, a latch, the host or the audition started
    // it), its notes are its own.
    bool holdsNotes() const noexcept { return playing || noteStarted || keyLatch || auditionPlaying.load(); }

    bool playing = false;
    // Started by a note (or the host in One-Shot): ends at the loop's end.
    bool noteStarted = false;
    // Runs because keys are held (the modes that follow keys).
    bool keyLatch = false;
    // The position in the loop, as a fraction of it, at the next block's
    // start; below 0 before the loop's start.
    double phase = 0.0;
    // The loop's pass wrapped with less than a block left: the next block
    // plays that stretch first (a one-shot ends after it).
    bool loopTailPending = false, oneShotEndsAfterTail = false;
    double blockPlayPosition = 0.0;

    std::atomic<bool>& auditionRequest;
    std::atomic<bool>& auditionPlaying;
    std::atomic<double>& playPosition;
};
