#pragma once

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

class MouseDriver;

// Writes a short stereo 16-bit WAV file (creating its folder); false when
// it cannot be written.
bool writeTestWav (const juce::File& file);

// Writes one second of a sine of half the full level at 44.1 kHz as a mono
// 32-bit float WAV file (creating its folder); false when it cannot.
bool writeSineWav (const juce::File& file, double frequency);

// The built-ins as a program with the GUI has them: the catalogue with the
// editors installBuiltinEditors gives its rows, and its format.
const BuiltinCatalogue& catalogueWithEditors();

// The built-in of that name from that catalogue, with its editor; null when
// there is none.
std::unique_ptr<juce::AudioPluginInstance> createWithEditor (const juce::String& name);

// Gives a built-in made directly the editor of its row, as the catalogue
// gives the built-ins it makes.
void giveEditor (InternalPlugin& builtin);

// A processor whose parameters live in a value-tree state (with an undo
// manager), the way the built-ins keep them.
class StateProcessor : public StubProcessor
{
public:
    explicit StateProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout, int programs = 1);

    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override { return "Program " + juce::String (index + 1); }

    // The plain value of a parameter.
    float plain (const juce::String& id) { return state.getRawParameterValue (id)->load(); }

    // Runs the message loop until the state's tree holds the parameter's
    // current value (the state copies values into its tree on its timer, and
    // only what reached the tree can be undone).
    bool waitUntilStored (const juce::String& id);

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState state;
    const int numPrograms;
    int currentProgram = 0;
};

// Counts the change gestures and host notifications of a processor's
// parameters, by parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p);
    ~GestureCounter() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    void reset();

    juce::AudioProcessor& processor;
    std::map<int, int> begins, ends, changes;
    // A begin while a gesture of the same parameter was open.
    bool nested = false;
    std::map<int, bool> open;
};

// Focuses a menu of window and moves its selection by steps items (down
// for a positive count) with the arrow keys, as a person does.
// (The key is pressed again while a busy machine's X server took the focus
// away before it came.)
void stepMenu (juce::Component& window, juce::ComboBox& menu, int steps);

// Pops a combo box's list up with a click on the box, as a person does, and
// picks the item of that text from the list that shows; false when the list
// did not show it (it is closed again then). The pick goes through the
// item's accessibility action, as a screen reader's user picks: the
// framework's list follows the display's real pointer, which a test's mouse
// events do not move.
bool chooseFromList (MouseDriver& mouse, juce::Component& window, juce::ComboBox& menu, const juce::String& itemText);
