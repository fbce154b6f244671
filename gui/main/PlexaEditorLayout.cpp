// The main window's size, its sidebar, its pages and where its panels lie.
#include "PlexaEditor.h"

#include "engine/processor/PlexaProcessor.h"

// Sizes the editor and divides it among its panels. Showing or hiding the sidebar either widens or
// narrows the whole editor, or, when the browser opens automatically, only redivides the present
// width. Page switches change what the header and footer show and then lay everything out again
// through resized(), which first splits the width between main area and sidebar, then stacks the
// panels inside the main area. The Browse state kept in the processor's editor memory links these
// steps, so it must be stored before a page hides the button's state.
int PlexaEditor::standaloneBorder() const noexcept
{
    return processor.isPluginInstance() ? 0 : 2 * windowBorder;
}

// The change message is delivered asynchronously, so listeners read the size already set, and
// several calls in a row can reach them as one message.
void PlexaEditor::setSizeKeepingPosition (int width, int height)
{
    setSize (width, height);
    sendChangeMessage();
}

void PlexaEditor::setSidebarVisible (bool show)
{
    // Compared with the processor's memory rather than the sidebar's visibility: the constructor
    // can show the sidebar while that memory is still false, and the first request to show must
    // then get through.
    if (show == processor.getEditorMemory().sidebarShown)
        return;

    sidebar.setVisible (show);
    processor.getEditorMemory().sidebarShown = show;
    processor.getEditorMemory().browseButtonOn = show;

    auto mainShare = sidebarLayout.getItemCurrentRelativeSize (0);
    auto sidebarShare = sidebarLayout.getItemCurrentRelativeSize (2);

    // Before the first layout the manager has no sizes to divide, so the saved fraction stands in.
    // The manager reports shares as negative numbers; the signs cancel in the division below.
    if (std::isnan (mainShare) || std::isnan (sidebarShare) || mainShare == 0.0)
    {
        const auto fraction = (double) (float) settings.getSidebarFraction();
        mainShare = 1.0 - fraction;
        sidebarShare = fraction;
    }

    // While hidden, the sidebar leaves the full width to the main area, so the ratio gives the
    // width to add: 980 pixels at shares 0.75 and 0.25 give 327. Hiding takes off the sidebar's
    // actual width.
    const auto width = show ? (int) (getWidth() * sidebarShare / mainShare + 0.5) : sidebar.getWidth();
    resizerBar.setVisible (show);

    if (settings.getAutoOpenBrowser())
    {
        resized();
        return;
    }

    const auto change = (width + theme.sidebarDividerWidth) * (show ? 1 : -1);
    setSizeKeepingPosition (getWidth() + change + standaloneBorder(), getHeight() + standaloneBorder());
}

void PlexaEditor::saveWindowSize()
{
    if (! settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (false, false);
        setSidebarVisible (false);
        // Needed even after the call above, which returns early when the sidebar already counts as
        // hidden.
        processor.getEditorMemory().browseButtonOn = false;
    }

    settings.setWindowWidth (getWidth() - standaloneBorder());
    settings.setWindowHeight (getHeight() - standaloneBorder());

    // The absolute value turns the manager's negative share into the positive fraction the
    // settings hold.
    if (sidebar.isVisible())
        settings.setSidebarFraction ((float) std::abs (sidebarLayout.getItemCurrentRelativeSize (2)));
}

void PlexaEditor::revertWindowSize()
{
    if (! settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (false, false);
        setSidebarVisible (false);
        processor.getEditorMemory().browseButtonOn = false;
    }

    auto width = theme.defaultWindowWidth;

    if (settings.getAutoOpenBrowser())
        width += theme.sidebarDividerWidth + theme.sidebarWidth;

    setSizeKeepingPosition (width + standaloneBorder(), theme.defaultWindowHeight + standaloneBorder());
}

void PlexaEditor::showLocalContent (bool accepted)
{
    if (! accepted)
        return;

    localContent.setVisible (true);
    addAndMakeVisible (localContent);
    localContent.toFront (false);
    localContent.setBounds (getLocalBounds());
}

void PlexaEditor::hideLocalContent()
{
    // Removed, not just hidden, because isLocalContentShown() goes by the parent.
    removeChildComponent (&localContent);
}

//==============================================================================
void PlexaEditor::showPage (int page, juce::ModifierKeys mods)
{
    // Remembered for returnToPreviousPage(), since the pages without layers switch the button off.
    processor.getEditorMemory().browseButtonOn = processor.getEditorMemory().sidebarShown;

    if (! body.showPage (page, mods))
        return;

    const auto layerPage = page == accordionPage || page == scrollingPage;
    header.setPageTitle (layerPage ? juce::String() : BodyComponent::getPageTitle (page));
    iconStrip.setPageButtonSelected (page);

    if (! layerPage)
    {
        footer.setVisible (false);
        footer.setMode (FooterComponent::noPanel);
        iconStrip.setFooterButtonSelected (FooterComponent::noPanel);
        header.setBrowseButtonState (false, true);
    }
    else if (settings.getAutoOpenBrowser())
    {
        header.setBrowseButtonState (true, true);
    }

    resized();
}

void PlexaEditor::returnToPreviousPage()
{
    const auto page = body.getLastLayerPage();

    if (! body.showPage (page, {}))
        return;

    iconStrip.setPageButtonSelected (page);
    header.setPageTitle ({});
    header.setBrowseButtonState (settings.getAutoOpenBrowser() || processor.getEditorMemory().browseButtonOn, true);
    resized();
}

//==============================================================================
void PlexaEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme.backgroundColour);
}

void PlexaEditor::keepSidebarLayoutReadable (int totalWidth)
{
    // The shares of the width keep their limits (the main area at least 40 %,
    // the browser at least 10 %), but in a narrow window a share is too
    // little for what the panels show: there each side keeps the pixels its
    // controls need, the main area first. The dragged sizes are kept.
    const auto total = (double) totalWidth;
    const auto room = juce::jmax (0.0, total - theme.sidebarDividerWidth);
    // The main area claims its minimum first; the sidebar's is capped by what remains, so the two
    // never exceed the room.
    const auto mainLeast = juce::jmin (room, juce::jmax (total * (1.0 - theme.maxSidebarFraction), (double) theme.minMainAreaWidth));
    const auto sidebarLeast = juce::jmin (room - mainLeast, juce::jmax (total * theme.minSidebarFraction, (double) theme.minSidebarWidth));

    double minimum, maximum, preferred;
    sidebarLayout.getItemLayout (0, minimum, maximum, preferred);
    // Positive values are pixels, unlike the constructor's negative shares, so they hold for this
    // width only. With room 900 and minimums 600 and 200, the main area may span 600 to 700 and
    // the sidebar 200 to 300.
    sidebarLayout.setItemLayout (0, mainLeast, room - sidebarLeast, preferred);
    sidebarLayout.getItemLayout (2, minimum, maximum, preferred);
    sidebarLayout.setItemLayout (2, sidebarLeast, room - mainLeast, preferred);
}

void PlexaEditor::resized()
{
    const auto bounds = getLocalBounds();
    localContent.setBounds (bounds);

    if (sidebar.isVisible())
    {
        keepSidebarLayoutReadable (bounds.getWidth());
        juce::Component* items[] = {&mainArea, &resizerBar, &sidebar};
        sidebarLayout.layOutComponents (items, 3, 0, 0, bounds.getWidth(), bounds.getHeight(), false, true);
    }
    else
    {
        mainArea.setBounds (bounds);
    }

    const auto w = mainArea.getWidth();
    // The top edge and height still free. Each panel is clamped to that height, so a very short
    // window yields empty panels, not negative sizes.
    auto y = 0, r = mainArea.getHeight();

    if (header.isVisible())
    {
        const auto hh = juce::jmin (header.showsLayerPageControls() ? theme.headerHeight : theme.headerHeight - 44, r);
        header.setBounds (0, 0, w, hh);
        const auto g = juce::jmin (theme.gap, r - hh);
        y = hh + g;
        r -= hh + g;
    }

    // The strip is taken from the bottom before the footer, so the footer and body run out of
    // space first.
    const auto s = juce::jmin (theme.iconStripHeight, r);
    r -= s;
    iconStrip.setBounds (0, y + r, w, s);

    if (footer.isVisible())
    {
        const auto f = juce::jmin (theme.footerHeight, r);
        footer.setBounds (0, y + r - f, w, f);
        r -= f;
    }

    body.setBounds (0, y, w, r - juce::jmin (theme.gap, r));

    // Right-aligned up to the header's button column, never over Browse.
    const auto& browse = header.browseButton;
    const auto noticeRight = header.isVisible() && browse.isVisible() ? header.getX() + browse.getX() - 8 : w - 12;
    // When the right edge lies left of 130, both edges meet and the notice gets zero width.
    const auto noticeLeft = juce::jmin (noticeRight, 130);
    audioNoticeLabel.setBounds (mainArea.getX() + noticeLeft, 0, juce::jmax (0, noticeRight - noticeLeft), juce::jmin (28, mainArea.getHeight()));

    if (firstRunPanel != nullptr)
        firstRunPanel->setBounds (MessagePanel::centredIn (bounds));

    alertNotice.setBounds (MessagePanel::centredIn (bounds));
}
