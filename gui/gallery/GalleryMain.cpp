// The widget gallery program. With "--screenshot FILE" it saves its window
// as a PNG once the window is showing and quits.
#include "core/UserSettings.h"
#include "gui/gallery/WidgetGallery.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/EditorResources.h"
#include "platform/UiServices.h"

namespace
{
// The gallery's root: settings of its own, the desktop's dialogs and a
// theme, which the widgets inside the window read.
class GalleryWindow : public juce::DocumentWindow, public EditorResources::Carrier
{
public:
    GalleryWindow()
        : juce::DocumentWindow ("Plexa widget gallery", juce::Colour (0xff141414), juce::DocumentWindow::allButtons)
    {
        setLookAndFeel (theme->lookAndFeel.get());
        setUsingNativeTitleBar (false);
        setContentOwned (new WidgetGallery(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~GalleryWindow() override
    {
        clearContentComponent();
        setLookAndFeel (nullptr);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    EditorResources* getCarriedResources() const noexcept override { return &resources; }

private:
    UserSettings settings;
    const std::unique_ptr<UiServices> ui = createJuceUiServices();
    mutable EditorResources resources{settings, *ui};
    ThemeRef theme{*this};
};

class GalleryApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "PlexaGallery"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        window = std::make_unique<GalleryWindow>();
        const auto arguments = juce::StringArray::fromTokens (commandLine, true);
        const auto index = arguments.indexOf ("--screenshot");

        if (index >= 0 && index + 1 < arguments.size())
        {
            screenshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 1].unquoted());

            // The picture shows the call-out box and a popup editor too.
            if (auto* gallery = dynamic_cast<WidgetGallery*> (window->getContentComponent()))
            {
                gallery->showCallOutBox();
                gallery->showPopupEditor();
            }

            // Long enough for the window to be mapped and painted once.
            startTimer (1000);
        }
    }

    void shutdown() override { window.reset(); }

private:
    void timerCallback() override
    {
        stopTimer();
        auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
        drawDesktopCallOutBoxes (snapshot);
        screenshotFile.deleteFile();
        juce::FileOutputStream stream (screenshotFile);
        const auto written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (snapshot, stream);
        setApplicationReturnValue (written ? 0 : 1);
        quit();
    }

    // Popup editors open in call-out boxes of their own on the desktop; they
    // are drawn over the window's picture where they are on the screen.
    void drawDesktopCallOutBoxes (juce::Image& snapshot) const
    {
        juce::Graphics g (snapshot);
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)); box != nullptr && box->isVisible())
            {
                const auto offset = box->getScreenPosition() - window->getScreenPosition();
                g.drawImageAt (box->createComponentSnapshot (box->getLocalBounds()), offset.x, offset.y);
            }
        }
    }

    std::unique_ptr<GalleryWindow> window;
    juce::File screenshotFile;
};
} // namespace

START_JUCE_APPLICATION (GalleryApplication)
