#include "AboutBox.h"

#include "platform/UiServices.h"

AboutBox::LinkLine::LinkLine (const juce::String& text, const juce::String& urlToOpen)
    : juce::Label ({}, text)
    , url (urlToOpen)
{
    setColour (juce::Label::textColourId, juce::Colour (0xff29c49f));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AboutBox::LinkLine::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasClicked())
        UiServices::get().openUrl (url);
}

AboutBox::AboutBox()
    : productLine ("PLEXA by Corvantis", productUrl)
    , openSourceLine ("Includes Free/Open-Source software components", openSourceUrl)
    , creditsLine ({}, "Made by the Corvantis team and contributors")
    , vstLine ({}, "VST PlugIn Technology by Steinberg Media Technologies")
{
    creditsLine.setColour (juce::Label::textColourId, juce::Colours::white);
    vstLine.setColour (juce::Label::textColourId, juce::Colours::white);

    for (auto* line : std::initializer_list<juce::Label*>{&productLine, &creditsLine, &openSourceLine, &vstLine})
    {
        line->setJustificationType (juce::Justification::centredTop);
        addAndMakeVisible (line);
    }

    setSize (width, height);
}

void AboutBox::show()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About Plexa";
    options.dialogBackgroundColour = juce::Colour (0xffd3d3d3);
    options.content.setOwned (new AboutBox());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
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
        const auto h = juce::jmax (0, juce::jmin (getHeight() - y, 24));
        line->setBounds (10, y, w, h);
        y += h;
    }
}
