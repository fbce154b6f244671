/*
 * Runs Ardour's Lua session tool as a child process against a private home folder and turns its
 * printed lines into results and audio buffers. canStart must come first: it writes the home
 * folder, scans the VST 3 bundle and tries the engine. The export and idle functions then describe
 * a session in PLEXA_ environment variables and pass it to run, which adds the folders, enforces a
 * time limit and parses the log. The sessions counter gives each described session its own folder.
 * The free functions at the end compare exported audio.
 */
#include "ArdourSession.h"

#include "Lv2TestHost.h"
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"

#include "common/TestPatches.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace ArdourSession
{
namespace
{
// The dummy backend is hidden unless the configuration shows it.
constexpr const char* configuration = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
)";

// 32-bit float WAV without dither or normalising (Ardour's own format of
// that name), named by the export alone.
constexpr const char* exportPresetId = "6d1f3c1e-6a53-4bd2-9a3e-2f5e8b0c7a11";
constexpr const char* exportPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6d1f3c1e-6a53-4bd2-9a3e-2f5e8b0c7a11" name="Plexa Test Float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";

juce::File scriptFolder()
{
    return juce::File (PLEXA_ARDOUR_SCRIPTS);
}

// Reads the patch out of a running LV2 instance and adds a link from knob 0 to the mix level, so
// the presets start from what the plug-in itself saves. Null if the patch cannot be read or the
// link cannot be added.
std::unique_ptr<juce::XmlElement> levelLinkedPatch()
{
    Lv2Host::World world;
    Lv2Host::Instance instance (world);
    auto patch = instance.readPatch();

    if (patch == nullptr || ! addKnobLink (*patch, 0, "inst/1/mixLevel"))
        return nullptr;

    return patch;
}

// An LV2 preset bundle whose one preset gives Plexa.lv2 the patch through
// its state (the patch as the module's binary XML, in the framework's base
// 64).
void writeLv2Preset (const juce::File& bundle, const juce::XmlElement& patch)
{
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (patch, binary);
    const juce::String uri (Lv2Host::plexaUri);

    // The manifest names the preset and the plug-in it applies to, and points to level.ttl for the
    // rest.
    bundle.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                                                          "<level.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                                                          + uri + "> ;\n\trdfs:seeAlso <level.ttl> .\n");
    // The label is the same levelPresetLabel that knobSession passes as PLEXA_PRESET, so the two
    // must stay equal. The state is one string property, keyed by the plug-in's URI with
    // :StateString appended.
    bundle.getChildFile ("level.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                                                       "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                                                       + uri + "> ;\n\trdfs:label \"" + levelPresetLabel + "\" ;\n\tstate:state [\n\t\t<" + uri + ":StateString> \"" + binary.toBase64Encoding() + "\"\n\t] .\n");
}

// The parameter types fix the width of each number, and the stream writes it little-endian, so the
// fields keep their size whatever type the caller has.
void writeInt32 (juce::MemoryOutputStream& out, int32_t value) { out.writeInt (value); }
void writeInt64 (juce::MemoryOutputStream& out, int64_t value) { out.writeInt64 (value); }

// A VST 3 preset file: the header with the component's class, the
// component's state and the list of chunks.
juce::MemoryBlock vst3PresetFile (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    // The marker, version, class id and list offset make 48 bytes. With a state of 100 bytes the
    // state starts at 48 and the chunk list at 148, and the single entry reads Comp, 48, 100.
    constexpr int64_t headerSize = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    writeInt32 (out, 1);
    // Writes exactly 32 characters, so the id must be the full form from vst3ComponentClassId: 16
    // bytes with two digits each.
    out.write (classId.toRawUTF8(), 32);
    // The offset of the chunk list, known before the state is written because its size is.
    writeInt64 (out, headerSize + (int64_t) componentState.getSize());
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    writeInt32 (out, 1);
    out.write ("Comp", 4);
    writeInt64 (out, headerSize);
    writeInt64 (out, (int64_t) componentState.getSize());
    return out.getMemoryBlock();
}

// The class id of the module's audio component, as preset files write it.
juce::String vst3ComponentClassId()
{
    // Loads the module for the length of this call. The first class in the audio effect category
    // is taken; without a factory or such a class the result is empty.
    RawVst3::Module module;

    for (Steinberg::int32 i = 0; module.factory != nullptr && i < module.factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info{};

        if (module.factory->getClassInfo (i, &info) == Steinberg::kResultOk && juce::String (info.category) == kVstAudioEffectClass)
        {
            juce::String text;

            // The cast to uint8_t stops a byte above 0x7f from being sign-extended into eight
            // digits. The padding keeps a small byte at two digits: 0x05 becomes 05 and 0xab
            // becomes AB.
            for (auto byte : info.cid)
                text << juce::String::toHexString ((int) (uint8_t) byte).paddedLeft ('0', 2).toUpperCase();

            return text;
        }
    }

    return {};
}
} // namespace

Ardour::Ardour()
{
    // Relative PATH entries are passed over, as juce::File needs an absolute path. If no directory
    // has the tool, lua stays an empty File, which canStart tests.
    for (const auto& path : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", ""))
        if (juce::File::isAbsolutePath (path) && juce::File (path).getChildFile ("ardour7-lua").existsAsFile())
            lua = juce::File (path).getChildFile ("ardour7-lua");
}

// Tells whether sessions can be run here, and leaves the explanation in reason when they cannot.
// It also prepares the folders that the other methods use, so it has to succeed before them.
bool Ardour::canStart()
{
    if (lua == juce::File())
    {
        reason = "Ardour 7 is not installed (no ardour7-lua on the PATH): the sessions in Ardour are not run";
        return false;
    }

    // Comes before the scan, because the bundle path given to the scanner is a link made here.
    writeHome();

    // Ardour's session tool knows VST 3 plug-ins only from its scanner's
    // cache, which the program fills: the built bundle is scanned first.
    juce::StringPairArray scanner;
    // Lets the scanner find Ardour's own libraries; the variable is set for this one child
    // process.
    scanner.set ("LD_LIBRARY_PATH", "/usr/lib/ardour7");
    const juce::File scan ("/usr/lib/ardour7/ardour-vst3-scanner");

    // The scan's result is not looked at, and a machine without the scanner goes on too: the trial
    // start below decides the answer.
    if (scan.existsAsFile())
        run (scan.getFullPathName() + " -f " + (folder / "vst3/Plexa.vst3").getFullPathName(), scanner, 120);

    const auto result = run ("Start.lua", {}, 120);

    // Both are required: a clean exit alone does not show that the script reached the point where
    // it prints STARTED.
    if (result.exitCode == 0 && result.log.find ("STARTED") != std::string::npos)
        return true;

    reason = "Ardour's engine does not start on its dummy backend here: " + result.log;
    return false;
}

// Builds the home folder that run passes to Ardour as HOME: configuration, export preset, script,
// plug-in links and the presets for both formats.
void Ardour::writeHome()
{
    const auto home = folder / "home";
    folder.write ("home/.config/ardour7/config", configuration);
    folder.write ("home/.config/ardour7/export/plexa-test-float.preset", exportPreset);
    folder.write ("home/.config/ardour7/scripts/plexa_test_held_note.lua", scriptFolder().getChildFile ("HeldNote.lua").loadFileAsString());

    // The built bundles, alone in the folders Ardour is told to look in.
    const auto lv2 = folder / "lv2";
    const auto vst3 = folder / "vst3";
    lv2.createDirectory();
    vst3.createDirectory();
    // Linked rather than copied, so Ardour loads the built bundle itself; true replaces a link
    // left there before.
    Lv2Host::plexaBundle().createSymbolicLink (lv2.getChildFile ("Plexa.lv2"), true);
    PlexaVst3::bundle().createSymbolicLink (vst3.getChildFile ("Plexa.vst3"), true);

    const auto patch = levelLinkedPatch();

    // Without a patch the configuration and plug-in links remain, but neither format gets its
    // preset.
    if (patch == nullptr)
        return;

    // A bundle beside Plexa.lv2, inside the folder given as LV2_PATH, so that the preset is found
    // with the plug-in.
    const auto presets = lv2.getChildFile ("PlexaTestPresets.lv2");
    presets.createDirectory();
    writeLv2Preset (presets, *patch);

    // The folder for a user's VST 3 presets on Linux, under the private home, by vendor and
    // plug-in name. The file name carries the same label as the LV2 preset.
    const auto vst3Presets = home.getChildFile (".vst3/presets/Corvantis/Plexa");
    vst3Presets.createDirectory();
    const auto file = vst3PresetFile (vst3ComponentClassId(), PlexaVst3::componentStateOf (*patch));
    vst3Presets.getChildFile (juce::String (levelPresetLabel) + ".vstpreset").replaceWithData (file.getData(), file.getSize());
}

// Runs either a script from the script folder, if the name ends in .lua, or a whole command line.
// A process that cannot be started gives a Result with the reason in its log and no exports.
Result Ardour::run (const juce::String& script, const juce::StringPairArray& variables, int timeoutSeconds, const juce::StringArray& wrapper)
{
    const auto home = folder / "home";
    // Starting through env sets the variables for the child alone and leaves the test process's
    // environment as it is. The caller's variables follow these, so one of the same name takes
    // precedence.
    juce::StringArray command{"env", "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(), "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(), "LV2_PATH=" + (folder / "lv2").getFullPathName(), "VST3_PATH=" + (folder / "vst3").getFullPathName()};

    for (const auto& key : variables.getAllKeys())
        command.add (key + "=" + variables[key]);

    // Placed after the variables and before the program, so the wrapper starts the program and
    // both get the same environment.
    command.addArray (wrapper);

    if (script.endsWith (".lua"))
    {
        command.add (lua.getFullPathName());
        command.add (scriptFolder().getChildFile (script).getFullPathName());
    }
    else
        command.addTokens (script, " ", "");

    Result result;
    juce::ChildProcess process;

    if (! process.start (command))
    {
        result.log = "ardour7-lua could not be started";
        return result;
    }

    // Read as it comes, so that a full pipe never holds Ardour up.
    juce::MemoryOutputStream output;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutSeconds * 1000;
    char buffer[4096];

    for (;;)
    {
        // The exit test is reached only when a read brings nothing, so output waiting in the pipe
        // of a finished process is collected before the loop ends.
        const auto n = process.readProcessOutput (buffer, sizeof (buffer));

        if (n > 0)
            output.write (buffer, (size_t) n);
        else if (! process.isRunning())
            break;
        else if (juce::Time::getMillisecondCounter() > deadline)
        {
            // runKnobSession looks for the words "killed after" in the log to tell a hung run from
            // one that died, so the message below must keep them.
            process.kill();
            output << "\n(ardour7-lua killed after " << timeoutSeconds << " s)";
            break;
        }
        else
            juce::Thread::sleep (20);
    }

    result.exitCode = (int) process.getExitCode();
    output << "\n(ardour7-lua ended with " << result.exitCode << ")";
    result.log = output.toString().toStdString();

    // Results travel as marked lines in the output. A later KNOB or PRESET_US line replaces an
    // earlier one, while each readable EXPORTED file adds a buffer.
    for (const auto& line : juce::StringArray::fromLines (output.toString()))
    {
        if (line.startsWith ("KNOB: "))
            result.knobKind = line.fromFirstOccurrenceOf (": ", false, false).toStdString();
        else if (line.startsWith ("PRESET_US: "))
            result.presetMicroseconds = line.fromFirstOccurrenceOf (": ", false, false).getLargeIntValue();
        else if (line.startsWith ("EXPORTED: "))
        {
            const juce::File file (line.fromFirstOccurrenceOf (": ", false, false).trim());
            juce::WavAudioFormat wav;

            // release() gives the stream to the reader, which deletes it; true has it deleted as
            // well if the file cannot be opened as WAV. Such a file adds no export, and
            // runKnobSession then sees too few.
            if (std::unique_ptr<juce::AudioFormatReader> reader{wav.createReaderFor (file.createInputStream().release(), true)})
            {
                juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
                result.exports.push_back (std::move (audio));
            }
        }
    }

    return result;
}

namespace
{
// Writes the first count points as sample:value pairs: 0 with 0.25 and 4800 with 0.5 become
// 0:0.25,4800:0.5. A count of 0 gives an empty string, and count must not exceed the number of
// points.
juce::String pointList (const std::vector<Point>& points, size_t count)
{
    juce::StringArray steps;

    for (size_t i = 0; i < count; ++i)
        steps.add (juce::String (points[i].sample) + ":" + juce::String (points[i].value));

    return steps.joinIntoString (",");
}
} // namespace

Result Ardour::exportKnobSteps (Format format, int period, const std::vector<Point>& points, int64_t length)
{
    Result all;

    // Starts with no points and adds one per session, so neighbouring exports differ by one step.
    // Three points give four exports; fewer mean that a session failed and ended the series.
    for (size_t k = 0; k <= points.size(); ++k)
        if (! runKnobSession (knobSession (format, period, pointList (points, k), length), all))
            break;

    return all;
}

Result Ardour::exportKnobStepsBesideReference (Format format, int period, const std::vector<Point>& points, int64_t length)
{
    Result all;

    // Starts at 1, because the reference holds one point fewer. Three points give three sessions:
    // 1 against 0, 2 against 1 and 3 against 2.
    for (size_t k = 1; k <= points.size(); ++k)
    {
        auto variables = knobSession (format, period, pointList (points, k), length);
        variables.set ("PLEXA_REFERENCE_POINTS", pointList (points, k - 1));

        if (! runKnobSession (variables, all))
            break;
    }

    return all;
}

// Runs one session and appends its single export to all; false tells the caller to stop the
// series. The variables are taken by value because a repeated run changes the session folder.
bool Ardour::runKnobSession (juce::StringPairArray variables, Result& all)
{
    // Ardour 7.3's session tool corrupts its own heap now and then, with any
    // plug-in or none (see the README): a run that died before its export
    // was written is made again (not one that hung).
    auto result = run ("KnobSession.lua", variables, 120);

    // At most four runs in all. A run that printed FAILED has reported its own error and one that
    // was killed has hung, so neither is repeated.
    for (int attempt = 1; attempt < 4 && result.exports.empty() && result.log.find ("FAILED: ") == std::string::npos && result.log.find ("killed after") == std::string::npos; ++attempt)
    {
        all.log += result.log + "\n(made again)\n";
        // A new folder, so the repeated run does not meet what the dead one left behind.
        variables.set ("PLEXA_SESSION", (folder / ("session" + juce::String (++sessions))).getFullPathName());
        result = run ("KnobSession.lua", variables, 120);
    }

    // The log grows over all sessions and attempts, while the exit code, knob kind and preset time
    // are those of the latest run.
    all.log += result.log + "\n";
    all.exitCode = result.exitCode;
    all.knobKind = result.knobKind;
    all.presetMicroseconds = result.presetMicroseconds;

    // Exactly one export is needed, as the callers match exports to points by position; none or
    // several end the series.
    if (result.exports.size() != 1)
    {
        all.log += "(no export read)\n";
        return false;
    }

    all.exports.push_back (std::move (result.exports.front()));
    return true;
}

// Runs a single session under the given tool, with one point of value 1 at sample 0. It calls run
// directly, so a run that dies is not repeated.
Result Ardour::exportThrough (Format format, int period, int64_t length, const juce::StringArray& tool, int timeoutSeconds)
{
    return run ("KnobSession.lua", knobSession (format, period, "0:1", length), timeoutSeconds, tool);
}

// Builds the variables for KnobSession.lua. Calling it uses up a session number, so two calls with
// equal arguments still get different folders.
juce::StringPairArray Ardour::knobSession (Format format, int period, const juce::String& points, int64_t length)
{
    juce::StringPairArray variables;
    variables.set ("PLEXA_FORMAT", format == Format::lv2 ? "LV2" : "VST3");
    variables.set ("PLEXA_PERIOD", juce::String (period));
    variables.set ("PLEXA_SESSION", (folder / ("session" + juce::String (++sessions))).getFullPathName());
    variables.set ("PLEXA_PRESET", levelPresetLabel);
    variables.set ("PLEXA_KNOB", "Macro1");
    variables.set ("PLEXA_KNOB_PROPERTY", "macro1");
    variables.set ("PLEXA_POINTS", points);
    variables.set ("PLEXA_LENGTH", juce::String (length));
    return variables;
}

// Lets a session sit idle and works out processor use and wake-ups from the figures it prints. A
// format other than lv2 or vst3 is passed as none.
Ardour::IdleCost Ardour::idleCost (Format format, int instances, int period, double settle, double seconds, int cpu)
{
    juce::StringPairArray variables;
    variables.set ("PLEXA_FORMAT", format == Format::lv2 ? "LV2" : (format == Format::vst3 ? "VST3" : "none"));
    variables.set ("PLEXA_INSTANCES", juce::String (instances));
    variables.set ("PLEXA_PERIOD", juce::String (period));
    variables.set ("PLEXA_SESSION", (folder / ("session" + juce::String (++sessions))).getFullPathName());
    variables.set ("PLEXA_SETTLE", juce::String (settle));
    variables.set ("PLEXA_SECONDS", juce::String (seconds));
    // The limit is the measuring time plus 120 s for the rest: settling for 5 s and measuring for
    // 30 s allows 155 s. A cpu of 0 or more pins the run to that core through taskset; a negative
    // one leaves it unpinned.
    const auto result = run ("IdleSession.lua", variables, (int) (settle + seconds) + 120, cpu >= 0 ? juce::StringArray{"taskset", "-c", juce::String (cpu)} : juce::StringArray{});

    IdleCost cost;
    cost.log = result.log;
    // Negative means not printed, so a real figure of 0 ns still counts.
    double cpuNs = -1.0, wallUs = -1.0;
    std::map<std::string, double> wakes;

    for (const auto& line : juce::StringArray::fromLines (juce::String (result.log)))
    {
        if (line.startsWith ("CPU_NS: "))
            cpuNs = line.fromFirstOccurrenceOf (": ", false, false).getDoubleValue();
        else if (line.startsWith ("WALL_US: "))
            wallUs = line.fromFirstOccurrenceOf (": ", false, false).getDoubleValue();
        else if (line.startsWith ("WAKES: "))
        {
            // The count comes first and the rest of the line is the name, which may contain
            // spaces: "WAKES: 250 audio" stores 250 under audio.
            const auto figure = line.fromFirstOccurrenceOf (": ", false, false);
            wakes[figure.fromFirstOccurrenceOf (" ", false, false).toStdString()] = figure.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        }
    }

    // Needs both figures and a wall time above 0, which also rules out a division by zero.
    // Otherwise the cost keeps its initial values and the log shows what happened.
    if (cpuNs >= 0.0 && wallUs > 0.0)
    {
        // Nanoseconds become microseconds before dividing: 200,000,000 ns over 10,000,000 us is 2
        // percent of one core. In the same 10 s, 250 wakes are 25 per second.
        cost.corePercent = 100.0 * (cpuNs * 1.0e-3) / wallUs;

        for (const auto& [name, count] : wakes)
            cost.wakesPerSecond[name] = count / (wallUs * 1.0e-6);
    }

    return cost;
}

// Returns the earliest sample at which any shared channel differs, or -1 if there is none and the
// lengths match. Samples are compared exactly, without tolerance.
int64_t firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const auto length = std::min (a.getNumSamples(), b.getNumSamples());
    // Buffers of unequal length differ at the end of the shorter one at the latest: 100 and 120
    // samples give 100, unless an earlier sample differs.
    auto first = a.getNumSamples() == b.getNumSamples() ? (int64_t) -1 : (int64_t) length;

    // Later channels are searched only before the difference found so far: 50 in the first channel
    // and 30 in the second give 30.
    for (int channel = 0; channel < std::min (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int i = 0; i < length && (first < 0 || i < first); ++i)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                first = i;

    return first;
}

// Compares the first two channels exactly and returns the first sample where they part. The result
// is -1 if they are equal, and also if there are fewer than two channels, so a caller must check
// the channel count itself.
int64_t firstDifferenceBetweenChannels (const juce::AudioBuffer<float>& audio)
{
    if (audio.getNumChannels() < 2)
        return -1;

    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (audio.getSample (0, i) != audio.getSample (1, i))
            return i;

    return -1;
}
} // namespace ArdourSession
