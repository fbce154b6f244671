#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The table of every built-in the shared harness runs: one row each, with
// what a built-in needs beyond its parameters. A built-in joins with one
// row; BuiltinHarnessCoverage fails for any built-in the catalogue can make
// that has none.
namespace HarnessTable
{
// Parameter IDs with values in the parameters' own units.
using Settings = std::vector<std::pair<const char*, float>>;

struct HarnessCase
{
    // The catalogue name.
    const char* name;

    // Puts an instance into a state that differs from a new one, beyond its
    // host-visible parameters (which the harness sets at random itself).
    std::function<void (juce::AudioPluginInstance&)> configure = {};

    // An effect's settings at which it rings longest once its input stops
    // (the extremes of its feedback, resonance and decay), on top of its
    // defaults; the tail it reports there is checked against its output.
    std::vector<Settings> ringing = {};

    // An effect's settings that let only its processed signal out (a dry/wet
    // mix at fully wet): the rates are compared there as well, and held
    // with its gains neutral it stays within 24 dB of its input.
    Settings fullyWet = {};

    // An effect's gains the user dials (output, drive and band gains) at
    // 0 dB: with them its output at any held setting stays within 24 dB of
    // its input.
    Settings neutralGains = {};

    // A built-in that draws random numbers: seeds its generator, so that
    // two instances seeded alike play alike.
    std::function<void (juce::AudioPluginInstance&, std::uint32_t seed)> seed = {};

    // An effect's settings at which nothing of what it played rings on
    // (a dry/wet mix at dry, an output level at its floor): it reports no
    // tail there.
    std::vector<Settings> silentTail = {};

    // An effect's switch that keeps what it last took in (a freeze) in its
    // off position: a jump to settings with it on plays what the effect
    // held before, as loud as those settings play with it off.
    Settings capturing = {};

    // An effect's parameters whose change empties it by design (lines made
    // anew at another length): after such a change it starts again from
    // silence, with no level to keep.
    std::vector<const char*> emptiedBy = {};
};

// Names the case in test listings.
inline void PrintTo (const HarnessCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<HarnessCase>& harnessCases();

// Sets the parameters of plugin named by settings, each to its value in its
// own units, as a host would.
void apply (juce::AudioPluginInstance& plugin, const Settings& settings);

// Every parameter of plugin at random, an end of its range as often as
// not. The settings name the parameters by IDs kept for the whole run.
Settings randomSettings (juce::AudioPluginInstance& plugin, juce::Random& random);

// "id value, id value", or "defaults" for none.
std::string describe (const Settings& settings);

// The parameter with this ID; fails the test (and returns null) when the
// plug-in has none.
juce::RangedAudioParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);
} // namespace HarnessTable
