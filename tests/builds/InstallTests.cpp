// `cmake --install` into a fresh prefix, as a user installs for themselves
// or for everyone: the standard Linux layout, a desktop entry that the
// freedesktop tools accept, and deliverables that run from where they were
// installed (nothing points them at the build).
#include "Vst3TestSupport.h"

#include "common/TestFolders.h"
#include "common/TestPrograms.h"
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{
constexpr const char* appId = "com.corvantis.Plexa";

// The value of a key of the desktop entry's main group.
juce::String desktopEntryValue (const juce::File& entry, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (entry.loadFileAsString()))
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);

    return {};
}

// The program an Exec value starts: its first argument, unquoted the way
// desktop entries are read (string escapes first, then quoting).
juce::String execProgram (juce::String exec)
{
    exec = exec.replace ("\\\\", "\\");

    if (! exec.startsWithChar ('"'))
        return exec.upToFirstOccurrenceOf (" ", false, false);

    juce::String program;

    for (auto p = exec.getCharPointer() + 1; ! p.isEmpty(); ++p)
    {
        if (*p == '"')
            break;

        if (*p == '\\')
            ++p;

        program += *p;
    }

    return program;
}

class InstallTest : public testing::Test
{
protected:
    // A blank in the prefix, as in a home folder with one, reaches every
    // path the installation writes.
    TemporaryFolder root{"plexa-install"};
    juce::File prefix = root / "my prefix";

    void install()
    {
        juce::ChildProcess cmake;
        ASSERT_TRUE (cmake.start (juce::StringArray{PLEXA_CMAKE_COMMAND, "--install", PLEXA_BUILD_DIR, "--prefix", prefix.getFullPathName()}));
        const auto output = cmake.readAllProcessOutput();
        ASSERT_TRUE (cmake.waitForProcessToFinish (120000));
        ASSERT_EQ (cmake.getExitCode(), 0u) << output;
    }
};
} // namespace

TEST_F (InstallTest, AnyPrefixGetsTheStandardLayoutAndWorkingDeliverables)
{
    ASSERT_NO_FATAL_FAILURE (install());

    struct Installed
    {
        const char* path;
        bool executable;
    };

    const Installed files[] = {
        {"bin/Plexa", true},
        {"lib/plexa/HelperApps/Veltrop", true},
        {"lib/plexa/VST/plugins.xml", false},
        {"lib/plexa/VST/Vendrix64.so", false},
        {"lib/plexa/Presets/Plugin Subsets/Plexa Standard/Instruments.xml", false},
        {"lib/plexa/Presets/Plugin Subsets/Plexa Standard/Audio Effects.xml", false},
        {"lib/plexa/Presets/Plugin Subsets/Plexa Standard/MIDI Effects.xml", false},
        // The factory library, where the first start's offer looks for it.
        {"lib/plexa/Plexa Factory Content.vesk", false},
        {"lib/vst3/Plexa.vst3/Contents/x86_64-linux/Plexa.so", false},
        {"lib/vst3/Plexa.vst3/Contents/Resources/HelperApps/Veltrop", true},
        {"lib/vst3/Plexa.vst3/Contents/Resources/VST/plugins.xml", false},
        {"lib/vst3/Plexa.vst3/Contents/Resources/VST/Vendrix64.so", false},
        {"lib/lv2/Plexa.lv2/libPlexa.so", false},
        {"lib/lv2/Plexa.lv2/manifest.ttl", false},
        {"lib/lv2/Plexa.lv2/Resources/HelperApps/Veltrop", true},
        {"lib/lv2/Plexa.lv2/Resources/VST/Vendrix64.so", false},
        {"lib/lxvst/Vendrix64.so", false},
        {"share/applications/com.corvantis.Plexa.desktop", false},
    };

    for (const auto& f : files)
    {
        const auto file = prefix.getChildFile (f.path);
        EXPECT_TRUE (file.existsAsFile()) << f.path;

        if (f.executable)
            EXPECT_EQ (::access (file.getFullPathName().toRawUTF8(), X_OK), 0) << f.path;
    }

    // The installed program finds its program folder where it was put.
    EXPECT_EQ (PlatformFolders::getProgramFolderFor (prefix.getChildFile ("bin/Plexa")), prefix.getChildFile (PlatformFolders::installedProgramFolder));

    // Icons in the theme's sizes, drawn at those sizes.
    for (auto size : {32, 48, 64, 128, 256})
    {
        const auto dimensions = juce::String (size) + "x" + juce::String (size);
        const auto icon = juce::ImageFileFormat::loadFrom (prefix.getChildFile ("share/icons/hicolor/" + dimensions + "/apps/" + appId + ".png"));
        EXPECT_EQ (icon.getWidth(), size) << dimensions;
        EXPECT_EQ (icon.getHeight(), size) << dimensions;
    }

    // The desktop entry starts the installed program and names the icon.
    const auto entry = prefix.getChildFile ("share/applications/" + juce::String (appId) + ".desktop");
    EXPECT_EQ (juce::File (execProgram (desktopEntryValue (entry, "Exec"))), prefix.getChildFile ("bin/Plexa")) << desktopEntryValue (entry, "Exec");
    EXPECT_EQ (desktopEntryValue (entry, "Icon"), appId);
    EXPECT_EQ (desktopEntryValue (entry, "Name"), "Plexa");

    if (TestProgram::isInstalled ("desktop-file-validate"))
    {
        juce::ChildProcess validate;
        ASSERT_TRUE (validate.start (juce::StringArray{"desktop-file-validate", entry.getFullPathName()}));
        const auto output = validate.readAllProcessOutput();
        EXPECT_TRUE (validate.waitForProcessToFinish (10000));
        EXPECT_EQ (validate.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.trim().isEmpty()) << output;
    }
    else
    {
        std::cout << "desktop-file-validate is not installed (Debian's desktop-file-utils): the desktop entry was not validated\n";
    }

    // Nothing below points at the build or at test folders any more.
    ScopedEnvironmentVariable noProgramFolder ("PLEXA_PROGRAM_DIR", {});

    // The installed program opens its window and answers, and quits cleanly.
    {
        const auto port = findFreeUdpPort();
        TestProgram program;
        ASSERT_TRUE (program.start (prefix.getChildFile ("bin/Plexa").getFullPathName(), {"oscPort=" + juce::String (port)}));
        EXPECT_TRUE (waitUntilListening (port, 20000)) << program.getLog();
        EXPECT_TRUE (program.stop (SIGINT, 20000)) << program.getLog();
        EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();
    }

    // The installed plug-ins load: Plexa.vst3, finding Vendrix through its
    // own factory list, and Vendrix where other hosts look for it.
    {
        auto instance = PlexaVst3::create (prefix.getChildFile ("lib/vst3/Plexa.vst3"));
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), "Plexa");
        EXPECT_TRUE (PlexaVst3::loadsFactoryVendrix (*instance));
    }
    {
        juce::VSTPluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, prefix.getChildFile ("lib/lxvst/Vendrix64.so").getFullPathName());
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        auto vendrix = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (vendrix, nullptr) << error;
        EXPECT_EQ (vendrix->getName(), "Vendrix");
    }
}
