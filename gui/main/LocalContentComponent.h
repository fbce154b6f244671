#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Covers the whole editor to show a library's local media: a picture, or a
// page with BACK and CLOSE buttons above it. This build has no web view (the
// framework's needs a platform browser component), so a page is shown as
// plain text: a document file's text, or a web address with a note to open
// it in a browser. A click on a picture, or CLOSE, closes the viewer.
// Message thread only.
class LocalContentComponent final : public juce::Component
{
public:
    explicit LocalContentComponent (juce::Colour background);

    // Shows the page at url; true.
    bool showImage (const juce::String& url);
    // Shows the file at path as a picture when it is one, else as a page;
    // true.
    bool showDocument (const juce::String& path);

    std::function<void()> onClose;

    // Documents larger than this are cut (a page, not a file viewer).
    static constexpr juce::int64 maxDocumentBytes = 1 << 20;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ImageComponent imageView;
    juce::TextEditor pageView;
    juce::TextButton backButton{"BACK"}, closeButton{"CLOSE"};

private:
    void showPage (const juce::String& text);
    void close();

    const juce::Colour background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalContentComponent)
};
