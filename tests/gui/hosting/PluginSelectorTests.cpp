// The plug-in selector: its search grammar, the kinds it lists, the row
// texts, keyboard navigation and Return, its layout and row painting, and
// its call-out box as the engine's chooser.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "gui/hosting/PluginSelector.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
// Tests the selector both as a bare component and inside the call-out box that its chooser opens.
// The known list is filled first; a selector then shows the types of its kind whose row text
// passes the search, and selects the first of them. The arrow keys move that selection, and Return
// hands the selected description to a callback. Button clicks and the closing of the box arrive
// through the message loop, so checks on them come after pumping or waiting.
class PluginSelectorTest : public HostingGuiTest
{
protected:
    void SetUp() override
    {
        // Tape Echo comes in two formats to test rows of equal name, and Grand Piano is the one
        // scanned instrument. The path of Bundled Comp lies in the factory folder, which is what
        // marks it as the program's own.
        addKnownTypes ({makeType ("Tape Echo", "VST3", "Acme Audio"),
                        makeType ("Tape Echo", "VST", "Acme Audio"),
                        makeType ("Big Reverb", "VST3", "Reverb Works"),
                        makeType ("Grand Piano", "VST3", "Keys Inc", true),
                        makeType ("Bundled Comp", "VST", "Corvantis", false, {}, settings->getFactoryVstFolder().getChildFile ("Bundled Comp.so").getFullPathName())});
    }

    // Gives the shown types in display order as "Tape Echo (VST3)", so comparisons cover the
    // sorting as well as the selection of types.
    static juce::StringArray names (const PluginSelector& selector)
    {
        juce::StringArray result;

        for (auto& entry : selector.getShownTypes())
            result.add (entry.description.descriptiveName + " (" + entry.description.pluginFormatName + ")");

        return result;
    }
};
} // namespace

// White space separates the words of a search. Each word has to occur somewhere in the row text,
// in any order and with case ignored; quotes hold a phrase together, and a leading exclamation
// mark demands absence.
TEST_F (PluginSelectorTest, SearchGrammar)
{
    const juce::String row = "Tape Echo (VST3/effect) Acme Audio";

    struct Case
    {
        const char* search;
        bool passes;
    };

    // An empty search passes because it demands nothing. A lone "!" fails, as the empty text it
    // negates is found in every row, and "! tape" fails with it because the space makes it a word
    // of its own. The negated phrase passes since the row contains no quote marks, so the quoted
    // text is indeed absent.
    const Case cases[] = {
        {"", true},
        {"tape", true},
        {"TAPE echo", true},
        {"echo tape", true},
        {"vst3 acme", true},
        {"tape reverb", false},
        {"\"tape echo\"", true},
        {"\"echo tape\"", false},
        {"\"\"", true},
        {"!reverb", true},
        {"!echo", false},
        {"!", false},
        {"! tape", false},
        {"!\"tape echo\"", true}, // the quotes stay part of a negated word
        {"vst3 !reverb", true},
        {"  tape\techo\n", true},
        {"(vst3/effect)", true},
        {"/inst", false},
    };

    for (auto& c : cases)
        EXPECT_EQ (PluginSelector::matchesSearch (row, c.search), c.passes) << "\"" << c.search << "\"";
}

TEST_F (PluginSelectorTest, KindsRowTextsAndSearchesOverTheKnownPlugins)
{
    PluginSelector all (PluginChooser::anyPlugin, resources());
    PluginSelector instruments (PluginChooser::instruments, resources());
    PluginSelector effects (PluginChooser::effects, resources());

    // Row texts: the kind only where everything is listed; the program's own
    // plug-ins are marked.
    EXPECT_EQ (all.getRowText (makeType ("Tape Echo", "VST3", "Acme Audio")), "Tape Echo (VST3/effect) Acme Audio");
    EXPECT_EQ (all.getRowText (makeType ("Grand Piano", "VST3", "Keys Inc", true)), "Grand Piano (VST3/inst) Keys Inc");
    EXPECT_EQ (effects.getRowText (makeType ("Tape Echo", "VST", "Acme Audio")), "Tape Echo (VST) Acme Audio");
    // The lookup goes by file path and gives the entry stored in SetUp; its place in the factory
    // folder earns the mark at the end of the text.
    EXPECT_TRUE (effects.getRowText (*manager->knownList.getTypeForFile (settings->getFactoryVstFolder().getChildFile ("Bundled Comp.so").getFullPathName())).endsWith (" [STD]"));

    // The effects kind lists the container and the MIDI monitor among the
    // effects, and no other instrument.
    auto shownEffects = names (effects);
    EXPECT_TRUE (shownEffects.contains ("ComboBox (Built-In)"));
    EXPECT_TRUE (shownEffects.contains ("MIDI Monitor (Built-In)"));
    EXPECT_FALSE (shownEffects.contains ("Grand Piano (VST3)"));
    EXPECT_FALSE (shownEffects.contains ("Sine Wave Synth (Built-In)"));
    // The two exceptions may be flagged as instruments and are still listed here; another
    // instrument in the list would fail.
    for (auto& entry : effects.getShownTypes())
        EXPECT_TRUE (! entry.description.isInstrument || entry.description.name == "ComboBox" || entry.description.name == "MIDI Monitor")
            << entry.description.name;

    for (auto& entry : instruments.getShownTypes())
        EXPECT_TRUE (entry.description.isInstrument) << entry.description.name;
    EXPECT_EQ (all.getShownTypes().size(), manager->sortedTypes.size());

    struct Case
    {
        PluginSelector* selector;
        const char* search;
        juce::StringArray expected;
    };

    // Searches see the whole row text and not just the name: "o (vst3" spans the end of a name and
    // the format, which fits Piano and Echo but not Reverb, and "std" finds the mark of the
    // bundled plug-in. "acme /inst" finds nothing because Acme's types are effects.
    const Case cases[] = {
        {&all, "tape", {"Tape Echo (VST)", "Tape Echo (VST3)"}},
        {&all, "vst3 !reverb !built", {"Grand Piano (VST3)", "Tape Echo (VST3)"}},
        {&all, "\"o (vst3\"", {"Grand Piano (VST3)", "Tape Echo (VST3)"}},
        {&all, "std", {"Bundled Comp (VST)"}},
        {&all, "acme /inst", {}},
        {&instruments, "piano", {"Grand Piano (VST3)"}},
        {&instruments, "echo", {}},
        {&effects, "!", {}},
        {&effects, "reverb works", {"Big Reverb (VST3)"}},
    };

    for (auto& c : cases)
    {
        // The selectors are used again from case to case, so a search must replace the previous
        // result, and an empty one must drop the old selection to -1.
        c.selector->updateList (c.search);
        EXPECT_EQ (names (*c.selector), c.expected) << c.search;
        // The best-sorted match is selected at once.
        EXPECT_EQ (c.selector->listBox.getSelectedRow(), c.expected.isEmpty() ? -1 : 0) << c.search;
    }
}

TEST_F (PluginSelectorTest, ArrowsWrapAndReturnLoadsTheSelectedRow)
{
    PluginSelector selector (PluginChooser::anyPlugin, resources());
    selector.setSize (400, 400);
    MouseDriver onScreen (selector);

    // The layout of the usual size.
    EXPECT_EQ (selector.searchEditor.getBounds(), juce::Rectangle<int> (70, 10, 310, 24));
    // The list ends at 356 and the button begins at 366, which leaves a gap of 10; the button ends
    // at 390, 10 above the lower edge.
    EXPECT_EQ (selector.listBox.getBounds(), juce::Rectangle<int> (10, 40, 380, 316));
    EXPECT_EQ (selector.loadButton.getBounds(), juce::Rectangle<int> (10, 366, 380, 24));
    EXPECT_EQ (selector.listBox.findColour (juce::ListBox::backgroundColourId), theme->deepTealColour);

    juce::Array<juce::PluginDescription> chosen;
    selector.onPluginChosen = [&] (const juce::PluginDescription& d)
    { chosen.add (d); };

    selector.updateList ("echo");
    // Two rows are the least that can show wrapping: up from 0 leads to 1, and down from 1 leads
    // back to 0.
    ASSERT_EQ (selector.getShownTypes().size(), 2);

    // The keys go to the search box, which passes them on to the list, so the user can move the
    // selection while typing.
    auto press = [&] (int keyCode)
    { selector.searchEditor.keyPressed (juce::KeyPress (keyCode)); };

    press (juce::KeyPress::upKey);
    EXPECT_EQ (selector.listBox.getSelectedRow(), 1);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (selector.listBox.getSelectedRow(), 0);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (selector.listBox.getSelectedRow(), 0);

    // Nothing selected: the arrows do nothing.
    selector.listBox.deselectAllRows();
    press (juce::KeyPress::downKey);
    EXPECT_EQ (selector.listBox.getSelectedRow(), -1);

    // Return loads the selected row (the button's click arrives as a
    // message).
    selector.listBox.selectRow (1);
    press (juce::KeyPress::returnKey);
    pumpMessages();
    ASSERT_EQ (chosen.size(), 1);
    // VST sorts before VST3, so row 1 is the VST3 version.
    EXPECT_EQ (chosen[0].pluginFormatName, "VST3");

    // Return with an empty list does nothing.
    selector.updateList ("no such plug-in");
    press (juce::KeyPress::returnKey);
    pumpMessages();
    // Still the one pick from before.
    EXPECT_EQ (chosen.size(), 1);

    // The selected row is filled dark green, the others not.
    selector.updateList ("echo");
    pumpMessages();
    auto& list = selector.listBox;
    // Near the right edge, past the row text, so the pixels show the fill. The new search has
    // selected row 0, and row 1 serves as the unselected one.
    const auto x = list.getWidth() - 30;
    EXPECT_EQ (pixelAt (list, x, list.getRowPosition (0, true).getCentreY()), juce::Colour (PluginSelector::selectedRowColour));
    EXPECT_TRUE (coloursNear (pixelAt (list, x, list.getRowPosition (1, true).getCentreY()), theme->deepTealColour));
}

// Runs the whole path twice, from launch to a closed box: once with a pick and once without.
TEST_F (PluginSelectorTest, TheChooserOpensACallOutBoxThatTypingAndReturnClose)
{
    PluginSelector::Chooser chooser{[this]() -> EditorResources&
                                    { return resources(); }};
    juce::Array<juce::PluginDescription> picks;

    chooser.launch (PluginChooser::effects, {200, 200, 40, 20}, [&] (const juce::PluginDescription& d)
                    { picks.add (d); });

    auto* selector = findOpenEditor<PluginSelector>();
    // The box is open as soon as launch returns, without pumping, and the pointer is used right
    // below.
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getWidth(), 400);
    EXPECT_EQ (selector->getHeight(), 400);

    typeText (selector->searchEditor, "big");
    // Lets the typed text reach the list before the shown types are read.
    pumpMessages();
    EXPECT_EQ (names (*selector), juce::StringArray ("Big Reverb (VST3)"));

    pressKey (selector->searchEditor, juce::KeyPress (juce::KeyPress::returnKey));
    // The box closes later, through messages, and takes the selector with it, so the old pointer
    // must not be used after this wait.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PluginSelector>() == nullptr; },
                                      2000));
    ASSERT_EQ (picks.size(), 1);
    EXPECT_EQ (picks[0].name, "Big Reverb");

    // Escape closes the box without a pick.
    chooser.launch (PluginChooser::effects, {200, 200, 40, 20}, [&] (const juce::PluginDescription& d)
                    { picks.add (d); });
    // Looks the selector up anew, as the second launch made another one.
    selector = findOpenEditor<PluginSelector>();
    ASSERT_NE (selector, nullptr);
    pressKey (selector->searchEditor, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PluginSelector>() == nullptr; },
                                      2000));
    EXPECT_EQ (picks.size(), 1);
}
