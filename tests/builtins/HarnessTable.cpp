/*
 * Builds the fixed list of built-ins with the extra state and parameter settings each one needs,
 * and supplies the helpers that move such settings in and out of a plug-in. Values travel in the
 * parameters' own units: randomSettings turns normalised positions into them, apply looks each ID
 * up through findParameter and turns the value back, and describe prints the same list as text.
 * Settings drawn from one instance can therefore be applied to another with the same parameter
 * IDs. The table and the set of parameter IDs are function-local statics, built on first use and
 * kept until the program ends.
 */
#include "HarnessTable.h"

#include "BuiltinTestSupport.h"
#include "ComboBoxTestSupport.h"

#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/MidiMonitor.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"

#include <gtest/gtest.h>

#include <set>

namespace HarnessTable
{
namespace
{
// Adapts one class's seedRandom to the plain function signature that the seed field holds, so a
// row can name seedWith<VodeZaz> without writing a lambda. Builtin must be a polymorphic class
// with a seedRandom that accepts the 32-bit seed.
template <typename Builtin>
void seedWith (juce::AudioPluginInstance& plugin, std::uint32_t seed)
{
    // The cast is to a reference, so an instance of another class throws std::bad_cast here
    // instead of going on unseeded. The casts in the configure functions below work the same way.
    dynamic_cast<Builtin&> (plugin).seedRandom (seed);
}
} // namespace

// Rows are filled by position, in the field order of HarnessCase: name, configure, ringing,
// fullyWet, neutralGains, seed, silentTail, capturing, emptiedBy. An empty {} skips a field: the
// four in the VodeZaz row pass over configure to neutralGains so that seedWith lands in seed.
// Fields left off the end keep their empty defaults, so a caller must test configure and seed
// before calling them. A new field put anywhere but last shifts the values of every row that
// reaches past it.
const std::vector<HarnessCase>& harnessCases()
{
    // clang-format off
    static const std::vector<HarnessCase> cases = {
        { "Sine Wave Synth" },
        { "PassThru" },
        { "Sample Delay", [] (juce::AudioPluginInstance& p)
            {
                auto& delay = dynamic_cast<SampleDelay&> (p);
                // The two sides get unequal delays, 37 and 250, so a state that swapped or merged
                // them would not match.
                delay.setLeftDelaySamples (37);
                delay.setRightDelaySamples (250);
                delay.setMillisecondsMode (true);
            } },
        { "ComboBox", [] (juce::AudioPluginInstance& p)
            {
                // Its input through a delay, plus a sine played by its MIDI,
                // which also goes on to its MIDI output.
                using namespace ComboBoxTestSupport;
                auto& graph = dynamic_cast<ComboBoxProcessor&> (p).getPluginGraph();
                // The delay is the only node in this chain, and its audio path stays separate from
                // the sine's, which is wired by hand below.
                chainAudio (graph, { addSampleDelay (graph, 0, 90) });
                auto sine = addBuiltin (graph, "Sine Wave Synth");
                // The sine becomes a second source at the output, beside the delayed input.
                connectStereo (graph, sine, ioNode (graph, "Audio Output"));
                connectMidi (graph, ioNode (graph, "MIDI Input"), sine);
                // The MIDI input now has two destinations. The connection to the sine makes it
                // play, but only this one carries the events on to the output.
                connectMidi (graph, ioNode (graph, "MIDI Input"), ioNode (graph, "MIDI Output"));
            } },
        // The embedded engine: its default patch, a Sine Wave Synth layer.
        { "Plexa" },
        // Its default sample; a custom LFO curve and the wheel's position are
        // part of its state beyond the parameters.
        { "Vesk Sampler", [] (juce::AudioPluginInstance& p)
            {
                auto& sampler = dynamic_cast<VeskSamplerProcessor&> (p);
                // The two segments meet: the first ends at 0.3 with the value 1.0, and the second
                // starts at 0.3 with 1.0. Together they span 0 to 1, and the second ends on a
                // negative value, -0.2.
                sampler.getEngine().customLfoCurve.setSegments ({ { 0.0f, 0.3f, 0.0f, 1.0f, 0.5f }, { 0.3f, 1.0f, 1.0f, -0.2f, -1.0f } });
                sampler.getEngine().modWheelTarget.store (0.25f);
                sampler.getEngine().lfoSongSync.store (true);
            } },
        // An SFZ set loaded (the state names the file).
        { "SoundFont Player", [] (juce::AudioPluginInstance& p)
            {
                auto& player = dynamic_cast<SoundFontPlayer&> (p);
                // The set is looked up in the folder of the tone file, so tone.sfz has to lie next
                // to it.
                player.openFile (BuiltinTestSupport::toneFile().getSiblingFile ("tone.sfz").getFullPathName());
                // Must follow openFile: it holds the function back until the load is over, so the
                // caller does not go on with a set that is still loading.
                player.waitForLoad();
            } },
        // A file open and looping.
        { "Audio File Player", [] (juce::AudioPluginInstance& p)
            {
                auto& player = dynamic_cast<AudioFilePlayer&> (p);
                player.openFile (BuiltinTestSupport::toneFile().getFullPathName());
                player.setLooping (true);
            } },
        // Without a file it passes and swallows MIDI by its switches only; the
        // MIDI-effect harness plays one through it.
        { "VERORid" },
        { "MIDI Filter" },
        { "VodeZaz", {}, {}, {}, {}, seedWith<VodeZaz> },
        { "VuravuDed", {}, {}, {}, {}, seedWith<VuravuDed> },
        { "RudidurIva", {}, {}, {}, {}, seedWith<RudidurIva> },
        { "CC Mapper" },
        { "RE Didav" },
        { "Doraruro Player" },
        { "CC Sender" },
        // Every kind watched on one channel (its state).
        { "MIDI Monitor", [] (juce::AudioPluginInstance& p)
            {
                auto& monitor = dynamic_cast<MidiMonitor&> (p);
                monitor.allowController = true;
                monitor.allowPitchBend = true;
                monitor.allowSystemCommonRealTime = true;
                monitor.midiChannel = 3;
            } },
        { "Stereo Gain", {}, {}, {}, { { "leftGain", 0 }, { "rightGain", 0 } } },
        { "Vidir Avuvuv", {}, { { { "feedback", 99.5f }, { "modDepth", 100 } } }, { { "dryWetMix", 100 } }, {}, {}, { { { "dryWetMix", 0 }, { "feedback", 99.5f } } } },
        { "ZeradaZid", {}, { { { "feedback", 99.5f }, { "modDepth", 100 } }, { { "feedback", 99.5f }, { "modDepth", 0 } } }, { { "dryWetMix", 100 } }, {}, {},
          { { { "dryWetMix", 0 }, { "feedback", 99.5f } } } },
        // A drawn gain curve is part of its state beyond the parameters.
        { "Vodu Rever", [] (juce::AudioPluginInstance& p)
            {
                // The segments join at 0.4 with the value 0.2, and their last numbers, 1.5 and
                // -0.5, differ in sign as well as size.
                dynamic_cast<VoduReverProcessor&> (p).getGainCurve().setSegments ({ { 0.0f, 0.4f, 1.0f, 0.2f, 1.5f }, { 0.4f, 1.0f, 0.2f, 0.9f, -0.5f } });
            } },
        // Two curves of different types beyond the parameters.
        { "DizoVaz", [] (juce::AudioPluginInstance& p)
            {
                auto& distortion = dynamic_cast<DizoVazProcessor&> (p);
                distortion.getCurve (0).setType (DistortionCurve::softClip);
                distortion.getCurve (0).setParameters (0.7f, 0.0f);
                // Each curve is rendered after its own type and shape are set, since a rendering
                // made earlier could not include them. A change to either curve here needs its
                // renderCurve call, with the same index, after it.
                distortion.renderCurve (0);
                distortion.getCurve (1).setType (DistortionCurve::custom);
                // This fills the custom curve inside curve 1, which goes with the custom type
                // chosen just before. Its segments meet at 0.3 with the value 0.8.
                distortion.getCurve (1).getCustomCurve().setSegments ({ { 0.0f, 0.3f, 0.0f, 0.8f, 2.0f }, { 0.3f, 1.0f, 0.8f, 0.6f, 0.0f } });
                distortion.renderCurve (1);
            },
          { { { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 20 }, { "postFilterQ", 12 } },
            { { "preFilterType", 3 }, { "preFilterStages", 3 }, { "preFilterFreq", 20 }, { "preFilterQ", 12 }, { "postFilterType", 2 }, { "postFilterStages", 3 }, { "postFilterFreq", 20 }, { "postFilterQ", 12 } } },
          { { "dryWetMix", 100 } }, { { "distDrive", 0 }, { "distGain", 0 } }, {},
          { { { "dryWetMix", 0 }, { "postFilterType", 1 }, { "postFilterStages", 3 }, { "postFilterFreq", 20 }, { "postFilterQ", 12 } } } },
        { "Zozedarada", {}, { { { "highPassFreq", 20 }, { "highPassStages", 4 }, { "lowPassFreq", 20 }, { "lowPassStages", 4 } } },
          { { "dryWetMix", 100 } }, {}, {}, { { { "dryWetMix", 0 }, { "highPassFreq", 20 }, { "highPassStages", 4 } } } },
        { "VoraVA", {}, { { { "lowPeakFreq", 20 }, { "lowPeakQ", 20 }, { "lowPeakGain", 12 }, { "highPeakFreq", 30 }, { "highPeakQ", 20 }, { "highPeakGain", 12 } },
                         { { "lowShelfFreq", 20 }, { "lowShelfQ", 20 }, { "lowShelfGain", -12 }, { "highShelfFreq", 20 }, { "highShelfQ", 20 }, { "highShelfGain", 12 } },
                         { { "lowShelfFreq", 60 }, { "lowShelfQ", 5 }, { "lowShelfGain", 12 }, { "highShelfFreq", 8000 }, { "highShelfQ", 20 }, { "highShelfGain", 12 } } },
          {}, { { "lowShelfGain", 0 }, { "lowPeakGain", 0 }, { "highPeakGain", 0 }, { "highShelfGain", 0 } } },
        { "ZavoroDuz", {}, { { { "filterType", 1 }, { "filterStages", 3 }, { "filterFreq", 20 }, { "filterQ", 20 } },
                            { { "filterType", 3 }, { "filterStages", 3 }, { "filterFreq", 20 }, { "filterQ", 20 } },
                            { { "filterType", 5 }, { "filterStages", 3 }, { "filterFreq", 20 }, { "filterQ", 20 }, { "filterGain", 12 } } },
          {}, { { "filterGain", 0 } }, {}, { { { "filterType", 0 } } } },
        { "Rezuvada", {}, {}, {}, { { "gain", 0 } } },
        { "Dudir Adiru", {}, { { { "bpmSync", 0 }, { "delayTimeL", 0.05f }, { "delayTimeR", 0.05f }, { "fbLeft", 99.5f }, { "fbRight", 99.5f } },
                              { { "bpmSync", 0 }, { "delayTimeL", 0.1f }, { "delayTimeR", 0.1f }, { "fbLeft", 90 }, { "fbRight", 90 }, { "chorusMode", 1 }, { "chorusFeedback", 99.5f } },
                              { { "fbLeft", 99.5f }, { "fbRight", 99.5f }, { "filterType", 6 }, { "filterGain", 12 } },
                              { { "chorusMode", 2 }, { "chorusFeedback", 99.5f } } },
          { { "dryWetMix", 100 }, { "chorusWetMix", 100 } }, {}, {},
          { { { "dryWetMix", 0 }, { "fbLeft", 99.5f }, { "fbRight", 99.5f } } } },
        { "ViravIze", {}, { { { "feedback", 99 }, { "notchWidth", 10 } },
                           { { "feedback", 99 }, { "notchWidth", 10 }, { "minN1Hz", 1000 }, { "maxN1Hz", 200 } },
                           { { "feedback", 100 } } },
          {}, { { "level", 0 } }, {},
          { { { "depth", 0 }, { "feedback", 99 }, { "notchWidth", 10 } }, { { "level", -60 }, { "feedback", 99 }, { "notchWidth", 10 } } } },
        { "RuvozEdod", {}, { { { "feedback", 99.5f } }, { { "feedback", 100 } } }, { { "dryWetMix", 100 } }, {}, {}, { { { "dryWetMix", 0 }, { "feedback", 100 } } } },
        // A new room size empties its tank.
        { "ZeVove", {}, { { { "decay", 1 }, { "roomSize", 1 } } }, { { "dryWetMix", 100 } }, {}, {}, { { { "dryWetMix", 0 }, { "decay", 1 } } }, {}, { "roomSize" } },
        // A preset name beyond the parameters.
        { "VazarEDOR", [] (juce::AudioPluginInstance& p)
            {
                // The name is handed over through the state loader, in an element that carries
                // this one attribute and no parameter values.
                juce::XmlElement state ("VazarEDOR");
                state.setAttribute ("presetName", "Slow Swirl");
                dynamic_cast<VazarEdorProcessor&> (p).loadStateXml (state);
            },
          { { { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 } },
            { { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 }, { "lfoRate", 0 }, { "depth", 0 } },
            { { "numStages", 10 }, { "feedback", -99 }, { "resonance", 10 }, { "lfoRate", 0 }, { "depth", 0 }, { "frequency", 50 } } },
          { { "mix", 100 } }, {}, {}, { { { "mix", 0 }, { "numStages", 10 }, { "feedback", 99 }, { "resonance", 10 } } } },
        { "RurUviv", {}, { { { "lowRelease", 10 }, { "midRelease", 10 }, { "preDelay", 200 } } }, { { "dryWetMix", 100 } }, { { "eqLevel1", 0 }, { "eqLevel2", 0 } }, {},
          { { { "dryWetMix", 0 }, { "lowRelease", 10 }, { "midRelease", 10 } } } },
        { "RiriRedu", {}, { { { "decay", 1 } }, { { "diffusion", 1 } } }, { { "dryWetMix", 100 } }, {}, {}, { { { "dryWetMix", 0 }, { "decay", 1 } } } },
        { "DudiRevo", {}, { { { "roomSize", 1 } } }, {}, {}, {}, { { { "wetLevel", 0 }, { "roomSize", 1 } } }, { { "freezeMode", 0 } } },
    };
    // clang-format on
    return cases;
}

// Only reads the plug-in; the values take effect once the result is given to apply. The result
// follows the order of the parameters, so the same seed and the same parameter list give the same
// settings. Calls share the ID set without a lock, so they must not overlap on different threads.
Settings randomSettings (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    // The IDs outlive the instance whose parameters named them.
    static std::set<std::string> ids;
    Settings settings;

    for (auto* parameter : plugin.getParameters())
    {
        // Parameters of other classes have neither a paramID nor a range to convert with, so they
        // are left out of the result.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // Of the four equally likely values, 0 picks the bottom of the range, 1 the top, and 2
            // and 3 a random point. On a linear range of 0 to 100 without steps, these give 0, 100
            // and, for a draw of 0.25, 25.
            const auto choice = random.nextInt (4);
            const auto position = choice == 0 ? 0.0f : choice == 1 ? 1.0f
                                                                   : random.nextFloat();
            // Settings hold bare character pointers, so the text must live elsewhere. A std::set
            // does not move its elements when it grows, and inserting an ID it already has returns
            // the stored one, so the pointers stay valid as long as nothing is erased.
            settings.emplace_back (ids.insert (ranged->paramID.toStdString()).first->c_str(), ranged->convertFrom0to1 (position));
        }
    }

    return settings;
}

std::string describe (const Settings& settings)
{
    std::string text;

    // The separator goes in front of each pair but the first, recognised by the text still being
    // empty: feedback at 99.5 and decay at 0.25 give "feedback 99.5, decay 0.25".
    for (const auto& [id, value] : settings)
        text += std::string (text.empty() ? "" : ", ") + id + " " + juce::String (value).toStdString();

    return text.empty() ? "defaults" : text;
}

juce::RangedAudioParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // The IDs are compared exactly, including case, and the first match wins.
    for (auto* parameter : plugin.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;

    // This failure is not fatal: the test is marked as failed but runs on, so callers have to
    // handle the null.
    ADD_FAILURE() << plugin.getName() << " has no parameter " << id;
    return nullptr;
}

void apply (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    // Entries are applied in list order, so a repeated ID ends at its last value, and parameters
    // not listed are not set here. An unknown ID is reported by findParameter and skipped, while
    // the rest still apply. The host call takes a position from 0 to 1, hence the conversion: 25
    // on a linear range of 0 to 100 is sent as 0.25.
    for (const auto& [id, value] : settings)
        if (auto* parameter = findParameter (plugin, id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace HarnessTable
