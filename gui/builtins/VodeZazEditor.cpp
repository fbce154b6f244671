/*
 * Shows VodeZaz's channel, voice and mode settings and hands the user's choices back. A pick runs
 * the box's onChange, which calls a processor setter or stores the value directly; a change
 * message from the processor leads through changeListenerCallback to refresh, which reads the
 * state again. refresh mostly sets the controls without notification, so that showing a value does
 * not write it back. The shown fields remember what the lists hold, so an unrelated message leaves
 * them alone.
 */
#include "gui/builtins/VodeZazEditor.h"

#include "GuiBuiltinsImages.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"

namespace
{
bool isMpeMode (int mode)
{
    return mode == VodeZaz::mpeSynth || mode == VodeZaz::mpeKeyboard;
}

// The ids equal the numbers, so a handler can pass getSelectedId on as the value. Both ends are
// included, and first must be at least 1, because a ComboBox keeps id 0 for "nothing selected".
void addNumbers (juce::ComboBox& box, int first, int last)
{
    for (int n = first; n <= last; ++n)
        box.addItem (juce::String (n), n);
}
} // namespace

VodeZazEditor::VodeZazEditor (VodeZaz& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , background (getBackgroundPicture())
{
    setLookAndFeel (theme->lookAndFeel.get());

    const std::pair<juce::Label*, juce::ComboBox*> labelled[] = {
        {&poolLabel, &poolBox}, {&firstChannelLabel, &firstChannelBox}, {&voicesLabel, &voicesBox}, {&masterLabel, &masterBox}, {&modeLabel, &modeBox}};

    for (const auto& [label, box] : labelled)
    {
        label->setJustificationType (juce::Justification::centredRight);
        label->attachToComponent (box, true);

        if (box != &masterBox)
            addAndMakeVisible (box);
    }

    // Shown only in the MPE modes.
    addChildComponent (masterBox);

    addNumbers (voicesBox, 1, 16);
    voicesBox.addItem ("32", 32);
    voicesBox.addItem ("64", 64);
    // The ids start at 1, but the handler and refresh work with the item index, so the texts must
    // stay in the order of the processor's mode numbers: "Mono/EP" is mode 0.
    modeBox.addItemList ({"Mono/EP", "Chord", "Ch/AR", "Knob", "Knob/RT", "cc126", "cc126/RT", "MPE Synth", "MPE Kbd"}, 1);

    poolBox.onChange = [this]
    {
        // Id 0 means that nothing is selected, as in a box that was just cleared, and must not
        // reach the processor as a pool size.
        if (const auto id = poolBox.getSelectedId(); id > 0)
            processor.setPoolSize (id);
    };
    firstChannelBox.onChange = [this]
    {
        if (const auto id = firstChannelBox.getSelectedId(); id > 0)
            processor.setFirstMidiChannel (id);
    };
    voicesBox.onChange = [this]
    {
        if (const auto id = voicesBox.getSelectedId(); id > 0)
            processor.setVoicesPerChannel (id);
    };
    masterBox.onChange = [this]
    {
        if (const auto id = masterBox.getSelectedId(); id > 0)
            processor.mpeMasterChannel.store (id);
    };
    modeBox.onChange = [this]
    {
        if (const auto index = modeBox.getSelectedItemIndex(); index >= 0)
            processor.setMode (index);
    };

    randomToggle.setToggleState (processor.randomMode.load(), juce::dontSendNotification);
    randomToggle.onClick = [this]
    { processor.randomMode.store (randomToggle.getToggleState()); };
    resetButton.onClick = [this]
    { processor.reset(); };
    addAndMakeVisible (randomToggle);
    addAndMakeVisible (resetButton);

    refresh();
    processor.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

VodeZazEditor::~VodeZazEditor()
{
    processor.removeChangeListener (this);
    // The look-and-feel is held through theme, so the editor drops it before its members are
    // destroyed.
    setLookAndFeel (nullptr);
}

juce::Image VodeZazEditor::getBackgroundPicture()
{
    return juce::ImageCache::getFromMemory (GuiBuiltinsImages::VodeZazBackground_png, GuiBuiltinsImages::VodeZazBackground_pngSize);
}

void VodeZazEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
    g.drawImage (background, getLocalBounds().toFloat());
}

void VodeZazEditor::resized()
{
    // Two rows of boxes, each label left of its box; the sizes are upper
    // limits for a smaller window.
    auto row = getLocalBounds().withTrimmedLeft (20).withTrimmedTop (16).withHeight (24);
    // Cuts the next piece off the left of row, or what is left of it. The capture is by reference,
    // so assigning row again below makes the same lambda fill the second row.
    auto take = [&row] (int width)
    { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };

    // The gaps leave room for the attached labels. At the default width the boxes span 76 to 136,
    // 266 to 326 and 460 to 520, which leaves a margin of 20 at the right.
    take (56);
    poolBox.setBounds (take (60));
    take (130);
    firstChannelBox.setBounds (take (60));
    take (134);
    voicesBox.setBounds (take (60));
    // The two boxes share one place because refresh shows only one of them at a time.
    masterBox.setBounds (voicesBox.getBounds());

    row = getLocalBounds().withTrimmedLeft (20).withTrimmedTop (16 + 24 + 8).withHeight (24);
    randomToggle.setBounds (take (80));
    take (10);
    resetButton.setBounds (take (50));
    take (240);
    modeBox.setBounds (take (120));
}

void VodeZazEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The pool block has to run before the master block, which builds its list from shownFirstChannel
// and shownPoolSize.
void VodeZazEditor::refresh()
{
    const auto mode = processor.getMode();
    const auto mpe = isMpeMode (mode);

    if (processor.getVoicesPerChannel() != shownVoicesPerChannel)
    {
        shownVoicesPerChannel = processor.getVoicesPerChannel();
        voicesBox.setSelectedId (shownVoicesPerChannel, juce::dontSendNotification);
    }

    if (processor.getPoolSize() != shownPoolSize || processor.getFirstMidiChannel() != shownFirstChannel)
    {
        shownPoolSize = processor.getPoolSize();
        shownFirstChannel = processor.getFirstMidiChannel();

        // Clearing notifies later, with the selection the box then shows:
        // the refilled first-channel box sets the same channel again, which
        // resets the processor once after a pool change.
        poolBox.clear();
        addNumbers (poolBox, 2, 16);
        poolBox.setSelectedId (shownPoolSize, juce::dontSendNotification);
        firstChannelBox.clear();
        addNumbers (firstChannelBox, 1, 15);
        firstChannelBox.setSelectedId (shownFirstChannel, juce::dontSendNotification);
    }

    randomToggle.setToggleState (processor.randomMode.load(), juce::dontSendNotification);
    randomToggle.setEnabled (mode < VodeZaz::knob);
    modeBox.setSelectedItemIndex (mode, juce::dontSendNotification);

    voicesBox.setEnabled (mode == VodeZaz::monoEP);
    voicesLabel.setEnabled (voicesBox.isEnabled());
    voicesBox.setVisible (! mpe);
    voicesLabel.setVisible (! mpe);
    masterBox.setVisible (mpe);
    masterLabel.setVisible (mpe);

    // With first channel 2 and pool size 4, channels 2 to 6 are left out and the list offers 1 and
    // 7 to 16.
    if (mpe && processor.mpeMasterChannel.load() != shownMasterChannel)
    {
        shownMasterChannel = processor.mpeMasterChannel.load();
        masterBox.clear();

        // Every channel but the pool's and the one just past it.
        for (int channel = 1; channel <= 16; ++channel)
            if (channel < shownFirstChannel || channel > shownFirstChannel + shownPoolSize)
                masterBox.addItem (juce::String (channel), channel);

        // The later notification makes the handler store the same channel again. A channel missing
        // from the list reads back as id 0, which the handler ignores.
        masterBox.setSelectedId (shownMasterChannel, juce::sendNotificationAsync);
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VodeZaz> (juce::AudioProcessor&);
