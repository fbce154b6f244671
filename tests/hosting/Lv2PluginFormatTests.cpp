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

#include <functional>
#include <set>
#include <sys/stat.h>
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

namespace
{
// The gain's bundle in the one folder of LV2_PATH, its data file (or its
// manifest) written by the test, with a record of the scanner's that names
// it, or none (a list made before there was one: the program then looks for
// it in every folder).
struct GainWithFiles
{
    bool write (const juce::File& file, const juce::MemoryBlock& content) const
    {
        if (! file.deleteFile())
            return false;

        return content.isEmpty() ? true : file.replaceWithData (content.getData(), content.getSize());
    }

    void record() const
    {
        Lv2PluginFormat scanner;
        scanner.setBundleRecord (recordFile);
        juce::String refusal;
        scanner.listBundle (bundle, refusal);
        scanner.recordListing (bundle);
    }

    TemporaryFolder folder;
    const juce::File plugins = folder.getFile().getChildFile ("LV2");
    const juce::File bundle = plugins.getChildFile ("Gain.lv2");
    const juce::File data = bundle.getChildFile ("PlexaTestGain.ttl");
    const juce::File manifest = bundle.getChildFile ("manifest.ttl");
    const juce::File recordFile = folder.getFile().getChildFile ("record");
    const ScopedEnvironmentVariable path{"LV2_PATH", plugins.getFullPathName()};
};

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::PluginDescription describedAs (const juce::String& uri)
{
    juce::PluginDescription description;
    description.pluginFormatName = "LV2";
    description.fileOrIdentifier = uri;
    description.name = "PlexaTestGain";
    return description;
}
} // namespace

// The framework's world read a made plug-in's manifest again, and its data
// files, straight from disk: a data file beside a sound manifest reached the
// framework's reader unchecked. Now every Turtle file the world reads is read
// once by the program within the limits, and given to the world written
// anew. Each hostile data file (and a manifest turned hostile after it was
// listed) is refused with its reason, by the program that knows the bundle
// from the scanner's record and by one that looks for it in every folder;
// the framework's reader never sees it (several would crash, hang or take
// gigabytes there, and the rest it reads without complaint).
TEST (Lv2PluginFormat, AHostileFileOfAPluginsBundleIsRefusedWithItsReasonAndNeverReachesTheFramework)
{
    const auto original = testGainBundle().getChildFile ("PlexaTestGain.ttl").loadFileAsString();

    struct Row
    {
        const char* what;
        bool inManifest;
        std::function<juce::MemoryBlock()> content;
        const char* refusal;
    };

    const auto nested = [&] (int levels)
    {
        return bytesOf (original.replace ("doap:name", "<urn:x> " + juce::String::repeatedString ("[ <urn:x> ", levels) + "1" + juce::String::repeatedString (" ]", levels) + " ;\n    doap:name"));
    };

    const std::vector<Row> rows{
        {"a prefix that grows into 200 MB", false, [&]
         {
             return bytesOf ("@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n"
                             + original.replace ("doap:name", "<urn:x> p:a" + juce::String::repeatedString (" , p:a", 2000) + " ;\n    doap:name"));
         },
         "prefixes expanded, are longer than"},
        {"blank nodes nested 17 levels deep", false, [&]
         { return nested (17); },
         "nested deeper than 16 levels"},
        {"blank nodes nested 50,000 levels deep", false, [&]
         { return nested (50000); },
         "nested deeper than 16 levels"},
        {"a byte that is no UTF-8", false, [&]
         {
             juce::MemoryBlock bytes ("# \xff\n", 4);
             bytes.append (original.toRawUTF8(), original.getNumBytesAsUTF8());
             return bytes;
         },
         "is not text"},
        {"a zero byte", false, [&]
         {
             juce::MemoryBlock bytes ("# \0\n", 4);
             bytes.append (original.toRawUTF8(), original.getNumBytesAsUTF8());
             return bytes;
         },
         "is not text"},
        {"a name character the framework's reader refuses", false, [&]
         { return bytesOf (original.replace ("doap:name", juce::String::fromUTF8 ("lv2:a\xc3\x97 1 ;\n    doap:name"))); },
         "invalid character U+00D7 in name"},
        {"a local name that starts with '-'", false, [&]
         { return bytesOf (original.replace ("doap:name", "<urn:x> lv2:-x ;\n    doap:name")); },
         "is no Turtle text the program reads"},
        {"a literal with a fourth quote", false, [&]
         { return bytesOf (original.replace ("doap:name", "<urn:x> \"\"\"x\"\"\"\" ;\n    doap:name")); },
         "is no Turtle text the program reads"},
        {"a default state with a vector without its element type", false, [&]
         { return bytesOf (original.replace ("doap:name", "<http://lv2plug.in/ns/ext/state#state> [ <urn:k> [ a atom:Vector ; <http://www.w3.org/1999/02/22-rdf-syntax-ns#value> ( 1 ) ] ] ;\n    doap:name")); },
         "a Vector in the state is not a type and a list"},
        {"a data file of 17 MB", false, [&]
         { return bytesOf ("# " + juce::String::repeatedString ("x", 17 * 1024 * 1024) + "\n" + original); },
         "is longer than 16777216 bytes"},
        {"a manifest nested 50,000 levels deep once listed", true, [&]
         {
             return bytesOf ("<urn:plexa:test:gain> a <http://lv2plug.in/ns/lv2core#Plugin> ; <urn:x> " + juce::String::repeatedString ("[ <urn:x> ", 50000) + "1"
                             + juce::String::repeatedString (" ]", 50000) + " .\n");
         },
         "nested deeper than 16 levels"},
        {"a manifest with a prefix that grows into 200 MB once listed", true, [&]
         {
             return bytesOf ("@prefix p: <urn:" + juce::String::repeatedString ("x", 100000) + "#> .\n<urn:plexa:test:gain> a <http://lv2plug.in/ns/lv2core#Plugin> ; <urn:x> p:a"
                             + juce::String::repeatedString (" , p:a", 2000) + " .\n");
         },
         "prefixes expanded, are longer than"},
    };

    for (const auto& row : rows)
    {
        for (const auto recorded : {true, false})
        {
            // A manifest turned hostile after the listing is met only by a
            // program that knows the bundle from the record.
            if (row.inManifest && ! recorded)
                continue;

            SCOPED_TRACE (juce::String (row.what) + (recorded ? " (the bundle in the scanner's record)" : " (looked for in every folder)"));
            GainWithFiles gain;
            ASSERT_TRUE (testGainBundle().copyDirectoryTo (gain.bundle));

            if (recorded)
                gain.record();

            const auto& file = row.inManifest ? gain.manifest : gain.data;
            Lv2PluginFormat format;
            format.setBundleRecord (gain.recordFile);

            if (row.inManifest)
                ASSERT_EQ (format.getBundleOf (gainUri), gain.bundle);

            ASSERT_TRUE (gain.write (file, row.content()));
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, gainUri);
            EXPECT_TRUE (found.isEmpty());

            juce::String error;
            EXPECT_EQ (format.createInstanceFromDescription (describedAs (gainUri), 48000.0, 512, error), nullptr);
            EXPECT_TRUE (error.startsWith ("The LV2 plug-in " + gainUri + " cannot be made: ")) << error;
            EXPECT_TRUE (error.contains (file.getFullPathName()) || error.contains (juce::URL (file).toString (false))) << error;
            EXPECT_TRUE (error.contains (row.refusal)) << error;
            EXPECT_EQ (format.getFilesGivenToFramework().count (file), 1u);

            // Asked again, the same format says the same, reading nothing.
            const auto first = error;
            EXPECT_EQ (format.createInstanceFromDescription (describedAs (gainUri), 48000.0, 512, error), nullptr);
            EXPECT_EQ (error, first);
        }
    }

    // A pipe never ends, and a link to /dev/zero neither: neither is read.
    for (const auto link : {false, true})
    {
        SCOPED_TRACE (link ? "a data file that is a link to /dev/zero" : "a data file that is a pipe");
        GainWithFiles gain;
        ASSERT_TRUE (testGainBundle().copyDirectoryTo (gain.bundle));
        ASSERT_TRUE (gain.data.deleteFile());
        ASSERT_TRUE (link ? juce::File ("/dev/zero").createSymbolicLink (gain.data, false) : ::mkfifo (gain.data.getFullPathName().toRawUTF8(), 0600) == 0);

        Lv2PluginFormat format;
        format.setBundleRecord (gain.recordFile);
        juce::String error;
        EXPECT_EQ (format.createInstanceFromDescription (describedAs (gainUri), 48000.0, 512, error), nullptr);
        EXPECT_TRUE (error.contains ("is no regular file")) << error;
    }
}

// What the framework's world is given reads as the files say: a data file
// that names its terms by prefixes, relative IRIs and a base gives the
// plug-in it describes, and a preset's file, read only when the preset is
// asked for, sets the plug-in's port; a hostile preset's file beside it is
// refused when asked for, and the plug-in keeps its values.
TEST (Lv2PluginFormat, TheFrameworkIsGivenEveryFileWrittenAnewAndAPresetsFileOnlyWhenItIsAskedFor)
{
    GainWithFiles gain;
    ASSERT_TRUE (testGainBundle().copyDirectoryTo (gain.bundle));
    const auto original = gain.data.loadFileAsString();
    ASSERT_TRUE (gain.data.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf") + "@base <http://lv2plug.in/ns/lv2core> .\n"
                                            + original.replace ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .", "@prefix lv2: <#> .")
                                                  .replace ("doap:name \"PlexaTestGain\"", "doap:name \"Plexa\\u0054estGain\"")));

    const auto presets = gain.plugins.getChildFile ("Gain presets.lv2");
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (presets.getChildFile ("manifest.ttl")
                     .replaceWithText ("@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                       "<loud.ttl> a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> ; rdfs:seeAlso <loud.ttl> .\n"
                                       "<deep.ttl> a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> ; rdfs:seeAlso <deep.ttl> .\n"
                                       "<vector.ttl> a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> ; rdfs:seeAlso <vector.ttl> .\n"
                                       "<double.ttl> a pset:Preset ; lv2:appliesTo <urn:plexa:test:gain> ; rdfs:seeAlso <double.ttl> .\n"));
    ASSERT_TRUE (presets.getChildFile ("loud.ttl")
                     .replaceWithText ("@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                       "<> a pset:Preset ; rdfs:label \"Loud\" ; lv2:appliesTo <urn:plexa:test:gain> ;\n"
                                       "  lv2:port [ lv2:symbol \"gain\" ; pset:value 3.0 ] .\n"));
    // The states read otherwise by two readers, as presets' files.
    // (Each names itself in full: "<>" is the base.)
    const auto self = [&] (const char* name)
    { return "<" + juce::URL (presets.getChildFile (name)).toString (false) + ">"; };
    ASSERT_TRUE (presets.getChildFile ("vector.ttl")
                     .replaceWithText ("@base <http://lv2plug.in/ns/ext/atom> .\n" + self ("vector.ttl")
                                       + " a <http://lv2plug.in/ns/ext/presets#Preset> ; <http://lv2plug.in/ns/lv2core#appliesTo> <urn:plexa:test:gain> ;\n"
                                         "  <http://www.w3.org/2000/01/rdf-schema#label> \"Vector\" ;\n"
                                         "  <http://lv2plug.in/ns/ext/state#state> [ <urn:k> [ a <#Vector> ; <http://www.w3.org/1999/02/22-rdf-syntax-ns#value> ( 1 ) ] ] .\n"));
    ASSERT_TRUE (presets.getChildFile ("double.ttl")
                     .replaceWithText ("@base <http://lv2plug.in/ns/ext/atom> .\n" + self ("double.ttl")
                                       + " a <http://lv2plug.in/ns/ext/presets#Preset> ; <http://lv2plug.in/ns/lv2core#appliesTo> <urn:plexa:test:gain> ;\n"
                                         "  <http://www.w3.org/2000/01/rdf-schema#label> \"Double\" ;\n"
                                         "  <http://lv2plug.in/ns/lv2core#port> [ <http://lv2plug.in/ns/lv2core#symbol> \"gain\" ;\n"
                                         "    <http://lv2plug.in/ns/ext/presets#value> [ a <#Double> ; <http://www.w3.org/1999/02/22-rdf-syntax-ns#value> \"AQ==\"^^<http://www.w3.org/2001/XMLSchema#base64Binary> ] ] .\n"));
    ASSERT_TRUE (presets.getChildFile ("deep.ttl")
                     .replaceWithText ("<> a <http://lv2plug.in/ns/ext/presets#Preset> ; <urn:x> " + juce::String::repeatedString ("[ <urn:x> ", 50000) + "1"
                                       + juce::String::repeatedString (" ]", 50000) + " .\n"));

    Lv2PluginFormat format;
    format.setBundleRecord (gain.recordFile);
    auto instance = make (format, gainUri);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "PlexaTestGain");
    ASSERT_GE (instance->getParameters().size(), 1);
    auto* level = instance->getParameters()[0];
    EXPECT_FLOAT_EQ (level->getValue(), 0.25f);

    const std::set<juce::File> made{gain.manifest, gain.data, presets.getChildFile ("manifest.ttl")};
    EXPECT_EQ (format.getFilesGivenToFramework(), made);

    // Each preset asked for by name, as the program lists them: Loud sets
    // the gain's port; the others are refused, and it keeps its value.
    // (A refused preset's file gives the framework nothing: not even its
    // name.)
    ASSERT_EQ (instance->getNumPrograms(), 4);
    juce::StringArray names;

    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));

    const auto loud = names.indexOf ("Loud");
    ASSERT_GE (loud, 0);
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({"", "", "", "Loud"}));
    EXPECT_EQ (format.getFilesGivenToFramework().size(), made.size() + 4);
    instance->setCurrentProgram (loud);
    EXPECT_FLOAT_EQ (level->getValue(), 0.75f);

    for (int i = 0; i < instance->getNumPrograms(); ++i)
    {
        if (i == loud)
            continue;

        instance->setCurrentProgram (i);
        EXPECT_FLOAT_EQ (level->getValue(), 0.75f);
    }

    for (const auto* name : {"loud.ttl", "deep.ttl", "vector.ttl", "double.ttl"})
        EXPECT_EQ (format.getFilesGivenToFramework().count (presets.getChildFile (name)), 1u) << name;
}

// Every Turtle file of Debian's bundles (manifests, data files, presets) is
// given to the framework: none is refused by the reading, its limits or the
// check of the states it holds.
TEST (Lv2PluginFormat, EveryTurtleFileOfDebiansBundlesIsGivenToTheFramework)
{
    if (! debianLv2Folder.isDirectory())
        GTEST_SKIP() << "no LV2 plug-ins are installed in " << debianLv2Folder.getFullPathName();

    auto files = 0;

    for (const auto& file : debianLv2Folder.findChildFiles (juce::File::findFiles, true, "*.ttl"))
    {
        SCOPED_TRACE (file.getFullPathName());
        std::string error;
        EXPECT_TRUE (Lv2PluginFormat::readFileForFramework (juce::URL (file).toString (false).toStdString(), error).has_value()) << error;
        ++files;
    }

    EXPECT_GT (files, 100);
}
