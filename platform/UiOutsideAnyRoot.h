#pragma once

#include "UiServices.h"

// The services of a widget outside every root's windows: those installed
// last that are still installed (a test's, UiServices::ScopedInstall), else
// services that show nothing (an alert is dropped, a question answered Cancel
// or no, no menu item, file or folder chosen, an empty clipboard). Unlike
// UiServices::get(), never the desktop's: a program installs none, and each
// window it opens carries its root's services to what it shows.
UiServices& uiOutsideAnyRoot();
