#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A pipe with no writer, named like a file: whatever opens it to read waits
// for ever, as on a stalled network share. Its readers are let go (they read
// its end) when the pipe goes, so nothing stays blocked after a test.
class StalledPipe
{
public:
    explicit StalledPipe (const juce::File& file);
    ~StalledPipe();

    bool exists() const;
    const juce::File& getFile() const noexcept { return file; }

    // Runs call on a thread of its own; true when it returns within 20 s.
    // Otherwise every reader of the pipe is let go until it has returned,
    // and false.
    bool returnsInTime (std::function<void()> call) const;

    // Lets every reader waiting on the pipe go.
    void releaseReaders() const;

private:
    juce::File file;
    JUCE_DECLARE_NON_COPYABLE (StalledPipe)
};
