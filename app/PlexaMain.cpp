// The standalone program's entry point. The desktop application (window,
// audio and MIDI devices, OSC) is not built yet; until then the program says
// so and reports where it keeps its files.
#include "platform/PlatformFolders.h"

#include <iostream>

int main()
{
    std::cout << "Plexa " << JUCE_STRINGIFY (PLEXA_VERSION) << "\n"
              << "The standalone application window is not available yet.\n"
              << "Settings folder: " << PlatformFolders::getSettingsFolder().getFullPathName() << "\n"
              << "Data folder:     " << PlatformFolders::getDefaultDataFolder().getFullPathName() << "\n"
              << "Program folder:  " << PlatformFolders::getProgramFolder().getFullPathName() << "\n";
    return 0;
}
