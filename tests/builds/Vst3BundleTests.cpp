// Plexa.vst3 is self-contained: hosts copy bundles to folders of their own
// choosing, so a copy anywhere finds its program folder (the scanner, the
// factory plug-in list with the product's own VST plug-ins and the factory
// subsets) inside itself.
#include "Vst3TestSupport.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

using namespace PlexaVst3;

namespace
{
// Copies a bundle the way a user or a package does (permissions kept).
bool copyBundle (const juce::File& from, const juce::File& toFolder)
{
    juce::ChildProcess cp;
    return toFolder.createDirectory()
           && cp.start (juce::StringArray{"cp", "-a", from.getFullPathName(), toFolder.getFullPathName()})
           && cp.waitForProcessToFinish (60000) && cp.getExitCode() == 0;
}
} // namespace

TEST (Vst3Bundle, ACopyElsewhereCarriesAndFindsItsOwnProgramFolder)
{
    TemporaryFolder elsewhere ("plexa-bundle-copy");
    ASSERT_TRUE (copyBundle (bundle(), elsewhere / "plug-ins"));
    const auto copy = elsewhere / "plug-ins/Plexa.vst3";
    const auto resources = copy.getChildFile ("Contents/Resources");

    for (auto* path : {"HelperApps/Veltrop",
                       "VST/plugins.xml",
                       "VST/Vendrix64.so",
                       "Presets/Plugin Subsets/Plexa Standard/Instruments.xml",
                       "Presets/Plugin Subsets/Plexa Standard/Audio Effects.xml",
                       "Presets/Plugin Subsets/Plexa Standard/MIDI Effects.xml",
                       "Plexa Factory Content.vesk"})
        EXPECT_TRUE (resources.getChildFile (path).existsAsFile()) << path;

    // Nothing points the instance anywhere: it finds the factory plug-ins
    // in the copy, so a patch with Vendrix gets the real plug-in.
    ScopedEnvironmentVariable noProgramFolder ("PLEXA_PROGRAM_DIR", {});
    auto instance = create (copy);
    ASSERT_NE (instance, nullptr);

    EXPECT_TRUE (loadsFactoryVendrix (*instance));
    instance.reset();

    // The scanner in the copy is a working program.
    TemporaryFolder settings ("plexa-bundle-scan");
    ScopedEnvironmentVariable settingsFolder ("PLEXA_SETTINGS_DIR", settings.getFile().getFullPathName());
    juce::ChildProcess scanner;
    ASSERT_TRUE (scanner.start (juce::StringArray{resources.getChildFile ("HelperApps/Veltrop").getFullPathName(),
                                                  "VST",
                                                  juce::String (PLEXA_TEST_PLUGIN_DIR) + "/vst2"}));
    ASSERT_TRUE (scanner.waitForProcessToFinish (60000));
    EXPECT_EQ ((settings / "VeltropResult").loadFileAsString(), "done");
    EXPECT_TRUE ((settings / "PluginList.xml").loadFileAsString().contains ("PlexaTestTone"));
}
