#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Two copies of the framework share the X display when a test hosts the
// plug-in's editor: the plug-in's copy sets window properties on windows the
// test's copy made, and the X server's complaints about them must not end the
// test process (the default handler exits).
void ignoreXErrors();

// The plug-in's editor in a window of its own on the desktop, as a host shows
// it: the editor is attached to the host's run loop. Closed as a host closes
// a plug-in's window: hidden and off the desktop, the window system's answers
// handled, then deleted.
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& instance);
    ~OpenEditor();

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
