#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/instruments/sampler/SampleSetLoader.h"
#include "builtins/instruments/sampler/SamplerEngine.h"
#include "builtins/instruments/sampler/VeskSamplerParameters.h"

#include <array>
#include <atomic>

class VeskSamplerEditor; // the GUI layer's (gui/builtins)

// The built-in multi-sample instrument "Vesk Sampler": plays sample sets (a
// sample map in a bank folder plus the sample files it names) through a
// 64-voice engine, follows the host's tempo for its synced LFO, renders in
// chunks of 8 samples, and saves its parameters with the identity of the
// loaded set.
//
// Threads. processBlock and the MIDI it handles run on the audio thread (the
// layer's job) and never allocate, lock or touch files. Parameter changes
// arrive on any thread and only mark the parameters for the next block.
// Sample sets load on a thread of their own; the set that plays keeps playing
// until the new one is complete, then the audio thread takes it at the start
// of a block. Everything else (state, loading requests, the editor's calls)
// runs on the message thread, and so do the change messages: what the audio
// thread has to tell, a timer sends.
class VeskSamplerProcessor : public InternalPlugin, public juce::ChangeBroadcaster, public juce::AudioProcessorValueTreeState::Listener, private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr BuiltinInfo info{"Vesk Sampler", BuiltinInfo::Kind::instrument, 0, 2, true, false};
    using Editor = VeskSamplerEditor;

    static constexpr const char* stateType = "VeskSampler";
    static constexpr int currentStateVersion = 5;

    static juce::PluginDescription getDescription();

    explicit VeskSamplerProcessor (const juce::PluginDescription& description);
    ~VeskSamplerProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;

    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    const juce::String getProgramName (int) override { return sampleSetName; }

    void getStateInformation (juce::MemoryBlock& destData) override;

    // Loads the state's sample set (waiting for it, so the restored instance
    // is complete when this returns) and its parameters. Data that is not a
    // state changes nothing.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread: marks the parameters for the next block; the change
    // message the editor needs goes out on the message thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Sample sets. Message thread.

    // Starts loading the set name (the map name + ".sfz") of folder in the
    // background; library is the content library the folder belongs to (empty
    // for the data folder's samples). False at once, with lastError set, when
    // the folder holds no such map. When the load ends, the names of the set
    // become the working copy's, lastError holds what failed (one line per
    // region, naming the map and its line) and a change message goes out.
    // What failed stays in lastError while the editor is open, for the editor
    // to show; otherwise it is shown in an alert and cleared.
    bool loadSampleSet (const juce::String& folderPath, const juce::String& libraryName, const juce::String& setName);

    // Starts loading the map fileName of folderPath (the state's path). False
    // when it cannot start (no such map).
    bool loadSfzFile (const juce::String& folderPath, const juce::String& fileName);

    // Waits for a load under way and takes its result into the instrument;
    // false when it still runs after timeoutMs (negative: for ever).
    bool waitForSampleSetLoad (int timeoutMs = -1);

    bool isLoadingSampleSet() const { return loader.isLoading(); }

    // Plays sample index alone on every key; an index outside the set plays
    // the key map. The audio thread stops the voices when it takes it.
    void selectSample (int index);

    // The names the editor's sample selector lists: the lines of the set's
    // ".txt" name file when there is one (true), else each sample's note name
    // and number, such as "C3 (60)" (false).
    bool readSampleNames (juce::StringArray& names) const;

    // The sample sets of a bank folder (its ".sfz" files, subfolders too),
    // sorted, as the editor's sound menu lists them; none for a path that is
    // not absolute.
    juce::StringArray getSoundNames (const juce::String& bankFolderPath) const;
    static juce::StringArray findSampleSetNames (const juce::File& bankFolder);

    // The number of samples in the set loaded last.
    int getNumSamples() const noexcept { return (int) loadedNoteNumbers.size(); }

    // Counts the sets taken into the instrument (loads that opened their
    // map), so a view can tell a new set from other changes.
    int getNumSetsTaken() const noexcept { return setsTaken; }

    //==============================================================================
    // Message thread: the editor's padlock. While set, a restored state keeps
    // the sample set that is loaded now (loading it again from its files).
    bool sampleSetLocked = false;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameterTree; }
    VeskSamplerParameters& getSamplerParameters() noexcept { return parameters; }
    SamplerEngine& getEngine() noexcept { return engine; }

    // Runs the work the timer does (change messages the audio thread asked
    // for, a pending coarse-tune change from controller 127, freeing replaced
    // sample sets), for tests that run no message loop.
    void handlePendingMessageThreadWork() { timerCallback(); }

    // What the last load could not do; the editor shows it and clears it.
    juce::String lastError;
    juce::String sampleFolderPath;
    juce::String sampleSetName;

private:
    juce::AudioProcessorValueTreeState parameterTree;
    VeskSamplerParameters parameters;
    SamplerEngine engine;
    SampleSetLoader loader;

    // Audio thread.
    std::array<int, 128> noteOffsets{};
    double tempo = 120.0;
    double lfoCyclesPerBeat = 1.0;
    bool prepared = false;
    std::array<float, SamplerEngine::chunkSize> spareChannel{};

    std::atomic<bool> parametersChanged{true};
    std::atomic<bool> changeMessagePending{false};
    std::atomic<int> pendingCoarse{-1};

    // The load under way, as the message thread asked for it.
    struct LoadRequest
    {
        juce::String libraryName, setName, fileName, folderPath;

        // The folder the samples must lie in (an invalid File: the one that
        // holds the bank folder).
        juce::File containmentRoot;
        bool fromEditor = false;
    };

    LoadRequest loadRequest;
    std::vector<int> loadedNoteNumbers;
    int setsTaken = 0;

    void handleMidiEvent (const juce::uint8* data, int size) noexcept;
    void notifyChange();
    bool startLoad (const LoadRequest& request);
    void finishLoad();
    void handleAsyncUpdate() override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSamplerProcessor)
};
