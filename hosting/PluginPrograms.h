#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Calls setCurrentProgram (index) when the plug-in has two or more programs
// and index (taken as unsigned) is one of them. Saved program numbers come
// from files, and some plug-ins misbehave when asked for a program they do
// not have.
void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index);

// The same, right after the plug-in was given a saved state: except for an
// LV2 plug-in, whose programs are its presets, each a whole state that would
// replace the one just given (its state holds what the program held).
void setCurrentProgramAfterState (juce::AudioProcessor& plugin, int index);
