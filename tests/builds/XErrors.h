#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

// Two copies of the framework share the X display when a test hosts the
// plug-in's editor: the plug-in's copy sets window properties on windows the
// test's copy made, and the X server's complaints about them must not end the
// test process (the default handler exits).
void ignoreXErrors();

// The plug-in's own window inside a host's window: the innermost of the
// largest viewable windows there (the framework keeps small helper windows
// there too); 0 while there is none. Asks the X server on a connection of
// its own.
std::uintptr_t findPluginWindow (std::uintptr_t hostWindow);

// Whether the plug-in's own window inside a host's window (findPluginWindow)
// shows a picture: more than two colours among its pixels, where an editor
// that never painted shows one flat colour.
bool showsPicture (std::uintptr_t hostWindow);

// Runs the host's message loop until the plug-in's window shows inside the
// window that holds hostEditor: the plug-in's editor is attached and mapped.
// False when it does not come within timeoutMs.
bool waitForPluginWindow (juce::Component& hostEditor, int timeoutMs = 20000);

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
