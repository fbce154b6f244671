#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BuiltinCatalogue;

// Gives each row of the catalogue whose built-in has an editor of its own
// (its class's Editor) that editor's maker, walking the one list of
// built-ins; instances the catalogue makes afterwards answer hasEditor() and
// createEditor() with it. The composition root of a program with the GUI
// calls it while it is built. Returns how many rows got an editor.
int installBuiltinEditors (BuiltinCatalogue& catalogue);

// The maker of Builtin's editor. Its definition (BuiltinEditorMaker.h) is
// instantiated in the editor's own file, so the installation names no
// editor: a built-in whose editor's file lacks it does not link.
template <typename Builtin>
juce::AudioProcessorEditor* makeBuiltinEditor (juce::AudioProcessor& processor);
