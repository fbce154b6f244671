#include "gui/toolkit/Labels.h"

#include "platform/UiServices.h"

//==============================================================================
LinkLabel::LinkLabel (const juce::String& urlText)
    : juce::Label ({}, urlText)
    , url (urlText)
    , normalFont (getFont())
    , hoverFont (juce::Font::getDefaultSansSerifFontName(), "Regular", getFont().getHeight())
{
    hoverFont.setUnderline (true);
    setColour (juce::Label::textColourId, juce::Colour (0xff87ceeb));
}

void LinkLabel::mouseEnter (const juce::MouseEvent&)
{
    setFont (hoverFont);
}

void LinkLabel::mouseExit (const juce::MouseEvent&)
{
    setFont (normalFont);
}

void LinkLabel::mouseDown (const juce::MouseEvent&)
{
    UiServices::get().openUrl (url.toString (true));
}

//==============================================================================
LinkImage::LinkImage (juce::Colour fileColour, juce::Colour webColour)
    : fileLinkColour (fileColour)
    , webLinkColour (webColour)
{
    setImagePlacement (juce::RectanglePlacement::centred);
    setUrl ({});
}

void LinkImage::setUrl (const juce::URL& newUrl)
{
    url = newUrl;
    setEnabled (url.toString (true).isNotEmpty());

    if (! isEnabled())
    {
        setTooltip ({});
    }
    else if (url.isLocalFile())
    {
        frameColour = fileLinkColour;
        // Links written on Windows name their file after a backslash.
        const auto path = url.getLocalFile().getFullPathName();
        const auto name = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        setTooltip ("File: " + name);
    }
    else
    {
        frameColour = webLinkColour;
        setTooltip (url.toString (true));
    }

    repaint();
}

juce::Colour LinkImage::getDrawnFrameColour() const
{
    if (mouseOver && ! isMouseButtonDown (true))
        return frameColour;

    const auto dim = [] (juce::uint8 c)
    { return (juce::uint8) (c * 10 / 13); };
    return juce::Colour (dim (frameColour.getRed()), dim (frameColour.getGreen()), dim (frameColour.getBlue()), frameColour.getAlpha());
}

void LinkImage::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;

    if (isEnabled())
        repaint();
}

void LinkImage::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;

    if (isEnabled())
        repaint();
}

void LinkImage::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

void LinkImage::mouseUp (const juce::MouseEvent& e)
{
    repaint();

    if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
        return;

    if (url.isLocalFile())
    {
        if (onOpenFile)
            onOpenFile (url.getLocalFile());

        return;
    }

    auto inBrowser = settings->getLoadHtmlInDefaultBrowser();

    if (e.mods.isAltDown())
        inBrowser = ! inBrowser;

    if (inBrowser)
        UiServices::get().openUrl (url.toString (true));
    else if (onOpenUrl)
        onOpenUrl (juce::URL (url));
}

void LinkImage::paint (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    g.drawImage (getImage(), getLocalBounds().toFloat(), getImagePlacement());

    if (isEnabled())
    {
        g.setColour (getDrawnFrameColour());
        g.drawRect (getLocalBounds(), 2);
    }
}

//==============================================================================
HeadingWithLine::HeadingWithLine (const juce::String& t, int a, juce::Colour textC, juce::Colour lineC)
    : text (t)
    , alignment (a)
    , textColour (textC)
    , lineColour (lineC)
{
}

void HeadingWithLine::resized()
{
    const auto w = getWidth();
    const auto fontHeight = (float) getHeight() * 0.75f;
    font = juce::Font (fontHeight);
    lineY = (int) ((float) (int) (fontHeight + 0.5f) * 0.75f + 0.5f);

    // A gap of 2 pixels on either side of the text.
    const auto t = (int) std::ceil (font.getStringWidthFloat (text)) + 4;
    int s, e;

    if (alignment == 0)
    {
        s = w / 2 - t / 2;
        e = s + t;
    }
    else if (alignment > 0)
    {
        s = alignment;
        e = s + t;
    }
    else
    {
        e = w + alignment;
        s = e - t;
    }

    leftStart = 0.0f;
    leftEnd = (float) s;
    rightStart = (float) e;
    rightEnd = (float) w;
    textArea = {juce::jmin (s, e), 0, juce::jmax (e - s, 0), getHeight()};
}

void HeadingWithLine::paint (juce::Graphics& g)
{
    g.setColour (lineColour);

    if (leftEnd > leftStart)
        g.fillRect (leftStart, (float) lineY, leftEnd - leftStart, 1.0f);

    if (rightEnd > rightStart)
        g.fillRect (rightStart, (float) lineY, rightEnd - rightStart, 1.0f);

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (text, textArea, juce::Justification::centred, true);
}

//==============================================================================
OutlinedText::OutlinedText (const juce::String& t)
    : text (t)
{
}

void OutlinedText::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void OutlinedText::setOutlineColour (juce::Colour colour)
{
    outlineColour = colour;
}

void OutlinedText::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
ParameterValueDisplay::ParameterValueDisplay (juce::Justification justification)
{
    setJustificationType (justification);
    setInterceptsMouseClicks (false, false);
}

void ParameterValueDisplay::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    auto* slider = dynamic_cast<ParameterSlider*> (broadcaster);

    if (slider == nullptr)
        return;

    source = slider;
    setText (slider->getValueText(), juce::dontSendNotification);
    setVisible (true);
    startTimer (hideCheckMs);
}

void ParameterValueDisplay::timerCallback()
{
    if (auto* slider = source.getComponent())
    {
        for (auto& input : juce::Desktop::getInstance().getMouseSources())
        {
            auto* under = input.getComponentUnderMouse();
            const auto overSource = under != nullptr && (under == slider || slider->isParentOf (under));

            if (overSource && (input.isDragging() || ! input.isTouch()))
                return;
        }
    }

    setVisible (false);
    stopTimer();
}
