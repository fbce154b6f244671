// The built Plexa.lv2 as LV2 hosts use it: described by lilv (lv2info),
// played by jalv (under the suite's own X display, with its editor, on a JACK
// server of the test's own) from a state the host saved, and hosted through
// the framework's LV2 hosting, as Plexa itself hosts LV2 plug-ins. Each
// tool's test skips with the package to install where the tool is missing.
// (lilv's lv2apply and lv2bench run no instrument made with the framework:
// lv2apply takes only audio and control ports, and lv2bench offers none of
// the options the framework's plug-ins require.)
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestJackServer.h"
#include "common/TestMessageLoop.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/processor/PlexaProcessor.h"
#include "hosting/Lv2PluginFormat.h"
#include "hosting/PluginManager.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* plexaUri = "https://www.corvantis.com/plugins/Plexa";
constexpr const char* gainUri = "urn:plexa:test:gain";
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::File bundle() { return juce::File (PLEXA_LV2_BUNDLE); }
juce::File testLv2Folder() { return juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2"); }

juce::String toolMissing (const char* tool, const char* package)
{
    return juce::File ("/usr/bin").getChildFile (tool).existsAsFile() ? juce::String() : juce::String (tool) + " is missing (Debian package " + package + ")";
}

#define PLEXA_SKIP_WITHOUT_TOOL(tool, package)                                                    \
    if (const auto plexaMissingTool = toolMissing (tool, package); plexaMissingTool.isNotEmpty()) \
    GTEST_SKIP() << plexaMissingTool

// Runs a program to its end (up to the deadline) and returns what it
// printed; exitCode gets its exit code.
juce::String runTool (const juce::StringArray& arguments, int& exitCode, int timeoutMs = 60000)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        exitCode = -1;
        return {};
    }

    const auto output = process.readAllProcessOutput();
    exitCode = process.waitForProcessToFinish (timeoutMs) ? (int) process.getExitCode() : -2;
    return output;
}

// Copies a bundle the way a user or a package does (permissions kept).
bool copyBundle (const juce::File& from, const juce::File& toFolder)
{
    int exitCode = 0;
    return toFolder.createDirectory()
           && (runTool ({"cp", "-a", from.getFullPathName(), toFolder.getFullPathName()}, exitCode), exitCode == 0);
}

//==============================================================================
// Plexa.lv2 through the framework's LV2 hosting.
struct HostedPlexa
{
    explicit HostedPlexa (const juce::File& folderOfBundles)
    {
        format.searchPathsForPlugins (juce::FileSearchPath (folderOfBundles.getFullPathName()), false);
        format.findAllTypesForFile (types, plexaUri);
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        if (types.isEmpty())
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    Lv2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

juce::AudioBuffer<float> playA4 (juce::AudioPluginInstance& instance, int numBlocks)
{
    instance.setRateAndBufferSizeDetails (rate, block);
    instance.prepareToPlay (rate, block);
    juce::AudioBuffer<float> out (2, numBlocks * block);

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), block);
        buffer.clear();
        juce::MidiBuffer midi;

        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);

        instance.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom (channel, b * block, buffer, channel, 0, block);
    }

    instance.releaseResources();
    return out;
}

// The host's LV2 state (Turtle) holds the engine's own state as base-64 text
// in the plug-in's "StateString" property; these reach and replace it.
juce::String stateStringIn (const juce::String& turtle)
{
    const auto afterProperty = turtle.fromFirstOccurrenceOf ("StateString>", false, false);
    return afterProperty.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

juce::String withStateString (const juce::String& turtle, const juce::String& base64)
{
    const auto old = stateStringIn (turtle);
    return turtle.replace ("\"" + old + "\"", "\"" + base64 + "\"");
}

juce::String turtleOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state.toString();
}

// A patch made by an engine of this process: the default patch with the
// test gain LV2 plug-in as the first layer's audio insert, at half gain and
// reporting reportedLatency samples.
juce::MemoryBlock patchWithGainInsert (float reportedLatency)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& manager = processor.getLayerPlugins().getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : manager.formatManager.getFormats())
        if (format->getName() == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (testLv2Folder().getFullPathName()), false);
            manager.knownList.scanAndAddFile (gainUri, true, found, *format);
        }

    pumpMessages();

    if (found.isEmpty())
    {
        ADD_FAILURE() << "the test gain did not scan";
        return {};
    }

    auto fromKnownList = false;
    auto gain = processor.getLayerPlugins().loadPlugin (*found[0], 2, 2, &fromKnownList);
    EXPECT_TRUE (fromKnownList);
    auto* inserted = gain.get();
    processor.getLayers().getInstrumentLayers()[0]->addAudioInsert (std::move (gain), found[0], true);

    // Moved once prepared; the framework's LV2 hosting hands the values to
    // the plug-in, and so to its state, with the next block.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    for (auto* parameter : inserted->getParameters())
    {
        if (parameter->getName (100) == "Gain")
            parameter->setValueNotifyingHost (0.125f); // 0.5 of 0 to 4
        else if (parameter->getName (100) == "Reported Latency")
            parameter->setValueNotifyingHost (reportedLatency / 100000.0f);
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.releaseResources();

    juce::MemoryBlock patch;
    processor.getStateInformation (patch);
    return patch;
}

// Saves a state (the host's Turtle) as a state folder that jalv loads: its
// "state.ttl" describes the state as the file itself ("<>"), as LV2 hosts
// write one.
bool saveStateFolder (const juce::String& turtle, const juce::File& folder)
{
    // The host's text uses the usual prefixes without declaring them all.
    const juce::String prefixes ("@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n");
    const auto subject = "<" + juce::String (plexaUri) + "/savedState>";
    return turtle.contains (subject) && folder.createDirectory()
           && folder.getChildFile ("state.ttl").replaceWithText (prefixes + turtle.replace (subject, "<>"));
}

// A program started in the background, its output in a file, ended with a
// signal as a user's session ends it.
struct Background
{
    Background (const std::vector<std::string>& arguments, const juce::File& outputFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
    }

    // Ended as a session ends it, so a JACK client leaves its server as
    // clients do; killed only when it does not go.
    ~Background()
    {
        if (pid > 0 && terminate (10000) == -1)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    // The exit status after a SIGTERM, or -1 when it did not end in time.
    int terminate (int timeoutMs)
    {
        if (pid <= 0)
            return -1;

        kill (pid, SIGTERM);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            int status = 0;

            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = 0;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }

            juce::Thread::sleep (20);
        }

        return -1;
    }

    bool isRunning()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) != 0)
            pid = 0;

        return pid > 0;
    }

    pid_t pid = 0;
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}

// A mapped top-level window of the display whose name is the text, with at
// least one mapped window inside it (the embedded editor).
bool hasWindowWithEmbeddedChild (const char* name)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    std::function<bool (Window, bool)> search = [&] (Window window, bool insideNamed) -> bool
    {
        XWindowAttributes attributes;

        if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable)
            return false;

        if (insideNamed)
            return true;

        char* windowName = nullptr;
        const auto named = XFetchName (display, window, &windowName) && windowName != nullptr && juce::String (windowName) == name;

        if (windowName != nullptr)
            XFree (windowName);

        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        auto found = false;

        if (XQueryTree (display, window, &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
                found = search (children[i], named);

            XFree (children);
        }

        return found;
    };

    const auto found = search (DefaultRootWindow (display), false);
    XCloseDisplay (display);
    return found;
}
} // namespace

TEST (Lv2Bundle, LilvDescribesAStereoPluginWithEventPortsInAndOutStateAndAnX11Editor)
{
    PLEXA_SKIP_WITHOUT_TOOL ("lv2info", "lilv-utils");
    ScopedEnvironmentVariable path ("LV2_PATH", bundle().getParentDirectory().getFullPathName());

    int exitCode = 0;
    const auto info = runTool ({"lv2info", plexaUri}, exitCode);
    ASSERT_EQ (exitCode, 0) << info;

    EXPECT_TRUE (info.contains ("Name:              Plexa")) << info;
    EXPECT_TRUE (info.contains ("http://lv2plug.in/ns/ext/state#interface")) << info;
    EXPECT_TRUE (info.contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << info;

    // Each port's block: audio and event (atom) ports by direction. Which
    // events they take (MIDI) lv2info does not print; the hosting test
    // below asks.
    std::map<juce::String, int> ports;
    auto rest = info;

    while (rest.contains ("\n\tPort "))
    {
        rest = rest.fromFirstOccurrenceOf ("\n\tPort ", false, false);
        const auto portBlock = rest.upToFirstOccurrenceOf ("\n\tPort ", false, false);
        const auto direction = portBlock.contains ("lv2core#InputPort") ? "in" : "out";

        if (portBlock.contains ("lv2core#AudioPort"))
            ++ports[juce::String ("audio ") + direction];
        else if (portBlock.contains ("atom#AtomPort"))
            ++ports[juce::String ("events ") + direction];
    }

    EXPECT_EQ (ports["audio in"], 0);
    EXPECT_EQ (ports["audio out"], 2);
    EXPECT_EQ (ports["events in"], 1);
    EXPECT_EQ (ports["events out"], 1);
}

TEST (Lv2Bundle, ACopyElsewherePlaysKeepsItsStateAndPlaysAPatchWithAHostedLv2Plugin)
{
    TemporaryFolder elsewhere ("plexa-lv2-copy");
    ASSERT_TRUE (copyBundle (bundle(), elsewhere / "lv2"));
    const auto copy = elsewhere / "lv2/Plexa.lv2";

    for (auto* file : {"manifest.ttl", "dsp.ttl", "ui.ttl", "libPlexa.so", "Resources/HelperApps/Veltrop", "Resources/VST/plugins.xml", "Resources/Presets/Plugin Subsets/Plexa Standard/Instruments.xml", "Resources/Plexa Factory Content.vesk"})
        EXPECT_TRUE (copy.getChildFile (file).existsAsFile()) << file;

    // Nothing points the instances anywhere but the test gain's folder.
    ScopedEnvironmentVariable noProgramFolder ("PLEXA_PROGRAM_DIR", {});
    ScopedEnvironmentVariable path ("LV2_PATH", testLv2Folder().getFullPathName());
    const auto patch = patchWithGainInsert (0.0f);

    HostedPlexa host (elsewhere / "lv2");
    ASSERT_EQ (host.types.size(), 1);
    EXPECT_TRUE (host.types[0]->isInstrument);
    EXPECT_EQ (host.types[0]->numInputChannels, 0);
    EXPECT_EQ (host.types[0]->numOutputChannels, 2);

    auto first = host.create();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->acceptsMidi());
    EXPECT_TRUE (first->producesMidi());
    EXPECT_TRUE (first->hasEditor());

    // The default patch's Sine Wave Synth plays A4.
    const auto dry = playA4 (*first, 32);
    EXPECT_NEAR (TestAudio::measureFrequency (dry.getReadPointer (0, 4 * block), 16 * block, rate), 440.0, 1.0);

    // A patch with an LV2 plug-in inside: the same note at exactly half.
    const auto turtle = withStateString (turtleOf (*first), patch.toBase64Encoding());
    first->setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
    const auto halved = playA4 (*first, 32);

    for (int i = 0; i < dry.getNumSamples(); ++i)
        ASSERT_EQ (halved.getSample (0, i), dry.getSample (0, i) * 0.5f) << "sample " << i;

    // The host's state, given to a second instance, reads back the same and
    // plays the same.
    const auto saved = turtleOf (*first);
    auto second = host.create();
    second->setStateInformation (saved.toRawUTF8(), (int) saved.getNumBytesAsUTF8());
    EXPECT_EQ (stateStringIn (turtleOf (*second)), stateStringIn (saved));

    const auto again = playA4 (*second, 32);

    for (int i = 0; i < dry.getNumSamples(); ++i)
        ASSERT_EQ (again.getSample (0, i), halved.getSample (0, i)) << "sample " << i;
}

TEST (Lv2Bundle, JalvShowsItsEditorAndRestoresAStateTheHostSaved)
{
    PLEXA_SKIP_WITHOUT_TOOL ("jalv.gtk3", "jalv");
    PLEXA_SKIP_WITHOUT_TOOL ("jackd", "jackd2");
    PLEXA_SKIP_WITHOUT_TOOL ("jack_lsp", "jackd2");
    TemporaryFolder folder ("plexa-jalv");
    ScopedEnvironmentVariable path ("LV2_PATH", bundle().getParentDirectory().getFullPathName() + ":" + testLv2Folder().getFullPathName());

    // A state as a host saves one: the patch with the test gain inside.
    const auto patch = patchWithGainInsert (0.0f);
    {
        HostedPlexa host (bundle().getParentDirectory());
        auto instance = host.create();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (saveStateFolder (withStateString (turtleOf (*instance), patch.toBase64Encoding()), folder / "state"));
    }

    TestJackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();

    // An X server resets once its last client has gone, and refuses whoever
    // connects meanwhile ("Cannot open display"): this test's own look-ups
    // come and go, and jalv may be the only other client. A connection held
    // for the whole test keeps the server from resetting under jalv.
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> heldDisplay (XOpenDisplay (nullptr), &XCloseDisplay);
    ASSERT_NE (heldDisplay, nullptr);

    const auto printed = folder / "jalv.log";
    std::unique_ptr<Background> started;

    // jalv's toolkit has also failed to open a display that is there under
    // X servers started without the held connection: it says so and exits
    // at once, before it loads anything, and is started again. Any other end
    // fails below.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        started = std::make_unique<Background> (std::vector<std::string>{"jalv.gtk3", "--print-controls", "--load", (folder / "state").getFullPathName().toStdString(), plexaUri},
                                                printed);

        if (waitFor ([&]
                     { return hasWindowWithEmbeddedChild ("Plexa") || ! started->isRunning(); },
                     60000)
            && ! started->isRunning() && printed.loadFileAsString().contains ("Cannot open display"))
            continue;

        break;
    }

    auto& jalv = *started;
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", "(none)");
    EXPECT_TRUE (hasWindowWithEmbeddedChild ("Plexa")) << "no Plexa window with its editor on " << display;
    EXPECT_TRUE (jalv.isRunning()) << printed.loadFileAsString();
    EXPECT_TRUE (printed.loadFileAsString().contains ("UI:           " + juce::String (plexaUri) + ":UI")) << printed.loadFileAsString();
    EXPECT_FALSE (printed.loadFileAsString().contains ("Failed to load state")) << printed.loadFileAsString();
    EXPECT_EQ (jalv.terminate (30000), 0) << printed.loadFileAsString();
}
