#pragma once

// The knobs the paths name ("macro" n) and whose moves wait at the paths'
// real-time gate (the macro knobs), as the paths see them: the thread that
// renders drives the moves at the start of its blocks, the message thread
// before a structure change, and the knobs resolve their targets again once
// the change has ended. The paths never learn what a knob drives.
class PathKnobs
{
public:
    // Any thread.
    virtual int getNumMacros() const noexcept = 0;

    // The caller keeps the gate (has entered it, or paused it). No
    // allocation, no lock.
    virtual void driveMovedKnobs() noexcept = 0;

    // The caller keeps the gate, as above: a knob's move that waited among
    // the paths' queued writes (see ParameterPaths::queueKnobMove) drives
    // the knob's links at value now, after the writes queued before it and
    // before those queued after it; on a thread that may not drive them
    // (driveHere false: neither the one that renders nor the message
    // thread), it waits for the next drive with the others. No allocation,
    // no lock.
    virtual void driveQueuedMove (int index, float value, bool driveHere) noexcept = 0;

    // Message thread, after a structure change.
    virtual void resolveLinkTargets() = 0;

protected:
    ~PathKnobs() = default;
};
