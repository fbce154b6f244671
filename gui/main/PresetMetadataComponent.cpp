/*
 * Shows a preset's picture, name, variation, comment, library or category, and author, all read
 * from a metadata record held by reference. The constructor styles the child components once and
 * ends in update(), which copies the record into them, looks up the picture's link and lays
 * everything out again. Nothing here listens to the record, so whoever changes it must call
 * update(), or updateVariationLabel() when only the variation moved. The text area is what remains
 * to the left of a square picture, and the placing code clamps sizes at zero, so a component
 * without a size yet is fine.
 */
#include "PresetMetadataComponent.h"

#include "core/UserSettings.h"

namespace
{
constexpr juce::uint32 teal = 0xff29c49f;

void styleLabel (juce::Label& label, const juce::Font& font, juce::Colour colour)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    // With no border the text starts at the label's left edge, so the string width measured in
    // placeVariationLabel() is also where the name ends on screen.
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

PresetMetadataComponent::PresetMetadataComponent (UserSettings& settingsToUse, PresetMetadata& metadataToShow, bool categoryNotLibrary)
    : settings (settingsToUse)
    , image (theme->accentColour, theme->aquaColour)
    , metadata (metadataToShow)
    , showCategoryNotLibrary (categoryNotLibrary)
    , titleFont (juce::Font (theme->montserratBold).withHeight (24.0f))
{
    const auto captionFont = juce::Font (theme->montserratMedium).withHeight (12.0f);
    const auto textFont = juce::Font (theme->montserratRegular).withHeight (12.0f);

    styleLabel (nameLabel, titleFont, juce::Colour (teal));
    styleLabel (variationLabel, titleFont, juce::Colour (teal).withSaturation (0.0f));
    styleLabel (libraryCaption, captionFont, theme->textColour);
    libraryCaption.setText (showCategoryNotLibrary ? "CATEGORY:" : "LIBRARY:", juce::dontSendNotification);
    styleLabel (authorCaption, captionFont, theme->textColour);
    authorCaption.setText ("AUTHOR:", juce::dontSendNotification);
    styleLabel (libraryValue, textFont, juce::Colour (teal));
    styleLabel (authorValue, textFont, juce::Colour (teal));

    comment.setMultiLine (true, true);
    comment.setReadOnly (true);
    comment.setCaretVisible (false);
    comment.setFont (juce::Font (theme->montserratRegular).withHeight (13.0f));
    comment.setLineSpacing (1.2f);
    comment.setColour (juce::TextEditor::textColourId, juce::Colour (0.0f, 0.0f, 0.65f, 1.0f));
    comment.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    comment.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    comment.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);

    // The outer callbacks are looked up at the time of the click, so the owner may set them after
    // construction or leave them empty.
    image.onOpenFile = [this] (const juce::File& file)
    {
        if (onShowDocument)
            onShowDocument (file.getFullPathName());
    };
    image.onOpenUrl = [this] (const juce::URL& url)
    {
        if (onShowImage)
            onShowImage (url);
    };

    for (auto* c : std::initializer_list<juce::Component*>{&image, &nameLabel, &variationLabel, &libraryCaption, &libraryValue, &authorCaption, &authorValue, &comment})
        addAndMakeVisible (c);

    update();
}

void PresetMetadataComponent::update()
{
    image.setImage (metadata.image.isValid() ? metadata.image : theme->pictureImage);
    nameLabel.setText ("    " + metadata.name, juce::dontSendNotification);
    comment.setText (metadata.comment, false);
    // Only the displayed text is upper case; the folder and link lookups below use the names as
    // stored.
    libraryValue.setText ((showCategoryNotLibrary ? metadata.category : metadata.library).toUpperCase(), juce::dontSendNotification);
    authorValue.setText (metadata.author.toUpperCase(), juce::dontSendNotification);
    updateVariationLabel();

    const auto mediaFolder = settings.getLibrariesFolder().getChildFile (metadata.library).getChildFile ("Media");
    image.setUrl (metadata.library.isEmpty() ? juce::URL() : findPatchLink (mediaFolder, metadata.library, metadata.name));
    // Called directly because a new name moves the variation label even when the component's own
    // size stays the same.
    resized();
}

void PresetMetadataComponent::updateVariationLabel()
{
    const auto& names = metadata.variationNames;

    if (names.isEmpty())
    {
        variationLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    const auto v = juce::jlimit (0.0f, 1.0f, metadata.variation);
    // Rounds to the nearest name: with three names, 0.5 gives 2 * 0.5 + 0.5 = 1.5 and so index 1,
    // while 0.8 gives 2.1 and index 2. The value is limited first, so one outside 0 to 1 picks the
    // first or last name.
    const auto index = juce::jlimit (0, names.size() - 1, (int) ((float) (names.size() - 1) * v + 0.5f));
    variationLabel.setText (names[index], juce::dontSendNotification);
    // The same text width as a in resized(): at 400 by 100 both give 292. Change the two together,
    // and the fill in paint() with them.
    placeVariationLabel (getWidth() - juce::jmin (getWidth(), getHeight() + 8));
}

juce::URL PresetMetadataComponent::findPatchLink (const juce::File& mediaFolder, const juce::String& library, const juce::String& patchName)
{
    const auto linkFile = mediaFolder.getChildFile ("links.txt");

    if (! mediaFolder.isDirectory() || ! linkFile.existsAsFile())
        return {};

    juce::StringArray lines;
    linkFile.readLines (lines);

    for (auto line : lines)
    {
        line = line.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Quotes keep a pattern or file name with spaces in one token. Runs of blanks leave empty
        // tokens, which are removed below so that the link is at index 1.
        juce::StringArray tokens;
        tokens.addTokens (line, " \t", "\"");

        for (auto& token : tokens)
            token = token.unquoted();

        tokens.removeEmptyStrings();

        if (tokens.size() < 2 || ! patchName.matchesWildcard (tokens[0], true))
            continue;

        const auto& link = tokens[1];

        if (! link.startsWith ("http"))
        {
            // A link names a file of the media folder, never one outside it.
            const auto file = mediaFolder.getChildFile (link);
            return file.isAChildOf (mediaFolder) ? juce::URL (file) : juce::URL();
        }

        // A trailing question mark asks for the library and patch names to be added as query
        // parameters; any other web link is returned as written.
        if (link.endsWithChar ('?'))
            return juce::URL (link.dropLastCharacters (1)).withParameter ("library", library).withParameter ("patch", patchName);

        return juce::URL (link);
    }

    return {};
}

// The title row holds the 24-pixel name font whole: a lower row cuts the
// name's tops and tails.
static constexpr int titleRowHeight = 28;

void PresetMetadataComponent::placeVariationLabel (int a)
{
    const auto t = juce::jmin (getHeight(), titleRowHeight);
    // The name's width is rounded up and followed by a gap of 30, but never passes a. A text 150.2
    // wide starts the variation at 151 + 30 = 181, leaving it 111 of a 292-wide area; a very long
    // name leaves it no width.
    const auto x = juce::jmin (a, (int) std::ceil (titleFont.getStringWidthFloat (nameLabel.getText())) + 30);
    variationLabel.setBounds (x, 0, juce::jmax (0, a - x), t);
}

void PresetMetadataComponent::paint (juce::Graphics& g)
{
    g.setColour (theme->darkGreenGreyColour);
    g.fillRect (0, 0, getWidth() - juce::jmin (getWidth(), getHeight() + 8), getHeight());
}

void PresetMetadataComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = juce::jmin (w, h);
    image.setBounds (w - s, 0, s, h);
    const auto a = juce::jmax (w - s - 8, 0);

    const auto t = juce::jmin (h, titleRowHeight);
    nameLabel.setBounds (0, 0, a, t);
    placeVariationLabel (a);

    const auto r = juce::jmin (h - t, 24);
    const auto y = h - r;
    auto x = 2;
    // Places one item of the bottom row and moves x on by the width really given, so items that no
    // longer fit shrink to nothing at a instead of running under the picture.
    auto place = [&x, y, r, a] (juce::Component& c, int width)
    {
        width = juce::jmax (0, juce::jmin (a - x, width));
        c.setBounds (x, y, width, r);
        x += width;
    };

    const auto captionWidth = showCategoryNotLibrary ? 75 : 60;
    place (libraryCaption, captionWidth);
    // Ends the library half at a / 2 whichever caption is used: for a = 292, 2 + 60 + 84 and 2 +
    // 75 + 69 both come to 146.
    place (libraryValue, a / 2 - captionWidth - 2);
    place (authorCaption, 60);
    place (authorValue, a - x);

    comment.setBounds (16, t + 6, juce::jmax (a - 32, 0), juce::jmax (h - t - r - 12, 0));
}
