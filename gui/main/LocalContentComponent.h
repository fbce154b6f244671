#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

// Covers the whole editor to show a library's local media: a picture, or a
// page in a web view with BACK and CLOSE buttons above it. A click on a
// picture, or CLOSE, closes the viewer. Message thread only.
//
// The web view (the framework's browser component, WebKit2GTK in a child
// process on Linux) is made when the first page is shown, so an editor that
// never shows a page starts no browser. Where WebKit cannot be loaded, and
// in a process that is not the standalone program (a plug-in in a host), the
// page is shown as plain text instead: a document's text, or its address.
class LocalContentComponent final : public juce::Component
{
public:
    explicit LocalContentComponent (juce::Colour background);
    ~LocalContentComponent() override;

    // Shows the page at url; true.
    bool showImage (const juce::String& url);
    // Shows the file at path as a picture when it is one, else as a page;
    // true.
    bool showDocument (const juce::String& path);

    // The web view, once a page was shown (null before, and where WebKit
    // cannot be loaded).
    juce::WebBrowserComponent* getWebView() const noexcept;
    // The address of the last page the web view finished loading.
    const juce::String& getLoadedPage() const noexcept { return loadedPage; }

    std::function<void()> onClose;

    // Documents larger than this are cut (a page, not a file viewer).
    static constexpr juce::int64 maxDocumentBytes = 1 << 20;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ImageComponent imageView;
    // The text shown where there is no web view.
    juce::TextEditor pageView;
    juce::TextButton backButton{"BACK"}, closeButton{"CLOSE"};

private:
    class WebView;

    bool makeWebView();
    void showPage (const juce::String& url, const juce::String& text);
    void setPageVisible (bool shouldBeVisible);
    void close();

    const juce::Colour background;
    std::unique_ptr<WebView> webView;
    bool webViewTried = false;
    juce::String loadedPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalContentComponent)
};
