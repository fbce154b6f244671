// The transport panel: its time and position formats, which buttons a
// trigger mode allows, the key pair, the patch's tempo and the trigger-mode
// menu, driven through its controls and checked on the transport.
#include "common/TestMessageLoop.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "engine/render/Transport.h"
#include "gui/panels/TransportComponent.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class TransportPanelTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    std::unique_ptr<PlexaProcessor> processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
    Transport& transport = processor->getTransport();
};
} // namespace

TEST_F (TransportPanelTest, TimeAndPositionFormats)
{
    struct TimeCase
    {
        double seconds;
        const char* text;
    };
    const TimeCase times[] = {
        {0.0, "00:00:00.000"},
        {1.2345, "00:00:01.234"},
        {61.5, "00:01:01.500"},
        {3723.007, "01:02:03.007"},
        {36000.0, "10:00:00.000"},
    };
    for (const auto& c : times)
        EXPECT_EQ (TransportComponent::formatTime (c.seconds), c.text) << c.seconds;

    EXPECT_EQ (TransportComponent::formatBeat (1, 1, 1, 0), "1.01.01.000");
    EXPECT_EQ (TransportComponent::formatBeat (12, 3, 16, 59), "12.03.16.059");

    // The labels follow the clock: two bars and a beat at 120 bpm in 4/4
    // is 4.5 s, bar 3 beat 2.
    TransportComponent panel (processor->getRoot().getSettings(), transport, processor->getMidiInput(), processor->getBroadcasters(), processor->isPluginInstance());
    transport.setTempo (120.0);
    transport.playHead.setSampleRate (48000.0);
    transport.setPlaying (true);
    transport.playHead.advance (48000 * 9 / 2);
    panel.refresh();
    EXPECT_EQ (panel.timeLabel.getText(), "00:00:04.500");
    EXPECT_EQ (panel.beatLabel.getText(), "3.02.01.000");

    // Rewind shows the start at once, in its one-digit-hours form, until
    // the next change message.
    transport.setTriggerMode (Transport::manualStartStop);
    transport.setPlaying (false);
    panel.refresh();
    ASSERT_TRUE (panel.rewindButton.isVisible());
    panel.rewindButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (transport.playHead.getTimeInSeconds(), 0.0);
    EXPECT_EQ (panel.timeLabel.getText(), "0:00:00.000");
    EXPECT_EQ (panel.beatLabel.getText(), "1.01.01.000");
    panel.refresh();
    EXPECT_EQ (panel.timeLabel.getText(), "00:00:00.000");
}

TEST_F (TransportPanelTest, TriggerModesEnableTheButtonsAndTheMenuSetsTheMode)
{
    TransportComponent panel (processor->getRoot().getSettings(), transport, processor->getMidiInput(), processor->getBroadcasters(), processor->isPluginInstance());

    struct Case
    {
        int mode;
        bool buttonsEnabled;
        const char* shownText;
    };
    const Case cases[] = {
        {0, true, "Manual start/stop"},
        {1, false, "MIDI / Quick Stop"},
        {2, true, "MIDI / Restart"},
        {3, true, "MIDI / Manual stop"},
        {4, false, "MIDI / Latch"},
        {6, false, ""}, // a bar trigger mode from a patch: no item
    };

    for (const auto& c : cases)
    {
        transport.setTriggerMode (c.mode);
        panel.refresh();
        EXPECT_EQ (panel.startButton.isEnabled(), c.buttonsEnabled) << c.mode;
        EXPECT_EQ (panel.stopButton.isEnabled(), c.buttonsEnabled) << c.mode;
        EXPECT_EQ (panel.triggerBox.getText(), c.shownText) << c.mode;
    }

    // The default mode stops the clock at once; the menu changes it.
    panel.triggerBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (transport.getTriggerMode(), Transport::midiManualStop);
    EXPECT_TRUE (panel.startButton.isEnabled());

    // Start and stop through the buttons; stop gives way to rewind at once.
    panel.startButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (transport.isPlaying());
    panel.refresh();
    EXPECT_TRUE (panel.stopButton.isVisible());
    panel.stopButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_FALSE (panel.stopButton.isVisible());
    EXPECT_TRUE (panel.rewindButton.isVisible());

    // Time signature, division, tempo and follow mode reach the transport.
    panel.numeratorBox.setSelectedId (7, juce::sendNotificationSync);
    panel.denominatorBox.setSelectedId (8, juce::sendNotificationSync);
    panel.beatDivisionBox.setSelectedId (32, juce::sendNotificationSync);
    panel.followBox.setSelectedId (3, juce::sendNotificationSync);
    panel.tempoBox.setValue (97.5, true);
    EXPECT_EQ (transport.playHead.getTimeSignature().numerator, 7);
    EXPECT_EQ (transport.playHead.getTimeSignature().denominator, 8);
    EXPECT_EQ (transport.playHead.beatDivision, 32);
    EXPECT_EQ (transport.followHost.load(), Transport::followHostAlways);
    EXPECT_DOUBLE_EQ (transport.getTempo(), 97.5);

    // The numerator box has no 1.
    transport.setTimeSigNumerator (1);
    panel.refresh();
    EXPECT_EQ (panel.numeratorBox.getSelectedId(), 0);
}

TEST_F (TransportPanelTest, KeyPairAndThePatchTempo)
{
    TransportComponent panel (processor->getRoot().getSettings(), transport, processor->getMidiInput(), processor->getBroadcasters(), processor->isPluginInstance());
    EXPECT_EQ (panel.referenceLabel.getText(), "--");

    // Each key box limits the other: a low key of 80 raises the high key's
    // floor to 80, and a high key of 72 caps the low key at 72.
    panel.lowKeyBox.setValue (80);
    EXPECT_EQ (transport.lokey.load(), 80);
    EXPECT_EQ (panel.highKeyBox.getMinimum(), 80);
    panel.highKeyBox.setValue (60);
    EXPECT_EQ (transport.hikey.load(), 80);

    transport.setKeyRange (0, 72);
    panel.refresh();
    EXPECT_EQ (panel.lowKeyBox.getMaximum(), 72);
    EXPECT_EQ (panel.highKeyBox.getMinimum(), 0);
    panel.lowKeyBox.setValue (100);
    EXPECT_EQ (transport.lokey.load(), 72);
    EXPECT_EQ (transport.hikey.load(), 72);

    // The patch's own tempo stays shown when the tempo changes.
    auto bpmData = transport.createXml ("bpmData");
    bpmData->setAttribute ("bpm", 97.5);
    transport.restoreFromXml (*bpmData);
    transport.setTempo (140.0);
    panel.refresh();
    EXPECT_EQ (panel.referenceLabel.getText(), "97.50");
    EXPECT_EQ (panel.tempoBox.getButtonText(), "140.00");
    transport.resetToDefaults();
    panel.refresh();
    EXPECT_EQ (panel.referenceLabel.getText(), "--");
}

TEST_F (TransportPanelTest, APluginClockRunningOnItsOwnKeepsItsTempo)
{
    TransportComponent panel (processor->getRoot().getSettings(), transport, processor->getMidiInput(), processor->getBroadcasters(), processor->isPluginInstance());
    transport.setTriggerMode (Transport::manualStartStop);

    struct Case
    {
        int follow;
        bool playing, tempoEnabled;
    };
    const Case cases[] = {
        {Transport::followHostNever, false, true},
        {Transport::followHostNever, true, false},
        {Transport::followHostWhenRunning, true, true},
        {Transport::followHostAlways, true, true},
    };

    for (const auto& c : cases)
    {
        transport.followHost = c.follow;
        transport.setPlaying (c.playing);
        panel.refresh();
        EXPECT_EQ (panel.tempoBox.isEnabled(), c.tempoEnabled) << c.follow << " " << c.playing;
    }
}

TEST_F (TransportPanelTest, LayoutAtTheFooterSizeAndBelowItsMargins)
{
    TransportComponent panel (processor->getRoot().getSettings(), transport, processor->getMidiInput(), processor->getBroadcasters(), processor->isPluginInstance());
    panel.setBounds (0, 0, 900, 82);

    // Inner height 50: rows of 24 at the top and bottom; the button column
    // is 100 wide.
    EXPECT_EQ (panel.startButton.getBounds(), juce::Rectangle<int> (16, 18, 50, 46));
    EXPECT_EQ (panel.stopButton.getBounds(), juce::Rectangle<int> (66, 18, 50, 46));
    EXPECT_EQ (panel.timeLabel.getBounds(), juce::Rectangle<int> (136, 16, 120, 24));
    EXPECT_EQ (panel.beatLabel.getBounds(), juce::Rectangle<int> (136, 42, 120, 24));
    EXPECT_EQ (panel.highKeyBox.getBounds(), juce::Rectangle<int> (276, 16, 36, 24));
    EXPECT_EQ (panel.triggerBox.getBounds(), juce::Rectangle<int> (332 + 60, 16, 160, 24));
    EXPECT_EQ (panel.followLabel.getBounds(), juce::Rectangle<int> (338, 42, 80, 24));
    EXPECT_EQ (panel.numeratorBox.getBounds(), juce::Rectangle<int> (582, 16, 56, 24));
    EXPECT_EQ (panel.beatDivisionBox.getBounds(), juce::Rectangle<int> (648, 46, 56, 20));
    EXPECT_EQ (panel.tempoBox.getBounds(), juce::Rectangle<int> (734, 42, 80, 24));

    // Narrower, as in the smallest window or beside a wide browser: the
    // gaps and then the columns give up pixels, each text still fits, and
    // the columns keep their order without running into each other.
    for (auto width : {860, 760, 700, 680})
    {
        SCOPED_TRACE (width);
        panel.setBounds (0, 0, width, 82);
        const auto texts = findUnfittingTexts (panel);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);

        juce::Component* order[] = {&panel.stopButton, &panel.timeLabel, &panel.highKeyBox, &panel.triggerBox, &panel.numeratorBox, &panel.beatDivisionBox, &panel.tempoBox};
        for (size_t i = 1; i < std::size (order); ++i)
            EXPECT_LE (order[i - 1]->getRight(), order[i]->getX());
        EXPECT_LE (panel.followLabel.getRight(), panel.followBox.getX());
        EXPECT_LE (panel.tempoBox.getRight(), width - 16);
    }

    panel.setBounds (0, 0, 31, 82);
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getBounds().isEmpty());
}
