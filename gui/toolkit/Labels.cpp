/*
 * Computes the widths that texts need and draws small text and link components. The widthToShow
 * functions measure through the look and feel, and their results suit fitWidthsToTexts, which
 * shares a row's room among its columns. LinkImage derives its enabled state, tooltip and frame
 * colour from its URL in setUrl, and the mouse handlers and paint then rely on that state.
 * HeadingWithLine lays out in resized what paint later draws. ParameterValueDisplay shows a
 * slider's text when it changes and polls with a timer until it may hide.
 */
#include "gui/toolkit/Labels.h"

#include "gui/toolkit/EditorResources.h"

#include "platform/UiServices.h"

#include <cmath>

//==============================================================================
namespace
{
// The narrowest horizontal scale the label may squeeze its text to; a label set to 0 uses the
// framework's default.
float squeezeOf (const juce::Label& label)
{
    return label.getMinimumHorizontalScale() > 0.0f ? label.getMinimumHorizontalScale() : juce::Font::getDefaultMinimumHorizontalScaleFactor();
}
} // namespace

int widthToShow (juce::Label& label, const juce::String& text)
{
    auto& lf = label.getLookAndFeel();
    // The least width that shows the text at full squeeze, not at its natural size. A text of
    // 100.4 px at a scale of 0.7 takes 71 px, and with borders of 5 px on each side and the spare
    // pixel the result is 82.
    return (int) std::ceil (lf.getLabelFont (label).getStringWidthFloat (text) * squeezeOf (label)) + lf.getLabelBorderSize (label).getLeftAndRight() + 1;
}

int widthToShow (juce::ComboBox& box, int height)
{
    // A stand-in of the same look asks where the text goes, so the box
    // itself is not resized while its owner lays it out.
    auto& lf = box.getLookAndFeel();
    juce::ComboBox probe;
    probe.setLookAndFeel (&lf);
    constexpr int probeWidth = 1000;
    probe.setSize (probeWidth, height);
    juce::Label text;
    lf.positionComboBoxText (probe, text);
    const auto font = lf.getComboBoxFont (probe);
    probe.setLookAndFeel (nullptr);

    auto widest = 0.0f;

    // A box without items leaves this at 0, and the result covers just the arrow area, borders and
    // spare pixel.
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));

    // What the look and feel keeps from the text is measured as the probe's width less the
    // label's: 1000 - 970 leaves 30 px. This carries over to other widths only if that part is a
    // fixed number of pixels, not a share of the box.
    return (int) std::ceil (widest * squeezeOf (text)) + (probeWidth - text.getWidth()) + lf.getLabelBorderSize (text).getLeftAndRight() + 1;
}

std::vector<int> fitWidthsToTexts (const std::vector<int>& preferred, const std::vector<int>& needed, int room)
{
    // Both lists are indexed by the same i, so they must be equally long; the assertion checks
    // this in debug builds only.
    jassert (preferred.size() == needed.size());
    const auto count = preferred.size();
    auto fits = true;
    // Sums and products are 64-bit so that room times a width cannot overflow an int.
    juce::int64 neededSum = 0, preferredSum = 0;

    for (size_t i = 0; i < count; ++i)
    {
        fits = fits && preferred[i] >= needed[i];
        neededSum += needed[i];
        preferredSum += preferred[i];
    }

    std::vector<int> widths (count);

    // Must come before widths.back() below, which needs at least one entry.
    if (count == 0)
        return widths;

    // The preferred widths are kept unchanged only if they hold all the texts and fill the room
    // exactly.
    if (fits && preferredSum == room)
        return preferred;

    const auto spare = (juce::int64) room - neededSum;
    juce::int64 given = 0;

    for (size_t i = 0; i < count; ++i)
    {
        // With room to spare, each column gets its need plus a share of the rest in proportion to
        // its preferred width. Preferred 100 and 50, needed 60 and 60, room 150: the spare 30
        // splits into 20 and 10, giving 80 and 70. If the preferred widths sum to 0, the shares
        // are equal.
        if (spare >= 0)
            widths[i] = (int) (needed[i] + (preferredSum > 0 ? spare * preferred[i] / preferredSum : spare / (juce::int64) count));
        else
            widths[i] = (int) (neededSum > 0 ? (juce::int64) room * needed[i] / neededSum : room / (juce::int64) count);

        // Three equal needs of 50 in a room of 100 get 33 each, so given ends at 99 and the last
        // column is raised to 34.
        given += widths[i];
    }

    // What the rounding left goes to the last.
    widths.back() += (int) (room - given);
    return widths;
}

//==============================================================================
LinkLabel::LinkLabel (const juce::String& urlText)
    : juce::Label ({}, urlText)
    , url (urlText)
    , normalFont (getFont())
    , hoverFont (juce::Font::getDefaultSansSerifFontName(), "Regular", getFont().getHeight())
{
    // The hover font takes the label's height, so the text keeps its size when the mouse enters.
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
    EditorResources::uiOf (*this).openUrl (url.toString (true));
}

//==============================================================================
LinkImage::LinkImage (juce::Colour fileColour, juce::Colour webColour)
    : fileLinkColour (fileColour)
    , webLinkColour (webColour)
{
    setImagePlacement (juce::RectanglePlacement::centred);
    // Starts without a link, and so disabled and without a frame, until the owner sets one.
    setUrl ({});
}

void LinkImage::setUrl (const juce::URL& newUrl)
{
    url = newUrl;
    // Comes first because the branches below ask isEnabled. An empty URL also makes mouseUp ignore
    // clicks.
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
        // Each cut leaves a text without its separator whole, so "C:\docs\a.pdf" and "/docs/a.pdf"
        // both end as "a.pdf".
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
    // Full colour means hovered with no button down; pressing dims the frame, which is why
    // mouseDown and mouseUp repaint. A channel of 255 dims to 2550 / 13 = 196, and alpha is kept.
    if (mouseOver && ! isMouseButtonDown (true))
        return frameColour;

    const auto dim = [] (juce::uint8 c)
    { return (juce::uint8) (c * 10 / 13); };
    return juce::Colour (dim (frameColour.getRed()), dim (frameColour.getGreen()), dim (frameColour.getBlue()), frameColour.getAlpha());
}

void LinkImage::mouseEnter (const juce::MouseEvent&)
{
    // Recorded even while disabled, so the frame has the right brightness if a link arrives under
    // the mouse.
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
    // Repaints before the early returns, so a press released outside the image also updates the
    // frame.
    repaint();

    // Releasing outside the image cancels the click.
    if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
        return;

    if (url.isLocalFile())
    {
        if (onOpenFile)
            onOpenFile (url.getLocalFile());

        return;
    }

    // Outside any editor there are no settings to follow: the page opens here.
    const auto* resources = EditorResources::find (*this);
    auto inBrowser = resources != nullptr && resources->getSettings().getLoadHtmlInDefaultBrowser();

    // Alt reverses the setting for this one click.
    if (e.mods.isAltDown())
        inBrowser = ! inBrowser;

    // The handler gets a copy of the URL, so it can call setUrl without changing its own argument.
    if (inBrowser)
        EditorResources::uiOf (*this).openUrl (url.toString (true));
    else if (onOpenUrl)
        onOpenUrl (juce::URL (url));
}

void LinkImage::paint (juce::Graphics& g)
{
    // drawImage uses the context's current opacity, so it is reset first.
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
    // A height of 20 gives a font of 15 and a line at 11, a little below the middle.
    lineY = (int) ((float) (int) (fontHeight + 0.5f) * 0.75f + 0.5f);

    // A gap of 2 pixels on either side of the text.
    const auto t = (int) std::ceil (font.getStringWidthFloat (text)) + 4;
    int s, e;

    // Alignment 0 centres the text, a positive value is its left edge, and a negative one its
    // distance from the right edge. In a width of 200 with t = 60, the values 0, 10 and -10 place
    // it at 70 to 130, 10 to 70 and 130 to 190.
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

    // A side where the text touches or passes the edge gets no line.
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
    // Shows at the next paint; unlike setText, this does not request one.
    outlineColour = colour;
}

void OutlinedText::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    // The frame is drawn last so that it lies over the text and the background.
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
ParameterValueDisplay::ParameterValueDisplay (juce::Justification justification)
{
    setJustificationType (justification);
    // Clicks pass through, so the display does not block controls beneath it.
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
    // Each change restarts the timer, so the first check to hide counts from the latest change.
    startTimer (hideCheckMs);
}

void ParameterValueDisplay::timerCallback()
{
    // If the slider is gone, the display hides at this tick.
    if (auto* slider = source.getComponent())
    {
        for (auto& input : juce::Desktop::getInstance().getMouseSources())
        {
            auto* under = input.getComponentUnderMouse();
            const auto overSource = under != nullptr && (under == slider || slider->isParentOf (under));

            // A mouse resting on the slider or one of its children keeps the text up; a touch does
            // so only while dragging. Returning leaves the timer running, so the check repeats.
            if (overSource && (input.isDragging() || ! input.isTouch()))
                return;
        }
    }

    setVisible (false);
    stopTimer();
}
