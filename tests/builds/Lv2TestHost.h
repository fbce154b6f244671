#pragma once

// A small LV2 host, as hosts drive the built Plexa.lv2: lilv (the copy the
// framework carries) reads the bundle and makes instances; runs take MIDI,
// the knobs' patch messages and play positions at their frames; views are
// the bundle's UI made in X windows of the host's (ui:parent), served by the
// host's calls to their idle interface; the state goes through the plug-in's
// state interface. Setting up (worlds, instances, views) is for one thread
// at a time; an instance's events and runs are its audio thread's and
// allocate nothing.
#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lv2Host
{
constexpr const char* plexaUri = "https://www.corvantis.com/plugins/Plexa";

juce::File plexaBundle();

// The host's URID map (and unmap), for any thread.
class Urids
{
public:
    Urids();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

// The bundles of a folder read by lilv. Freeing it frees the libraries of
// instances made from it (their instances must have gone first).
class World
{
public:
    explicit World (const juce::File& bundle = plexaBundle());
    ~World();

    const LilvPlugin* find (const char* uri = plexaUri) const;
    // The values of a statement's object: subject and predicate URIs.
    juce::StringArray objectsOf (const char* subject, const char* predicate) const;

    LilvWorld* const world;
    Urids urids;
};

struct Options
{
    double sampleRate = 48000.0;
    int maxBlockLength = 256;
    // Hosts that give no maximum block length (the plug-in requires one).
    bool withMaxBlockLength = true;
    // Room in the audio buffers (runs up to this long).
    int bufferLength = 8192;
};

class Instance
{
public:
    Instance (World& world, const Options& options = {});
    ~Instance();

    bool isValid() const noexcept { return instance != nullptr; }
    LV2_Handle handle() const;
    const LilvPlugin* getPlugin() const noexcept { return plugin; }
    Urids& getUrids() noexcept { return world.urids; }

    void activate();
    void deactivate();

    // Events of the next run, at their frames (in order).
    void noteOn (int64_t frame, int key, int velocity);
    void noteOff (int64_t frame, int key);
    // Knob index (0-based) to value, through the knob's patch property.
    void setKnob (int64_t frame, int knob, float value);
    // A play position, as hosts send one when the transport changes.
    void setPosition (int64_t frame, float speed, float beatsPerMinute, double beat, int64_t timeInSamples);
    void setFreeWheeling (bool on) noexcept { freeWheeling = on ? 1.0f : 0.0f; }

    // Renders numSamples with the events given since the last run.
    void run (int numSamples);
    const float* output (int channel) const noexcept { return outputs[(size_t) channel].data(); }
    // MIDI the last run sent: (frame, bytes).
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midiOutput() const;

    // The plug-in's state through its state interface: every property.
    struct Property
    {
        LV2_URID type;
        std::string value;
    };
    using State = std::map<LV2_URID, Property>;
    State saveState();
    bool restoreState (const State& state);

    // The engine's own state inside the plug-in's (a patch), and a state
    // that chooses a program (as the bundle's presets do).
    State stateWithPatch (const juce::MemoryBlock& patch);
    State stateWithProgram (int program);

    // The engine's patch ("PlexaPreset"), read from and given through the
    // plug-in's state.
    std::unique_ptr<juce::XmlElement> readPatch();
    bool loadPatch (const juce::XmlElement& patch);

private:
    void beginEvents();

    World& world;
    const Options options;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> outputs;
    std::vector<uint64_t> input, events;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    int32_t maxBlockLength = 0, minBlockLength = 0, sequenceSize = 0;
    std::vector<LV2_Options_Option> optionList;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LV2_URID midiEvent, patchSet, patchProperty, patchValue, timePosition, timeFrame, timeSpeed, timeBpm, timeBeat, stateString, program, atomString, atomInt;
    std::vector<LV2_URID> knobProperties;
};

// One view of an instance's: the bundle's UI in a window of the host's.
class View
{
public:
    // parentWindow: an X window of the host's.
    View (Instance& instance, unsigned long parentWindow);
    ~View();

    bool isValid() const noexcept { return handle != nullptr; }
    // The host's UI thread gives the view its time.
    void idle();
    // The size the view asked the host for, 0 until it asks.
    int requestedWidth() const noexcept { return width; }

private:
    static int resizeRequested (LV2UI_Feature_Handle view, int width, int height);

    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize{};
    int width = 0, height = 0;
};

// Whether the plug-in's own message thread (the framework's, which the
// plug-in names "Plexa messages") runs in this process now.
bool pluginMessageThreadRuns();

// Whether the built library is mapped into the process.
bool libraryLoaded();
} // namespace Lv2Host
