#include "PlexaEditor.h"

#include "engine/layers/LayerProcessor.h"
#include "engine/PlexaProcessor.h"
#include "platform/UiServices.h"

//==============================================================================
// The footer's transport panel: the play button and the tempo.
class PlexaEditor::TransportPanel final : public juce::Component, private juce::ChangeListener
{
public:
    explicit TransportPanel (Transport& transportToShow)
        : transport (transportToShow)
    {
        playButton.setClickingTogglesState (false);
        playButton.onClick = [this]
        { transport.setPlaying (! transport.isPlaying()); };
        addAndMakeVisible (playButton);

        tempoLabel.setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (tempoLabel);

        transport.addChangeListener (this);
        refresh();
    }

    ~TransportPanel() override
    {
        transport.removeChangeListener (this);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        playButton.setBounds (area.removeFromLeft (80));
        area.removeFromLeft (8);
        tempoLabel.setBounds (area);
    }

    void refresh()
    {
        playButton.setButtonText (transport.isPlaying() ? "Stop" : "Play");
        tempoLabel.setText (juce::String (transport.getTempo(), 1) + " bpm", juce::dontSendNotification);
    }

    Transport& transport;
    juce::TextButton playButton;
    juce::Label tempoLabel;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
};

//==============================================================================
PlexaEditor::PlexaEditor (PlexaProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , processor (processorToEdit)
{
    guiScale = (float) settings->getGuiScaleFactor();
    setLookAndFeel (theme->lookAndFeel.get());

    // The key zones light pressed keys and the key under the mouse in the
    // theme's colours.
    processor.getKeyZones().setThemeColours (theme->getKeyDownColour(), theme->getMouseOverColour());

    if (processor.isPluginInstance())
    {
        if (! processor.isEmbeddedInstance())
            setScaleFactor (guiScale);

        setResizable (true, true);
        setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    }

    titleLabel.setText ("Plexa", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    patchLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (patchLabel);

    audioNoticeLabel.setColour (juce::Label::textColourId, juce::Colour (audioNoticeColour));
    audioNoticeLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    audioNoticeLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (audioNoticeLabel);

    operationsButton.onClick = [this]
    { showOperationsMenu(); };
    addAndMakeVisible (operationsButton);

    processor.getEventBroadcaster().addListener (this);
    settings->addListener (this);
    refreshFromProcessor();

    setSize (settings->getWindowWidth(), settings->getWindowHeight());
}

PlexaEditor::~PlexaEditor()
{
    settings->removeListener (this);
    processor.getEventBroadcaster().removeListener (this);
    transportPanel.reset();
    setLookAndFeel (nullptr);
}

juce::AudioProcessorEditor* PlexaEditor::create (PlexaProcessor& processor)
{
    auto* editor = new PlexaEditor (processor);

    if (processor.isPluginInstance())
        editor->createTransportPanel (processor.getTransport());

    return editor;
}

void PlexaEditor::install()
{
    PlexaProcessor::setEditorFactory (&PlexaEditor::create);
}

void PlexaEditor::createTransportPanel (Transport& transport)
{
    transportPanel = std::make_unique<TransportPanel> (transport);
    addAndMakeVisible (*transportPanel);
    resized();
}

int PlexaEditor::standaloneBorder() const noexcept
{
    return processor.isPluginInstance() ? 0 : 2 * windowBorder;
}

void PlexaEditor::revertWindowSize()
{
    auto width = defaultWindowWidth;

    if (settings->getAutoOpenBrowser())
        width += dividerWidth + sidebarWidth;

    setSize (width + standaloneBorder(), defaultWindowHeight + standaloneBorder());
    sendChangeMessage();
}

void PlexaEditor::setAudioOutputNotice (const juce::String& text)
{
    audioNoticeLabel.setText (text, juce::dontSendNotification);
    audioNoticeLabel.setVisible (text.isNotEmpty());
}

void PlexaEditor::showOperationsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (revertWindowSizeItem, "Revert to default window size");
    operationsMenuChosen (UiServices::get().showMenu (menu));
}

void PlexaEditor::operationsMenuChosen (int itemId)
{
    if (itemId == revertWindowSizeItem)
        revertWindowSize();
}

//==============================================================================
void PlexaEditor::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source == &settings.get())
    {
        if (eventId == UserSettings::getPosition (UserSettings::SettingId::guiScaleFactor))
            guiScaleFactorChanged();
        return;
    }

    // Patch and layer changes: the names shown follow.
    if (eventId >= PlexaProcessor::eventInstrumentLayersChanged)
        refreshFromProcessor();
}

void PlexaEditor::guiScaleFactorChanged()
{
    const auto scale = (float) settings->getGuiScaleFactor();

    if (processor.isPluginInstance())
    {
        if (scale != guiScale)
        {
            guiScale = scale;
            setScaleFactor (scale);
        }
        return;
    }

    auto& desktop = juce::Desktop::getInstance();

    if (desktop.getGlobalScaleFactor() != scale)
    {
        // The new scale keeps the window's pixels and so shrinks or grows
        // everything inside it in the scale's units; the editor asks for its
        // old size again, so that the window grows or shrinks instead. Like
        // every size the editor asks for itself in the standalone program,
        // this one includes the window's border.
        const auto width = getWidth(), height = getHeight();
        desktop.setGlobalScaleFactor (scale);
        setSize (width + standaloneBorder(), height + standaloneBorder());
        sendChangeMessage();
    }
}

void PlexaEditor::refreshFromProcessor()
{
    const auto name = processor.getMetadata().name;
    patchLabel.setText (name.isNotEmpty() ? name : juce::String ("[no patch name]"), juce::dontSendNotification);

    layerLines.clear();
    processor.forEachLayer ([this] (const LayerProcessor& layer)
                            {
                                auto line = layer.getDisplayName (": ");
                                const auto muteState = layer.muteState.load();

                                if (layer.getKind() == LayerProcessor::instrumentKind && muteState != LayerProcessor::muteStatePlaying)
                                    line << (muteState == LayerProcessor::muteStateMuted ? " (muted)" : " (solo)");

                                layerLines.add (line); });
    repaint();
}

juce::StringArray PlexaEditor::getLayerLines() const
{
    return layerLines;
}

//==============================================================================
void PlexaEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    auto area = getLocalBounds().reduced (12);
    area.removeFromTop (80);
    if (transportPanel != nullptr)
        area.removeFromBottom (60);

    g.setColour (juce::Colours::white);
    g.setFont (15.0f);

    for (const auto& line : layerLines)
    {
        if (area.getHeight() < 20)
            break;

        g.drawText (line, area.removeFromTop (22), juce::Justification::centredLeft, true);
    }
}

void PlexaEditor::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto header = area.removeFromTop (68);

    operationsButton.setBounds (header.removeFromRight (120).withSizeKeepingCentre (120, 28));
    audioNoticeLabel.setBounds (header.removeFromRight (juce::jmin (420, header.getWidth() / 2)).withTrimmedRight (12));
    titleLabel.setBounds (header.removeFromTop (34));
    patchLabel.setBounds (header);

    if (transportPanel != nullptr)
        transportPanel->setBounds (area.removeFromBottom (48));
}
