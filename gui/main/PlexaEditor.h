#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/GuiTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PlexaProcessor;
class Transport;

// The processor's editor, in its least form: the patch name, the list of
// layers, an Operations menu with "Revert to default window size" and, once
// given a transport, a footer with the transport's play button and tempo.
//
// It sizes itself from "windowWidth" x "windowHeight". In the standalone
// program every size change it makes itself (reverting the size, a new
// "guiScaleFactor") ends with a change message, on which the window content
// and the window follow its size; the window's border of windowBorder pixels
// on each side is why sizes it requests there include 2 x windowBorder.
//
// Message thread only.
class PlexaEditor : public juce::AudioProcessorEditor, public juce::ChangeBroadcaster, private EventListener
{
public:
    static constexpr int windowBorder = 2;
    static constexpr int defaultWindowWidth = 980;
    static constexpr int defaultWindowHeight = 690;
    static constexpr int sidebarWidth = 280;
    static constexpr int dividerWidth = 5;
    static constexpr int minWidth = 900, minHeight = 400;
    static constexpr int maxWidth = 2800, maxHeight = 2400;
    static constexpr juce::uint32 backgroundColour = 0xff141414;
    static constexpr juce::uint32 audioNoticeColour = 0xfff0a030;

    // Operations menu items.
    static constexpr int revertWindowSizeItem = 3;

    explicit PlexaEditor (PlexaProcessor& processor);
    ~PlexaEditor() override;

    // The processor's editor maker: a plug-in's editor gets the transport
    // panel at once (the standalone window content adds it itself).
    static juce::AudioProcessorEditor* create (PlexaProcessor& processor);

    // Makes create the maker of every processor's editor in this program,
    // and hands the built-ins their editors.
    static void install();

    // Creates the footer's transport panel for transport, replacing any
    // previous one.
    void createTransportPanel (Transport& transport);
    bool hasTransportPanel() const noexcept { return transportPanel != nullptr; }

    // "Revert to default window size": 980 x 690, 285 wider when
    // "autoOpenBrowser" is on, plus the window border in the standalone
    // program; then a change message.
    void revertWindowSize();

    // Shows the Operations menu and carries out the choice.
    void showOperationsMenu();
    void operationsMenuChosen (int itemId);

    // A warning in the header that there is no audio output (the standalone
    // program without an audio device); empty hides it.
    void setAudioOutputNotice (const juce::String& text);
    juce::String getAudioOutputNotice() const { return audioNoticeLabel.getText(); }
    bool isAudioOutputNoticeShown() const noexcept { return audioNoticeLabel.isVisible(); }

    // The lines of the layer list as shown.
    juce::StringArray getLayerLines() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class TransportPanel;

    void eventReceived (EventBroadcaster* source, int eventId) override;
    void guiScaleFactorChanged();
    void refreshFromProcessor();
    int standaloneBorder() const noexcept;

    PlexaProcessor& processor;
    juce::SharedResourcePointer<UserSettings> settings;
    juce::SharedResourcePointer<GuiTheme> theme;
    float guiScale = 1.0f;

    juce::Label titleLabel, patchLabel, audioNoticeLabel;
    juce::TextButton operationsButton{"Operations"};
    juce::StringArray layerLines;
    std::unique_ptr<TransportPanel> transportPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexaEditor)
};
