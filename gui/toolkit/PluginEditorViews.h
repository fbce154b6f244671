#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Plug-in editors as the program's windows make them.
namespace PluginEditorViews
{
// The plug-in's own editor (createEditorIfNeeded), with what the framework's
// LV2 hosting leaves undone on X11. That hosting shows a plug-in's view in
// an embedding window of its own (a desktop component, out of the editor's
// tree), which takes its size from the view's size changes only after it
// has seen the view appear: a view that has its size from the moment it is
// made (every view made again once the plug-in's library is loaded, so
// every re-opened editor) leaves that window at 1 x 1 pixel, and the view,
// clipped to it, shows nothing. So each embedding window that the making
// put on the desktop still at that size is given the editor's size.
juce::AudioProcessorEditor* createOwnEditor (juce::AudioProcessor& plugin);
} // namespace PluginEditorViews
