/*
 * Builds and shows the about dialog's content: four centred text lines on a plain background. The
 * constructor sets texts, colours and size, show puts a new box into a dialog and hands it to
 * WindowPlacement, and resized stacks the lines from the top.
 */
#include "AboutBox.h"
#include "gui/toolkit/WindowPlacement.h"

AboutBox::AboutBox()
    : creditsLine ({}, "Made by the Corvantis team and contributors")
    , vstLine ({}, "VST PlugIn Technology by Steinberg Media Technologies")
{
    productLine.setText ("PLEXA by Corvantis", juce::dontSendNotification);
    openSourceLine.setText ("Includes Free/Open-Source software components", juce::dontSendNotification);
    creditsLine.setColour (juce::Label::textColourId, juce::Colours::white);
    vstLine.setColour (juce::Label::textColourId, juce::Colours::white);

    for (auto* line : std::initializer_list<juce::Label*>{&productLine, &creditsLine, &openSourceLine, &vstLine})
    {
        line->setJustificationType (juce::Justification::centredTop);
        addAndMakeVisible (line);
    }

    setSize (width, height);
}

void AboutBox::show (EditorResources& resources)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About Plexa";
    options.dialogBackgroundColour = juce::Colour (0xffd3d3d3);
    options.content.setOwned (new AboutBox());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    WindowPlacement::launchOnScreen (resources, options);
}

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (theme->deepTealColour);
}

void AboutBox::resized()
{
    const auto w = juce::jmax (getWidth() - 20, 0);
    auto y = 10;

    for (auto* line : std::initializer_list<juce::Label*>{&productLine, &creditsLine, &openSourceLine, &vstLine})
    {
        // Each line takes 24 pixels or what is left of the height, so none reaches past the bottom
        // edge. At the default height of 116 the lines fill 10 to 106; in a box 50 high they get
        // 24, 16, 0 and 0.
        const auto h = juce::jmax (0, juce::jmin (getHeight() - y, 24));
        line->setBounds (10, y, w, h);
        y += h;
    }
}
