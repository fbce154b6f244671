#pragma once

#include "builtins/instruments/SampleFileDecoder.h"
#include "builtins/instruments/sampler/SampleSet.h"
#include "core/LeavableThread.h"

#include <functional>
#include <memory>
#include <mutex>

// Loads a sample set: reads its sample map, finds each region's file (below
// the map's folder and its default path, names looked up ignoring case, a
// missing file replaced by its ".wv" version), decodes the files (each file
// once, however many regions name it) and builds the set with its key map.
//
// A region that names no file, or whose file is missing, outside the sample
// folder or not decodable, adds one line to the errors, naming the file, the
// map and the map's line; a missing name that has taken in opcodes written
// after "sample=" says that this opcode comes last. The rest of the set
// loads.
//
// Loads run on a thread of their own ("SamplerLoad") and stop early, leaving
// nothing behind, when cancelled. A load that does not stop within
// Timeouts::sampleLoadStopMs of being cancelled (a file that never answers,
// on a stalled share or a pipe) is cut off and left to end on its own: its
// result and onFinished never come, and it is never freed, since it may
// still run.
class SampleSetLoader
{
public:
    struct Result
    {
        // The whole set, or null when the map could not be opened or the load
        // was cancelled.
        std::unique_ptr<SampleSet> set;
        bool opened = false;
        bool cancelled = false;

        // Why the map could not be opened (empty when it simply was not
        // there or could not be read).
        juce::String openFailure;

        // One line per failure, each ending with a line feed.
        juce::String errors;

        // The root key of each sample, in load order.
        std::vector<int> noteNumbers;
    };

    // Loads folder/fileName on the calling thread. Sample files must lie
    // inside containmentRoot (an invalid File: inside folder).
    static Result load (const juce::File& folder,
                        const juce::String& fileName,
                        const juce::File& containmentRoot,
                        juce::AudioFormatManager& formats,
                        const SampleFileDecoder::ShouldStop& shouldStop);

    // Resolves a sample name as a region gives it (with the default path in
    // force) below folder. False for a path no file can have here (a Windows
    // drive path).
    static bool resolveSamplePath (const juce::File& folder, const juce::String& defaultPath, const juce::String& sampleName, juce::File& file);

    SampleSetLoader() = default;
    ~SampleSetLoader();

    // Starts loading in the background; a load under way is cancelled first.
    // onFinished runs on the loading thread once the result is ready (not
    // after a cancel).
    void start (const juce::File& folder, const juce::String& fileName, const juce::File& containmentRoot, std::function<void()> onFinished);

    // Stops a load under way and waits for its thread, at most
    // Timeouts::sampleLoadStopMs.
    void cancel();

    // Waits for a load under way; false when it still runs after timeoutMs
    // (negative: for ever).
    bool waitUntilFinished (int timeoutMs);

    bool isLoading() const { return job != nullptr && job->isThreadRunning(); }

    // The finished load's result, once; null when there is none.
    std::unique_ptr<Result> takeResult();

private:
    // One load, with the formats it decodes with: a load cut off may outlive
    // the loader and whatever owns it.
    class Job : public LeavableThread
    {
    public:
        Job (const juce::File& folder, const juce::String& fileName, const juce::File& containmentRoot, std::function<void()> onFinished);

        std::unique_ptr<Result> takeResult();

    private:
        const juce::File folder, containmentRoot;
        const juce::String fileName;
        const std::function<void()> onFinished;
        juce::AudioFormatManager formats;

        std::mutex resultLock;
        std::unique_ptr<Result> result;

        void run() override;
    };

    std::unique_ptr<Job> job;

    JUCE_DECLARE_NON_COPYABLE (SampleSetLoader)
};
