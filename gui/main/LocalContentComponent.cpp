#include "LocalContentComponent.h"

class LocalContentComponent::WebView final : public juce::WebBrowserComponent
{
public:
    explicit WebView (LocalContentComponent& viewerToTell)
        : viewer (viewerToTell)
    {
    }

    // The child process's browser is embedded as a child component once it
    // runs; without WebKit the component stays empty.
    bool isWorking() const { return getNumChildComponents() > 0; }

    void pageFinishedLoading (const juce::String& url) override { viewer.loadedPage = url; }

private:
    LocalContentComponent& viewer;
};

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

    backButton.onClick = [this]
    {
        if (webView != nullptr)
            webView->goBack();
    };
    addChildComponent (backButton);
    closeButton.onClick = [this]
    { close(); };
    addChildComponent (closeButton);
}

LocalContentComponent::~LocalContentComponent() = default;

juce::WebBrowserComponent* LocalContentComponent::getWebView() const noexcept
{
    return webView.get();
}

bool LocalContentComponent::makeWebView()
{
    if (! webViewTried)
    {
        webViewTried = true;

        // The framework starts the browser as a program of its own only in
        // a standalone program. Elsewhere (a plug-in in a host) it runs
        // WebKit in a forked copy of the whole process, where a lock another
        // thread held at the fork never opens, and the framework then waits
        // for the child on the message thread for good, freezing the host.
        // There the page is shown as text.
        if (! juce::JUCEApplicationBase::isStandaloneApp())
            return false;

        auto view = std::make_unique<WebView> (*this);

        if (view->isWorking())
        {
            webView = std::move (view);
            // Behind the buttons, which the spare text view keeps too.
            addChildComponent (*webView, getIndexOfChildComponent (&backButton));
            resized();
        }
    }

    return webView != nullptr;
}

void LocalContentComponent::setPageVisible (bool shouldBeVisible)
{
    if (webView != nullptr)
        webView->setVisible (shouldBeVisible);

    pageView.setVisible (shouldBeVisible && webView == nullptr);
    backButton.setVisible (shouldBeVisible);
    closeButton.setVisible (shouldBeVisible);
    // Without a web view there is no page history to go back in.
    backButton.setEnabled (webView != nullptr);
}

void LocalContentComponent::showPage (const juce::String& url, const juce::String& text)
{
    imageView.setVisible (false);

    if (makeWebView())
    {
        loadedPage.clear();
        webView->goToURL (url);
    }
    else
    {
        pageView.setText (text, false);
    }

    setPageVisible (true);
}

bool LocalContentComponent::showImage (const juce::String& url)
{
    showPage (url, url + "\n\nThis page opens in a web browser.");
    return true;
}

bool LocalContentComponent::showDocument (const juce::String& path)
{
    const juce::File file (path);
    const auto picture = juce::ImageFileFormat::loadFrom (file);

    if (picture.isValid())
    {
        setPageVisible (false);
        imageView.setImage (picture);
        imageView.setVisible (true);
        return true;
    }

    // The text only matters where no web view shows the file itself.
    juce::String text;

    if (file.existsAsFile() && ! makeWebView())
    {
        juce::MemoryBlock bytes;
        if (auto stream = file.createInputStream())
            stream->readIntoMemoryBlock (bytes, maxDocumentBytes);
        text = bytes.toString();
    }

    const auto url = juce::File::isAbsolutePath (path) ? juce::URL (file).toString (false) : path;
    showPage (url, text.isNotEmpty() ? text : path);
    return true;
}

void LocalContentComponent::close()
{
    setPageVisible (false);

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

    if (webView != nullptr)
        webView->setBounds (pageView.getBounds());

    const auto inner = juce::jmax (w - 6, 0);
    const auto buttonHeight = juce::jmax (0, juce::jmin (h, 30) - 6);
    const auto c = juce::jmin (inner, 100);
    closeButton.setBounds (3 + inner - c, 3, c, buttonHeight);
    backButton.setBounds (3, 3, juce::jmin (inner - c, 100), buttonHeight);
}
