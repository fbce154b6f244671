// The standalone program's entry point.
#include "StandaloneHostApp.h"

START_JUCE_APPLICATION (StandaloneHostApp)
