// Every test binary starts here: JUCE's message thread is set up, and the
// settings, data and program folders point into one temporary folder so that
// no test touches the user's real files; the home folder and JACK's server
// are the test's own too (isolateFromTheMachine). They are those of a program
// that was started before, so an editor asks no first-start questions.
#include "TestFolders.h"
#include "TestJackServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <utility>

namespace
{
// Keeps the test program and every program it starts (the standalone
// program, plug-in hosts, scanners, the plug-ins they load) away from the
// machine's user and its sound servers: the home and configuration folders
// are "home" below root (third-party plug-ins write their settings and
// caches there), and JACK clients ask for a server no process runs and start
// none. A test that wants a JACK server starts its own (TestJackServer).
void isolateFromTheMachine (const juce::File& root)
{
    const auto home = root.getChildFile ("home");

    for (auto [variable, folder] : {std::pair{"HOME", home},
                                    std::pair{"XDG_CONFIG_HOME", home.getChildFile (".config")},
                                    std::pair{"XDG_DATA_HOME", home.getChildFile (".local/share")}})
    {
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    // A name of this process's own: a server of the machine's, or one a
    // killed test left half-gone, can hold a client's start for as long as
    // it likes.
    const auto noServer = "plexa-test-none-" + juce::String (juce::Random::getSystemRandom().nextInt64());
    ::setenv ("JACK_DEFAULT_SERVER", noServer.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    makeJackRegistryLock();
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    TestProcessFolder root;
    setTestFolderEnvironment (root.getFile());
    isolateFromTheMachine (root.getFile());
    markFirstRunDone (root.getFile());

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto result = RUN_ALL_TESTS();

    juce::DeletedAtShutdown::deleteAll();
    return result;
}
