// The LV2 format: bundles listed by the program's own reader as the LV2
// libraries list them, within limits; the framework's world told of the
// bundles of the plug-ins made and nothing else, so no bundle code and no
// hostile manifest beside them is ever reached; a bundle seen as changed
// whichever way a package manager changes it; the presets of a plug-in in a
// bundle of their own among its programs; and the states Debian's plug-ins
// give handed back by the state check.
#include "HostingTestSupport.h"
#include "Lv2TestBundles.h"

#include "common/TestPlugins.h"
#include "hosting/Lv2PluginFormat.h"
#include "hosting/PluginStateCheck.h"

#include <lilv/lilv.h>

#include <utime.h>

namespace
{
const juce::String gainUri = "urn:plexa:test:gain";
const juce::File debianLv2Folder ("/usr/lib/lv2");

juce::File testGainBundle()
{
    return juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2/PlexaTestGain.lv2");
}

// The gain's bundle in the one folder of LV2_PATH beside every hostile
// bundle, and the mark that running a dynamic manifest would leave.
struct GainAmongHostileBundles
{
    bool write() const
    {
        if (! testGainBundle().copyDirectoryTo (plugins.getChildFile ("z Gain.lv2")))
            return false;

        int number = 0;

        for (const auto& hostile : Lv2TestBundles::hostileBundles())
            if (! hostile.write (plugins.getChildFile ("hostile " + juce::String (++number) + ".lv2")))
                return false;

        return true;
    }

    TemporaryFolder folder;
    const juce::File mark = Lv2TestBundles::dynamicManifestMark (folder.getFile());
    const ScopedEnvironmentVariable marking{Lv2TestBundles::markVariable, mark.getFullPathName()};
    const juce::File plugins = folder.getFile().getChildFile ("LV2");
    const ScopedEnvironmentVariable path{"LV2_PATH", plugins.getFullPathName()};
};

std::unique_ptr<juce::AudioPluginInstance> make (Lv2PluginFormat& format, const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);

    if (found.isEmpty())
    {
        ADD_FAILURE() << uri << " is not found";
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << uri << ": " << error;
    return instance;
}

// The URIs of the plug-ins a bundle declares as the LV2 libraries the
// framework carries read them (a world of its own, no dynamic manifest).
juce::StringArray pluginsAsTheLibrariesListThem (const juce::File& bundle)
{
    juce::StringArray uris;
    auto* world = lilv_world_new();
    auto* node = lilv_new_file_uri (world, nullptr, juce::File::addTrailingSeparator (bundle.getFullPathName()).toRawUTF8());
    lilv_world_load_bundle (world, node);
    const auto* plugins = lilv_world_get_all_plugins (world);

    LILV_FOREACH (plugins, i, plugins)
    uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)))));

    lilv_node_free (node);
    lilv_world_free (world);
    uris.sort (false);
    return uris;
}

void setTime (const juce::File& file, juce::Time time)
{
    // The file itself, not what a link names; folders too.
    const auto seconds = (time_t) (time.toMilliseconds() / 1000);
    const struct utimbuf times
    {
        seconds, seconds
    };
    ASSERT_EQ (::utime (file.getFullPathName().toRawUTF8(), &times), 0) << file.getFullPathName();
}
} // namespace

TEST (Lv2PluginFormat, EveryInstalledBundleIsListedAsTheLv2LibrariesListIt)
{
    if (! debianLv2Folder.isDirectory())
        GTEST_SKIP() << "no LV2 plug-ins are installed in " << debianLv2Folder.getFullPathName();

    Lv2PluginFormat format;
    const auto bundles = Lv2PluginFormat::findBundles (juce::FileSearchPath (debianLv2Folder.getFullPathName()));
    ASSERT_FALSE (bundles.isEmpty());

    for (const auto& bundle : bundles)
    {
        SCOPED_TRACE (bundle.getFullPathName());
        juce::String refusal;
        EXPECT_EQ (format.listBundle (bundle, refusal), pluginsAsTheLibrariesListThem (bundle));
        EXPECT_EQ (refusal, juce::String());
    }
}

TEST (Lv2PluginFormat, MakingAPluginReachesNoOtherBundleBesideIt)
{
    // The gain's bundle in a folder with every hostile bundle: were the
    // framework's world to read the folder, or run a dynamic manifest, the
    // making would crash, hang or leave the mark.
    GainAmongHostileBundles bundles;
    ASSERT_TRUE (bundles.write());
    const auto& mark = bundles.mark;
    const auto& plugins = bundles.plugins;

    for (int round = 0; round < 2; ++round)
    {
        Lv2PluginFormat format;
        EXPECT_EQ (format.searchPathsForPlugins (juce::FileSearchPath (plugins.getFullPathName()), false), juce::StringArray (gainUri));
        auto gain = make (format, gainUri);
        ASSERT_NE (gain, nullptr);
        EXPECT_EQ (gain->getName(), "PlexaTestGain");
        EXPECT_FALSE (mark.exists());
    }
}

TEST (Lv2PluginFormat, TheProgramsOwnWorldNeverRunsTheDynamicManifestOfABundleItReads)
{
    // The gain's own bundle, which the framework's world reads to make it,
    // declares a dynamic manifest: a world with dynamic manifests on runs
    // its library as it reads the bundle, which leaves the mark.
    TemporaryFolder folder;
    const auto mark = Lv2TestBundles::dynamicManifestMark (folder.getFile());
    const ScopedEnvironmentVariable marking (Lv2TestBundles::markVariable, mark.getFullPathName());
    const auto plugins = folder.getFile().getChildFile ("LV2");
    const auto bundle = plugins.getChildFile ("Gain.lv2");
    ASSERT_TRUE (testGainBundle().copyDirectoryTo (bundle));
    ASSERT_TRUE (Lv2TestBundles::addMarkingDynamicManifest (bundle));
    const ScopedEnvironmentVariable path ("LV2_PATH", plugins.getFullPathName());

    Lv2PluginFormat format;
    EXPECT_EQ (format.searchPathsForPlugins (juce::FileSearchPath (plugins.getFullPathName()), false), juce::StringArray (gainUri));
    auto gain = make (format, gainUri);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "PlexaTestGain");
    EXPECT_FALSE (mark.exists());
}

TEST (Lv2PluginFormat, TheProgramReadsTheManifestsOfTheBundlesOfThePluginItMakesAlone)
{
    // The scanner lists every bundle and records what it found; the
    // program, making the gain, reads the gain's bundle and the one that
    // names it (its presets), and no manifest of the others, hostile or not.
    TemporaryFolder folder;
    const auto plugins = folder.getFile().getChildFile ("LV2");
    const auto gainBundle = plugins.getChildFile ("z Gain.lv2");
    ASSERT_TRUE (testGainBundle().copyDirectoryTo (gainBundle));
    const auto presets = plugins.getChildFile ("Gain presets.lv2");
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (presets.getChildFile ("manifest.ttl")
                     .replaceWithText ("<urn:plexa:test:gain#loud> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                                       "  <http://lv2plug.in/ns/lv2core#appliesTo> <urn:plexa:test:gain> .\n"));
    int number = 0;

    for (const auto& hostile : Lv2TestBundles::hostileBundles())
        ASSERT_TRUE (hostile.write (plugins.getChildFile ("hostile " + juce::String (++number) + ".lv2"))) << hostile.what;

    for (int i = 0; i < 10; ++i)
    {
        const auto other = plugins.getChildFile ("another " + juce::String (i) + ".lv2");
        ASSERT_TRUE (other.createDirectory());
        ASSERT_TRUE (other.getChildFile ("manifest.ttl").replaceWithText ("<urn:plexa:test:another" + juce::String (i) + "> a <http://lv2plug.in/ns/lv2core#Plugin> .\n"));
    }

    const auto record = folder.getFile().getChildFile ("record");
    const ScopedEnvironmentVariable path ("LV2_PATH", plugins.getFullPathName());

    {
        Lv2PluginFormat scanner;
        scanner.setBundleRecord (record);

        for (const auto& bundle : Lv2PluginFormat::findBundles (juce::FileSearchPath (plugins.getFullPathName())))
        {
            juce::String refusal;
            scanner.listBundle (bundle, refusal);
            scanner.recordListing (bundle);
        }
    }

    Lv2PluginFormat program;
    program.setBundleRecord (record);
    auto gain = make (program, gainUri);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "PlexaTestGain");
    EXPECT_EQ (program.getManifestsRead().size(), 2u);
    EXPECT_EQ (program.getManifestsRead().count (presets), 1u);
}

TEST (Lv2PluginFormat, ABombManifestBesideAGoodBundleCostsTheProgramLittle)
{
    // The program, making the gain it has not listed itself, looks for it in
    // the folders of LV2_PATH, beside every hostile bundle. Once a bomb of
    // 1 MB asked for gigabytes (192 s, then bad_alloc), and 150,000 prefixes
    // took 427 s: now each is read within its limits, in time that grows
    // with its size alone.
    GainAmongHostileBundles bundles;
    ASSERT_TRUE (bundles.write());
    const auto& mark = bundles.mark;
    Lv2PluginFormat format;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto gain = make (format, gainUri);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "PlexaTestGain");
    EXPECT_FALSE (mark.exists());
    // Far above the second or so it takes on a loaded machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 30000.0);
}

TEST (Lv2PluginFormat, AManifestThatStartsWithAByteOrderMarkIsReadAsEveryLv2HostReadsIt)
{
    TemporaryFolder folder;
    const auto bundle = folder.getFile().getChildFile ("Gain.lv2");
    ASSERT_TRUE (testGainBundle().copyDirectoryTo (bundle));
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    juce::MemoryBlock marked ("\xef\xbb\xbf", 3);
    marked.append (manifest.loadFileAsString().toRawUTF8(), manifest.loadFileAsString().getNumBytesAsUTF8());
    ASSERT_TRUE (manifest.replaceWithData (marked.getData(), marked.getSize()));

    Lv2PluginFormat format;
    juce::String refusal;
    EXPECT_EQ (format.listBundle (bundle, refusal), juce::StringArray (gainUri)) << refusal;
    EXPECT_TRUE (refusal.isEmpty()) << refusal;
    auto gain = make (format, gainUri);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "PlexaTestGain");
}

TEST (Lv2PluginFormat, ABundleIsSeenAsChangedWhicheverWayAPackageManagerChangesIt)
{
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::days (30);
    const auto older = past - juce::RelativeTime::days (300);

    struct Case
    {
        const char* what;
        void (*change) (const juce::File& bundle, juce::Time older);
        bool changed;
    };

    const Case cases[] = {
        {"nothing", [] (const juce::File&, juce::Time) {}, false},
        {"the library replaced by a rename, with its older date",
         [] (const juce::File& b, juce::Time o)
         {
             const auto renamed = b.getChildFile ("PlexaTestGain.so.dpkg-new");
             ASSERT_TRUE (b.getChildFile ("PlexaTestGain.so").copyFileTo (renamed));
             setTime (renamed, o);
             ASSERT_TRUE (renamed.moveFileTo (b.getChildFile ("PlexaTestGain.so")));
         },
         true},
        {"a file renamed into a folder inside the bundle",
         [] (const juce::File& b, juce::Time o)
         {
             const auto presets = b.getChildFile ("presets");
             const auto file = b.getChildFile ("preset.ttl.dpkg-new");
             ASSERT_TRUE (file.replaceWithText ("# a preset\n"));
             setTime (file, o);
             ASSERT_TRUE (file.moveFileTo (presets.getChildFile ("preset.ttl")));
             setTime (b, o);
         },
         true},
        {"the folder's time alone", [] (const juce::File& b, juce::Time)
         { setTime (b, juce::Time::getCurrentTime()); },
         true},
        {"the manifest edited in place",
         [] (const juce::File& b, juce::Time)
         {
             const auto manifest = b.getChildFile ("manifest.ttl");
             ASSERT_TRUE (manifest.appendText ("# edited\n"));
         },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder;
        const auto bundle = folder.getFile().getChildFile ("Gain.lv2");
        ASSERT_TRUE (testGainBundle().copyDirectoryTo (bundle));
        ASSERT_TRUE (bundle.getChildFile ("presets").createDirectory());

        // Everything dated in the past, as a package installs it.
        for (const auto& entry : bundle.findChildFiles (juce::File::findFilesAndDirectories, true))
            setTime (entry, past);

        setTime (bundle, past);

        Lv2PluginFormat format;
        juce::String refusal;
        ASSERT_EQ (format.listBundle (bundle, refusal), juce::StringArray (gainUri));

        juce::PluginDescription listed;
        listed.fileOrIdentifier = gainUri;
        listed.lastFileModTime = Lv2PluginFormat::getBundleTime (bundle);
        ASSERT_FALSE (format.pluginNeedsRescanning (listed));

        c.change (bundle, older);
        EXPECT_EQ (format.pluginNeedsRescanning (listed), c.changed);
    }
}

TEST (Lv2PluginFormat, DefaultFoldersAreTheFoldersOfLv2PathElseOneListOfDefaults)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    Lv2PluginFormat format;

    {
        const ScopedEnvironmentVariable noPath ("LV2_PATH", {});
        EXPECT_EQ (format.getDefaultLocationsToSearch().toString(), home.getChildFile (".lv2").getFullPathName() + ";/usr/local/lib/lv2;/usr/lib/lv2");
    }

    const ScopedEnvironmentVariable path ("LV2_PATH", "/opt/a: relative :~/b::/opt/a");
    EXPECT_EQ (format.getDefaultLocationsToSearch().toString(), "/opt/a;" + home.getChildFile ("b").getFullPathName());
}

TEST (Lv2PluginFormat, APluginsPresetsInABundleOfTheirOwnAreItsPrograms)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zynAddSubFxLv2);
    const ScopedEnvironmentVariable path ("LV2_PATH", debianLv2Folder.getFullPathName());
    Lv2PluginFormat format;
    auto zyn = make (format, SystemPlugins::zynAddSubFxLv2.uri);
    ASSERT_NE (zyn, nullptr);

    juce::StringArray names;

    for (int i = 0; i < zyn->getNumPrograms(); ++i)
        names.add (zyn->getProgramName (i));

    EXPECT_GT (zyn->getNumPrograms(), 100);
    EXPECT_TRUE (names.contains ("Arpeggios: 0001-Arpeggio1.xiz")) << names.joinIntoString (", ").substring (0, 400);
}

TEST (Lv2PluginFormat, TheStatesOfDebiansPluginsPassTheStateCheckForThemselvesOnlyAndComeBackWhole)
{
    const SystemPlugins::Plugin plugins[] = {SystemPlugins::x42NoDelayLv2, SystemPlugins::lspCompressorStereoLv2, SystemPlugins::mdaPianoLv2, SystemPlugins::zynAddSubFxLv2, SystemPlugins::calfMonosynthLv2, SystemPlugins::x42MidiTransposeLv2};
    const ScopedEnvironmentVariable path ("LV2_PATH", debianLv2Folder.getFullPathName());
    Lv2PluginFormat format;
    auto tried = 0;

    for (const auto& plugin : plugins)
    {
        if (! SystemPlugins::isInstalled (plugin))
            continue;

        SCOPED_TRACE (plugin.uri);
        auto instance = make (format, plugin.uri);
        ASSERT_NE (instance, nullptr);

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        ASSERT_FALSE (state.isEmpty());

        juce::String error;
        const auto safe = PluginStateCheck::makeSafe (*instance, state, error);
        ASSERT_TRUE (safe.has_value()) << error << "\n"
                                       << state.toString();

        // Written anew, it gives the plug-in the state it came from.
        instance->setStateInformation (safe->getData(), (int) safe->getSize());
        juce::MemoryBlock again;
        instance->getStateInformation (again);
        EXPECT_EQ (again.toString(), state.toString());

        EXPECT_FALSE (PluginStateCheck::makeSafe ("LV2", state, error, "urn:plexa:test:another").has_value());
        EXPECT_TRUE (error.contains ("saved by another plug-in")) << error;
        ++tried;
    }

    if (tried == 0)
        GTEST_SKIP() << SystemPlugins::missing ({SystemPlugins::x42NoDelayLv2});
}
