#pragma once

#include "core/UserSettings.h"

class DroppedFilesHandler;

// The two steps that set up the content on a program's first start. Both run
// on the message thread with modal windows.
namespace FirstRunSetup
{
// Below this the welcome message advises another drive.
constexpr juce::int64 recommendedFreeSpace = 21474836480; // 20 GiB

// Where the factory content package can be downloaded.
constexpr const char* factoryContentUrl = "https://corvantis.example/plexa/downloads/Plexa%20Factory%20Content.vesk";
} // namespace FirstRunSetup

// When no settings file existed yet: lets the user confirm or choose the data
// folder, creates it with its "Libraries" folder and stores it. False only
// when the folder could not be created (the settings are then unchanged).
bool chooseDataFolderOnFirstRun (UserSettings& settings);

// When the standard library is missing: asks for the factory content
// package (offering its download) and installs the chosen file.
void offerFactoryContentInstall (UserSettings& settings, DroppedFilesHandler& installer);
