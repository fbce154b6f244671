#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Plug-in editors as the program's windows make them.
namespace PluginEditorViews
{
// The plug-in's own editor (createEditorIfNeeded), with what the framework's
// LV2 hosting leaves undone on X11. That hosting shows a plug-in's view in
// an embedding window of its own (a desktop component, out of the editor's
// tree) whose size the framework never sets: a view that has its size from
// the moment it is made (every view made again once the plug-in's library
// is loaded) is clipped to 1 x 1 pixel, one that resizes itself after it
// appears to its first size, and a view made anew inside an open editor
// (the plug-in prepared at another sample rate) starts over. So, for as
// long as the editor lives, every embedding window shown in it keeps the
// editor's size.
juce::AudioProcessorEditor* createOwnEditor (juce::AudioProcessor& plugin);
} // namespace PluginEditorViews
