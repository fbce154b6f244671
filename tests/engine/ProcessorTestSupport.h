#pragma once

#include "common/TestPlugins.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/render/DescribedAudioDevice.h"
#include "platform/ScriptedUiServices.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Shared by the processor suites: preparing and rendering a processor as a
// host does, and a probe plug-in that records when and where it ran.
namespace ProcessorTestSupport
{
// Scripted alerts, menus and choosers for the life of the object: nothing
// waits for a person.
struct ScriptedUi
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
};

// Tells the processor its rate and block size, as a host does, then prepares
// it.
void prepare (PlexaProcessor& processor, double sampleRate, int blockSize);

// Renders numSamples in blocks of blockSize on the calling thread. MIDI
// events are at absolute sample positions. Returns the stereo output.
juce::AudioBuffer<float> render (PlexaProcessor& processor, int numSamples, int blockSize, const juce::MidiBuffer& midi = {});

juce::MidiBuffer notesOn (std::initializer_list<int> notes, int velocity = 100, int channel = 1, int position = 0);

// Scans a plug-in file of that format ("VST3", "VST") into the processor's
// known list, as a scan would. A file that does not scan fails the test (and
// gives an empty description).
juce::PluginDescription scanPluginFile (PlexaProcessor& processor, const juce::String& formatName, const juce::String& path);

// Scans a VST3 bundle into the processor's known list, as a scan would. A
// bundle that does not scan fails the test (and gives an empty description).
juce::PluginDescription scanVst3 (PlexaProcessor& processor, const juce::String& bundlePath);

// Scans a VST3 bundle of a Debian package into the processor's known list,
// as a scan would. The test skips first where it is missing
// (PLEXA_SKIP_WITHOUT); one that is there but does not scan fails the test.
juce::PluginDescription scanInstalledVst3 (PlexaProcessor& processor, const SystemPlugins::Plugin& plugin);

// Scans an LV2 plug-in (by URI) from the folder of bundles that holds it
// into the processor's known list, as a scan of that folder would. One that
// does not scan fails the test (and gives an empty description).
juce::PluginDescription scanLv2 (PlexaProcessor& processor, const juce::File& folderOfBundles, const juce::String& uri);

// The folder of the LV2 plug-ins the build makes for the tests, and the good
// one's URI (a stereo gain: out = in * its "Gain", 0 to 4, with MIDI in).
juce::File testLv2Folder();
constexpr const char* testGainLv2Uri = "urn:plexa:test:gain";

// ZaMaximX2 (a look-ahead maximizer) through the processor's loader, which
// must find it in the known list.
std::unique_ptr<juce::AudioPluginInstance> loadMaximizer (PlexaProcessor& processor, const juce::PluginDescription& type);

// Sets the parameter of that name, as a host's automation does; fails the
// test when there is none.
void setParameterByName (juce::AudioProcessor& plugin, const juce::String& name, float normalised);

// A built-in that writes a constant into every output sample (0 leaves the
// audio untouched) and records each call: a process-wide sequence number,
// the thread, the number of calls. onProcess runs inside processBlock.
class ProbePlugin : public InternalPlugin
{
public:
    // An instrument (0 in, 2 out) or an effect (2 in, 2 out) that takes MIDI.
    explicit ProbePlugin (bool instrument, float outputValue = 0.0f);
    ~ProbePlugin() override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // A probe that stands for a hosted plug-in (set before it joins a
    // layer) is rendered only on the render threads, as one whose hang the
    // engine must survive.
    bool rendersOnlyOwnCode() const noexcept override { return ! posesAsHosted; }
    bool posesAsHosted = false;

    std::atomic<int> calls{0};
    std::atomic<juce::int64> lastSequence{-1};
    std::atomic<juce::Thread::ThreadID> lastThread{nullptr};
    std::atomic<int> lastMidiEvents{0};
    std::function<void()> onProcess;

    // Set by the destructor and by releaseResources.
    std::atomic<bool>* destroyedFlag = nullptr;
    std::atomic<bool>* releasedFlag = nullptr;

    static std::atomic<juce::int64> sequence;

private:
    float value;
};

// "position:hex bytes" of each event, e.g. "0:90 48 64".
juce::StringArray describeMidi (const juce::MidiBuffer& midi);

// A probe instrument that keeps the MIDI of its last block and counts the
// resets of its layer's graph.
class MidiRecordingProbe : public ProbePlugin
{
public:
    MidiRecordingProbe()
        : ProbePlugin (true)
    {
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override { resets.fetch_add (1); }

    // The last block's MIDI as describeMidi gives it.
    juce::StringArray getLastMidi();

    std::atomic<int> resets{0};

private:
    std::mutex mutex;
    juce::StringArray last;
};

// Appends an active instrument layer around a new recording probe.
MidiRecordingProbe& addMidiRecordingLayer (PlexaProcessor& processor);

// Adds a probe to a layer's graph beside its fixed nodes, fed with the
// layer's MIDI (it needs no audio link to be rendered). A hosted probe keeps
// the layer off the audio thread.
ProbePlugin& addProbeToLayer (LayerProcessor& layer, bool hosted = false);

// Appends an active instrument layer around a new embedded engine and
// returns the engine.
PlexaProcessor& addEmbeddedInstanceLayer (PlexaProcessor& processor);

// Renders blocks of blockSize until a render thread has called probe (a
// probe posing as a hosted plug-in, which only render threads render): a
// block whose stage wait runs out before a thread could take the job (a busy
// machine) leaves it untaken. False when no thread called it within 10 s.
bool renderUntilCalled (PlexaProcessor& processor, const ProbePlugin& probe, int blockSize);

// An active instrument layer around a probe (writing 0.125, posing as a
// hosted plug-in) whose render blocks until release(): once rendered, the
// layer stays busy.
struct StuckLayer
{
    explicit StuckLayer (PlexaProcessor& processor);

    // Renders blocks of blockSize until a render thread has taken the
    // layer and hangs in its block; false when none took it within 10 s.
    bool renderUntilHeld (int blockSize);
    void release();
    // Waits until the layer's block has ended and no thread or list holds it
    // (after release()).
    bool waitUntilLayerGone();

    PlexaProcessor& processor;
    ProbePlugin* probe = nullptr;
    InstrumentProcessor* layer = nullptr;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> holding{true};
    juce::WaitableEvent released;
};

// A device that describes itself to a callback (the transport in the
// standalone program): a test calls the callback itself.
struct FakeAudioDevice : DescribedAudioDevice
{
    FakeAudioDevice (int numInputs, int numOutputs, double sampleRate = 48000.0, int blockSize = 256)
        : DescribedAudioDevice ("Fake", "Test", numInputs, numOutputs, sampleRate, blockSize)
    {
    }
};

// Collects a processor's own events (not the played notes): synchronous
// ones at once, asynchronous ones once take() has delivered them.
struct ProcessorEventLog final : EventListener
{
    explicit ProcessorEventLog (EventBroadcaster& b)
        : broadcaster (b)
    {
        broadcaster.addListener (this);
    }
    ~ProcessorEventLog() override { broadcaster.removeListener (this); }

    void eventReceived (EventBroadcaster*, int id) override
    {
        if (id >= 128)
            ids.push_back (id);
    }

    // Delivers what was posted and hands over everything received.
    std::vector<int> take();

    EventBroadcaster& broadcaster;
    std::vector<int> ids;
};
} // namespace ProcessorTestSupport
