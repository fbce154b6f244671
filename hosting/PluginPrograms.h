#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Calls setCurrentProgram (index) when the plug-in has two or more programs
// and index (taken as unsigned) is one of them. Saved program numbers come
// from files, and some plug-ins misbehave when asked for a program they do
// not have.
void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index);

// The same, right after the plug-in was given a saved state: except for a
// plug-in whose programs are whole states (its format's record says so, as
// LV2's presets are), which would replace the one just given (its state holds
// what the program held), and one of a format without a record.
void setCurrentProgramAfterState (juce::AudioProcessor& plugin, int index);
