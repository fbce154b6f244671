#pragma once

#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Labels.h"
#include "presets/PresetMetadata.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The current patch in the header: its picture, name, variation, comment,
// library (or category) and author. The picture links to what the library's
// "Media/links.txt" names for the patch: a file of the media folder, shown
// through onShowDocument, or a web page, opened in the browser or shown
// through onShowImage. Reads the metadata record it is given; message thread
// only.
class PresetMetadataComponent final : public juce::Component
{
    // First, for the children made from its colours.
    ThemeRef theme{*this};
    UserSettings& settings;

public:
    // Finds patch media in the data folder of settings (the editor's
    // root's), which outlive it.
    PresetMetadataComponent (UserSettings& settings, PresetMetadata& metadata, bool showCategoryNotLibrary);

    // Everything again from the metadata.
    void update();
    // The variation name the metadata's value picks, placed after the name.
    void updateVariationLabel();

    std::function<void (const juce::String& path)> onShowDocument;
    std::function<void (const juce::URL& url)> onShowImage;

    // The link "links.txt" in mediaFolder gives the patch: the first line
    // whose pattern matches the name (ignoring case) decides. Empty when
    // the folder or the file is missing or no line matches.
    static juce::URL findPatchLink (const juce::File& mediaFolder, const juce::String& library, const juce::String& patchName);

    void paint (juce::Graphics& g) override;
    void resized() override;

    LinkImage image;
    juce::Label nameLabel, variationLabel, libraryCaption, libraryValue, authorCaption, authorValue;
    juce::TextEditor comment;

private:
    // Where the variation label starts: after the name's text, within a.
    void placeVariationLabel (int a);

    PresetMetadata& metadata;
    const bool showCategoryNotLibrary;
    juce::Font titleFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMetadataComponent)
};
