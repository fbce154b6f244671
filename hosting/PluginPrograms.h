#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Calls setCurrentProgram (index) when the plug-in has two or more programs
// and index (taken as unsigned) is one of them. Saved program numbers come
// from files, and some plug-ins misbehave when asked for a program they do
// not have.
void setCurrentProgramIfValid (juce::AudioProcessor& plugin, int index);
