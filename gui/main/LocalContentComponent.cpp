#include "LocalContentComponent.h"

LocalContentComponent::LocalContentComponent (juce::Colour backgroundColour)
    : background (backgroundColour)
{
    // Clicks on a picture reach the viewer, which closes on them.
    imageView.setImagePlacement (juce::RectanglePlacement::centred);
    imageView.setInterceptsMouseClicks (false, false);
    addChildComponent (imageView);

    pageView.setMultiLine (true, true);
    pageView.setReadOnly (true);
    pageView.setCaretVisible (false);
    pageView.setScrollbarsShown (true);
    addChildComponent (pageView);

    // Without a web view there is no page history to go back in.
    backButton.setEnabled (false);
    addChildComponent (backButton);
    closeButton.onClick = [this]
    { close(); };
    addChildComponent (closeButton);
}

void LocalContentComponent::showPage (const juce::String& text)
{
    imageView.setVisible (false);
    pageView.setText (text, false);
    pageView.setVisible (true);
    backButton.setVisible (true);
    closeButton.setVisible (true);
}

bool LocalContentComponent::showImage (const juce::String& url)
{
    showPage (url + "\n\nThis page opens in a web browser: this build of Plexa shows no web pages itself.");
    return true;
}

bool LocalContentComponent::showDocument (const juce::String& path)
{
    const juce::File file (path);
    const auto picture = juce::ImageFileFormat::loadFrom (file);

    if (picture.isValid())
    {
        pageView.setVisible (false);
        backButton.setVisible (false);
        closeButton.setVisible (false);
        imageView.setImage (picture);
        imageView.setVisible (true);
        return true;
    }

    juce::String text;

    if (file.existsAsFile())
    {
        juce::MemoryBlock bytes;
        if (auto stream = file.createInputStream())
            stream->readIntoMemoryBlock (bytes, maxDocumentBytes);
        text = bytes.toString();
    }

    showPage (text.isNotEmpty() ? text : path);
    return true;
}

void LocalContentComponent::close()
{
    pageView.setVisible (false);
    backButton.setVisible (false);
    closeButton.setVisible (false);

    if (onClose)
        onClose();
}

void LocalContentComponent::mouseUp (const juce::MouseEvent&)
{
    if (! imageView.isVisible())
        return;

    imageView.setVisible (false);

    if (onClose)
        onClose();
}

void LocalContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void LocalContentComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    imageView.setBounds (0, 0, w, h);
    pageView.setBounds (0, 30, w, juce::jmax (0, h - 30));

    const auto inner = juce::jmax (w - 6, 0);
    const auto buttonHeight = juce::jmax (0, juce::jmin (h, 30) - 6);
    const auto c = juce::jmin (inner, 100);
    closeButton.setBounds (3 + inner - c, 3, c, buttonHeight);
    backButton.setBounds (3, 3, juce::jmin (inner - c, 100), buttonHeight);
}
