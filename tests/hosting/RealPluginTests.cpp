// Real plug-ins through the plug-in manager: Debian's zam plug-ins as VST3
// (JUCE's hosting) and as VST2 (through the VST2 interface shim), found in the
// known list and created from saved descriptions, with audio passed through
// them. Skipped (with the reason) on a machine without zam-plugins.
#include "HostingTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "hosting/Vst2PluginFormat.h"

#include <cmath>

namespace
{
// The tone is generated, processed and measured at this one rate; a mismatch would shift the
// measured frequency.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Looked up as the program starts, so this runs even where the tests are then skipped.
const auto zamEq2Vst3 = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst3);
const auto zamEq2Vst2 = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst2);

// Returns a reference to a format that the manager keeps owning. With no match there is nothing to
// refer to, so it throws, which the test framework reports as a failure.
juce::AudioPluginFormat& formatNamed (PluginManager& pm, const juce::String& name)
{
    for (auto* format : pm.formatManager.getFormats())
        if (format->getName() == name)
            return *format;

    throw std::runtime_error ("no format " + name.toStdString());
}

// Scans a plug-in file into the known list; returns its first type.
juce::PluginDescription scan (PluginManager& pm, const juce::File& file, const juce::String& formatName)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // The flag true means that a file already listed and unchanged is not scanned again.
    pm.knownList.scanAndAddFile (file.getFullPathName(), true, found, formatNamed (pm, formatName));

    if (found.isEmpty())
    {
        // A non-fatal failure, since this function returns a value; the caller goes on with an
        // empty description.
        ADD_FAILURE() << "no " << formatName << " plug-in found in " << file.getFullPathName();
        return {};
    }

    // Returned as a copy, because the array deletes its descriptions on return.
    return *found[0];
}

// As a patch made on another machine would hold it: same plug-in, another
// path.
juce::PluginDescription savedElsewhere (juce::PluginDescription type)
{
    // Keeps the file name and changes the folder. The argument was taken by value, so the caller's
    // description still holds the real path.
    type.fileOrIdentifier = "/home/someone/plugins/" + juce::File (type.fileOrIdentifier).getFileName();
    return type;
}
} // namespace

// Both formats are scanned first, then each is created from a description with a false path, so
// the match has to come from the known list and not from the saved location.
TEST_F (HostingTest, ZamEq2LoadsAsVst3AndAsVst2FromSavedDescriptions)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamEq2Vst2);
    auto& pm = manager();
    auto vst3 = scan (pm, zamEq2Vst3, "VST3");
    auto vst2 = scan (pm, zamEq2Vst2, "VST");
    // The known list announces changes through asynchronous messages, so the loop must run before
    // the stored list is read.
    pumpMessages();

    auto stored = readStoredList (folders);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (storedNames (*stored).size(), 2) << "both scans reached the file on disk";

    for (auto& type : {vst3, vst2})
    {
        SCOPED_TRACE (type.pluginFormatName);
        ASSERT_TRUE (type.name.startsWith ("ZamEQ2")) << type.name;

        // Starts at the opposite of the expected value, so the call has to set it.
        bool created = false;
        juce::String error;
        auto instance = pm.createMatchingPluginInstance (savedElsewhere (type), created, error);
        ASSERT_NE (instance, nullptr) << error;
        EXPECT_TRUE (created);
        EXPECT_EQ (instance->getPluginDescription().pluginFormatName, type.pluginFormatName);

        // A flat equaliser passes the tone at its pitch and level.
        auto out = TestAudio::passSineThrough (*instance, 1000.0, 0.5f, sampleRate, blockSize, 20);
        EXPECT_NEAR (TestAudio::measureFrequency (out.data(), (int) out.size(), sampleRate), 1000.0, 1.0);
        // Skips the first 10 of 20 blocks, 5120 samples, so that start-up does not count, and
        // measures the other 5120. A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
        EXPECT_NEAR (TestAudio::rms (out.data() + blockSize * 10, blockSize * 10), 0.5 / std::sqrt (2.0), 0.05);
    }
}

TEST_F (HostingTest, AFormatNeverStandsInForTheOther)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamEq2Vst2);
    auto& pm = manager();
    auto vst3 = scan (pm, zamEq2Vst3, "VST3");
    auto vst2 = scan (pm, zamEq2Vst2, "VST");
    pumpMessages();

    const struct
    {
        // "known" stays in the list and serves just for the trace text; "saved" is taken out and
        // then asked for.
        juce::PluginDescription known;
        juce::PluginDescription saved;
    } cases[] = {{vst2, vst3}, {vst3, vst2}};

    for (auto& c : cases)
    {
        SCOPED_TRACE ("only " + c.known.pluginFormatName + " installed");

        // The same plug-in remains listed in the other format, the one candidate that could
        // wrongly be used instead.
        pm.knownList.removeType (c.saved);
        pumpMessages();

        bool created = true;
        juce::String error;
        EXPECT_EQ (pm.createMatchingPluginInstance (c.saved, created, error), nullptr);
        EXPECT_FALSE (created);
        EXPECT_TRUE (error.contains (c.saved.pluginFormatName)) << error;

        // Put back because the next case needs it as the format that remains installed.
        pm.knownList.addType (c.saved);
        pumpMessages();
    }
}

// Covers two failures: a file that exists but cannot be loaded as a library, and a path with
// nothing there.
TEST_F (HostingTest, PluginsThatFailToLoadGiveAnErrorText)
{
    auto notAPlugin = folders.getRoot().getChildFile ("plugins/Broken.so");
    notAPlugin.getParentDirectory().createDirectory();
    ASSERT_TRUE (notAPlugin.replaceWithText ("this is not a shared library"));

    addKnownTypes ({makeType ("Broken", "VST", "Acme Audio", false, {}, notAPlugin.getFullPathName()),
                    makeType ("Gone", "VST3", "Acme Audio", true, {}, "/nonexistent/Gone.vst3")});

    // Made without the path argument; the paths to load from are in the known entries above.
    for (auto& saved : {makeType ("Broken", "VST", "Acme Audio", false), makeType ("Gone", "VST3", "Acme Audio", true)})
    {
        SCOPED_TRACE (saved.name);
        bool created = true;
        juce::String error;
        EXPECT_EQ (manager().createMatchingPluginInstance (saved, created, error), nullptr);
        EXPECT_FALSE (created);
        EXPECT_TRUE (error.isNotEmpty());
    }
}

TEST (Vst2PluginFormat, DefaultSearchFoldersIncludeDebiansLxvstFolders)
{
    // VST_PATH overrides the defaults, so a value set on the machine must not decide this check.
    ScopedEnvironmentVariable noVstPath ("VST_PATH", {});
    Vst2PluginFormat format;
    auto paths = format.getDefaultLocationsToSearch();
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (auto& folder : {juce::File ("/usr/lib/vst"), juce::File ("/usr/local/lib/vst"), home.getChildFile (".vst"), juce::File ("/usr/lib/lxvst"), home.getChildFile (".lxvst")})
    {
        bool found = false;
        // Looks for membership alone; the order of the folders is not tested.
        for (int i = 0; i < paths.getNumPaths(); ++i)
            found = found || paths[i] == folder;
        EXPECT_TRUE (found) << folder.getFullPathName() << " in " << paths.toString();
    }

    // A path the user set replaces the defaults, as in JUCE.
    ScopedEnvironmentVariable ownPath ("VST_PATH", "/opt/my-vst");
    // The same format object is asked again, so the variable has to be read on each call and not
    // once at construction.
    EXPECT_EQ (format.getDefaultLocationsToSearch().toString(), "/opt/my-vst");
}
