#pragma once

// Ardour 7 driven headless through its session tool (ardour7-lua) on the
// dummy backend, with the built Plexa.lv2 and Plexa.vst3 as the only Plexa it
// finds: each Ardour runs with a home folder of its own (its configuration,
// the suite's Lua scripts, an export preset of 32-bit float WAV without
// dither, and Plexa's presets for both formats), so nothing of the machine's
// own Ardour set-up comes in and nothing is left behind.
#include "common/TestFolders.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ArdourSession
{
enum class Format
{
    lv2,
    vst3,
    // No plug-in (idleCost: Ardour's own tracks).
    none
};

// A step of the knob's automation: from sample on, value (0 to 1 of its
// range).
struct Point
{
    int64_t sample;
    float value;
};

struct Result
{
    // How Ardour reached the knob: "parameter" (a port or a VST 3
    // parameter) or "property" (an LV2 patch property).
    std::string knobKind;
    // How long loading the preset took, in microseconds (-1: not loaded).
    int64_t presetMicroseconds = -1;
    int exitCode = -1;
    // The exports' channels, in order.
    std::vector<juce::AudioBuffer<float>> exports;
    // What Ardour printed.
    std::string log;
};

// The label of the preset (in both formats) whose patch links knob 1 to
// INST 1's level: silence at 0, A4 at full level at 1.
constexpr const char* levelPresetLabel = "Plexa Test Level On Knob 1";

class Ardour
{
public:
    Ardour();

    // False where Ardour is not installed or its engine does not start on
    // the dummy backend (whyNot() says which).
    bool canStart();
    const std::string& whyNot() const { return reason; }

    // Sessions whose one MIDI track plays Plexa in format at period, holding
    // A4, with the level preset loaded, exported from sample 0 for length
    // samples: the first with knob 1 still, then one for each point with
    // knob 1 stepped at the points up to that one (Ardour exports once a
    // session).
    Result exportKnobSteps (Format format, int period, const std::vector<Point>& points, int64_t length);

    // One session for each point, in order, each with two such tracks that
    // Ardour runs side by side: Plexa's, with knob 1 stepped at the points
    // up to that one, and a reference track of the same (a second Plexa
    // with the same preset and note) stepped at the points before it. Each
    // export's first channel is the first channel of Plexa's track, its
    // second the reference's: they part where that point sounds, whatever
    // Ardour did with the earlier points in that run.
    Result exportKnobStepsBesideReference (Format format, int period, const std::vector<Point>& points, int64_t length);

    // A session at rest (transport stopped, no notes, no editor) with
    // instances tracks each holding Plexa in format (none for 0): the whole
    // process's CPU time over seconds of wall time after settle seconds, in
    // per cent of a core (negative when Ardour gave no figure; why is in
    // log). With cpu at 0 or more, Ardour runs on that CPU alone.
    // wakesPerSecond: over the same time, how often the plug-in's own
    // threads went to sleep and woke, per second, by thread name (the
    // framework's timer thread "JUCE Timer", Plexa.lv2's message thread
    // "Plexa messages"; a name with no thread is missing).
    struct IdleCost
    {
        double corePercent = -1.0;
        std::map<std::string, double> wakesPerSecond;
        std::string log;
    };
    IdleCost idleCost (Format format, int instances, int period, double settle, double seconds, int cpu);

    // One session of exportKnobSteps' with knob 1 at 1 from the start (the
    // held note sounds), run through tool (its program and arguments, such
    // as valgrind's, before Ardour's own command line); not made again when
    // Ardour dies.
    Result exportThrough (Format format, int period, int64_t length, const juce::StringArray& tool, int timeoutSeconds);

private:
    // What KnobSession.lua is told: the format, the period, a new session's
    // folder, the level preset, knob 1 and its points ("sample:value,...").
    juce::StringPairArray knobSession (Format format, int period, const juce::String& points, int64_t length);
    // Runs KnobSession.lua, again where Ardour died before it exported; adds
    // its export to all (false when there was none).
    bool runKnobSession (juce::StringPairArray variables, Result& all);

    void writeHome();
    // Runs a Lua script of the suite's in Ardour (or a command line not
    // ending in ".lua") with the variables given beside the home's, through
    // the program and arguments of wrapper if any (taskset, valgrind); gives
    // up after timeoutSeconds.
    Result run (const juce::String& script, const juce::StringPairArray& variables, int timeoutSeconds, const juce::StringArray& wrapper = {});

    TemporaryFolder folder{"ardour"};
    juce::File lua;
    std::string reason;
    int sessions = 0;
};

// The first sample at which two exports differ in any channel, or -1.
int64_t firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// The first sample at which an export's first two channels differ, or -1.
int64_t firstDifferenceBetweenChannels (const juce::AudioBuffer<float>& audio);
} // namespace ArdourSession
