/*
 * Supplies GUI tests with built-ins that have their editors, and works combo boxes as a person
 * would. One shared catalogue, with the editors installed, stands behind the built-ins made or
 * fitted here. The menu helpers send keys, clicks or accessibility actions and then run the
 * message loop until the result shows, because focus, popups and selections arrive as events. The
 * rest writes small WAV files, offers a processor with undoable parameters and counts change
 * gestures.
 */
#include "EditorTestSupport.h"

#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestMessageLoop.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

const BuiltinCatalogue& catalogueWithEditors()
{
    // Built on the first call and shared from then on; the editors go in before a caller can see
    // the catalogue, which is const afterwards.
    static const auto catalogue = []
    {
        auto made = makeBuiltinCatalogue();
        installBuiltinEditors (made);
        return made;
    }();

    return catalogue;
}

std::unique_ptr<juce::AudioPluginInstance> createWithEditor (const juce::String& name)
{
    juce::String ignored;
    return catalogueWithEditors().create (name, ignored);
}

void giveEditor (InternalPlugin& builtin)
{
    catalogueWithEditors().giveEditor (builtin);
}

namespace
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile(); // a file stream appends

    juce::WavAudioFormat wav;
    // The stream stays owned here until a writer exists, so both early returns free it:
    // createWriterFor takes it over only when it succeeds. The writer's destructor completes the
    // WAV header on return.
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

bool writeTestWav (const juce::File& file)
{
    // 800 frames at 8 kHz last 0.1 s. The left channel has a single sample of 0.5 at 10 / 8000 s =
    // 1.25 ms, the right one is silent.
    juce::AudioBuffer<float> audio (2, 800);
    audio.clear();
    audio.setSample (0, 10, 0.5f);
    return writeWav (file, audio, 8000.0, 16);
}

bool writeSineWav (const juce::File& file, double frequency)
{
    juce::AudioBuffer<float> audio (1, 44100);

    // At 441 Hz, for example, a period is 100 samples and the first peak of 0.5 falls on i = 25.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0));

    return writeWav (file, audio, 44100.0, 32);
}

// The undo manager is declared before the state, so it exists when the state takes its address,
// and it outlives the state.
StateProcessor::StateProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout, int programs)
    : state (*this, &undoManager, "State", std::move (layout))
    , numPrograms (programs)
{
}

bool StateProcessor::waitUntilStored (const juce::String& id)
{
    return runMessageLoopUntil ([this, id]
                                {
                                    auto child = state.state.getChildWithProperty ("id", id);
                                    return child.isValid() && (float) child.getProperty ("value") == plain (id); },
                                2000);
}

// With three programs the normalised values are 0, 0.5 and 1. The divisor is at least 1, so a
// single program gives 0 instead of dividing by zero.
void StateProcessor::setCurrentProgram (int index)
{
    currentProgram = index;

    // Each program sets every parameter to its program number's share.
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost ((float) index / (float) juce::jmax (1, numPrograms - 1));
}

// Listens from construction to destruction, so the processor must outlive the counter.
GestureCounter::GestureCounter (juce::AudioProcessor& p)
    : processor (p)
{
    processor.addListener (this);
}

GestureCounter::~GestureCounter()
{
    processor.removeListener (this);
}

// Once set, nested stays set until reset. An index not seen before reads as not open, since the
// map adds it as false.
void GestureCounter::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    nested = nested || open[index];
    open[index] = true;
    ++begins[index];
}

void GestureCounter::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    open[index] = false;
    ++ends[index];
}

void GestureCounter::reset()
{
    begins.clear();
    ends.clear();
    changes.clear();
    open.clear();
    nested = false;
}

void stepMenu (juce::Component& window, juce::ComboBox& menu, int steps)
{
    const auto delta = steps > 0 ? 1 : -1;
    const juce::KeyPress key (steps > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey);

    for (int step = 0; step < std::abs (steps); ++step)
    {
        // Where the key moves the menu: its next enabled item that way, or
        // nowhere at its end.
        const auto from = menu.getSelectedItemIndex();
        auto to = from;

        // With item 1 disabled, a step down from 0 expects 2.
        for (auto i = from + delta; i >= 0 && i < menu.getNumItems(); i += delta)
        {
            if (menu.isItemEnabled (menu.getItemId (i)))
            {
                to = i;
                break;
            }
        }

        // The X server may take the window's focus away after the menu got
        // it (a late event on a busy machine), and a key pressed then goes
        // nowhere: the key is pressed while the menu has the focus, until the
        // menu took it.
        auto pressed = false;
        // A timeout leaves the whole function, so later steps are skipped. At the list's end the
        // selection cannot show that the key came, so there one press is enough.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              if (menu.getSelectedItemIndex() != from || (pressed && to == from))
                                                  return true;

                                              if (! menu.hasKeyboardFocus (true))
                                              {
                                                  // Focus may arrive through the message loop, so the
                                                  // key waits for a later pass.
                                                  menu.grabKeyboardFocus();
                                                  return false;
                                              }

                                              pressKey (window, key);
                                              pressed = true;
                                              return false; },
                                          10000))
            << "the menu took no key";
        EXPECT_EQ (menu.getSelectedItemIndex(), to);
    }

    pumpMessages();
}

namespace
{
// Searches depth first and returns the first showing component's handler with that title, or null;
// root itself is not tested.
juce::AccessibilityHandler* findAccessibleItem (juce::Component& root, const juce::String& title)
{
    for (auto* child : root.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && child->isShowing() && handler->getTitle() == title)
            return handler;

        if (auto* found = findAccessibleItem (*child, title))
            return found;
    }

    return nullptr;
}
} // namespace

bool chooseFromList (MouseDriver& mouse, juce::Component& window, juce::ComboBox& menu, const juce::String& itemText)
{
    mouse.click (window.getLocalArea (&menu, menu.getLocalBounds()).getCentre());

    juce::AccessibilityHandler* item = nullptr;
    const auto shown = runMessageLoopUntil ([&]
                                            {
                                                // The open list is the modal component. It is looked
                                                // up anew on each pass, as it may appear some time
                                                // after the click.
                                                auto* list = menu.isPopupActive() ? juce::Component::getCurrentlyModalComponent() : nullptr;
                                                item = list != nullptr ? findAccessibleItem (*list, itemText) : nullptr;
                                                return item != nullptr; },
                                            5000);

    if (! shown)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages();
        return false;
    }

    // The handler belongs to an item of the list, so it is used before the list closes.
    const auto picked = item->getActions().invoke (juce::AccessibilityActionType::press);
    runMessageLoopUntil ([&menu]
                         { return ! menu.isPopupActive(); },
                         5000);
    pumpMessages();
    // What the pick starts may fill the lists again before it settles.
    return picked && runMessageLoopUntil ([&menu, itemText]
                                          { return menu.getText() == itemText; },
                                          5000);
}
