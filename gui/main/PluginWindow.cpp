#include "PluginWindow.h"

#include "core/EngineEdition.h"
#include "gui/builtins/MyGenericEditor.h"
#include "gui/toolkit/PluginEditorViews.h"

// The framework's title bar, but a title wider than its room is squeezed to
// fit instead of cut with an ellipsis.
class PluginWindow::TitleBarLook final : public juce::LookAndFeel_V4
{
public:
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX, int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override
    {
        const auto font = titleFontFor (window.getName(), h, titleSpaceW);

        if (icon != nullptr || font.getStringWidthFloat (window.getName()) <= (float) titleSpaceW || w * h == 0)
        {
            juce::LookAndFeel_V4::drawDocumentWindowTitleBar (window, g, w, h, titleSpaceX, titleSpaceW, icon, drawTitleTextOnLeft);
            return;
        }

        g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::widgetBackground));
        g.fillAll();
        g.setFont (font);

        if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
            g.setColour (window.findColour (juce::DocumentWindow::textColourId));
        else
            g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::defaultText));

        g.drawFittedText (window.getName(), titleSpaceX, 0, titleSpaceW, h, juce::Justification::centredLeft, 1, minimumTitleScale);
    }

    // The framework's share of the bar's height, smaller where the title
    // would not fit even squeezed.
    static juce::Font titleFontFor (const juce::String& title, int titleBarHeight, int room)
    {
        juce::Font font ((float) titleBarHeight * 0.65f, juce::Font::plain);
        const auto squeezed = font.getStringWidthFloat (title) * minimumTitleScale;

        if (squeezed > (float) room && squeezed > 0.0f)
            font.setHeight (juce::jmax (juce::jmin (minimumTitleHeight, font.getHeight()), font.getHeight() * (float) room / squeezed));

        return font;
    }
};

PluginWindow::PluginWindow (EditorResources& resources,
                            juce::AudioProcessor& pluginToShow,
                            const juce::String& title,
                            int x,
                            int y,
                            bool nativeTitleBar,
                            bool alwaysOnTop,
                            bool followsGlobalScale,
                            juce::Rectangle<int> screenArea,
                            const juce::Component* owner)
    : CarryingWindow (resources, title, juce::Colour (backgroundColour), juce::DocumentWindow::closeButton, false)
    , titleBarLook (std::make_unique<TitleBarLook>())
    , plugin (pluginToShow)
    , fixedScale (! followsGlobalScale)
{
    setLookAndFeel (titleBarLook.get());
    setResizeLimits (minimumSize, minimumSize, maximumSize, maximumSize);
    setName (title);

    // Everything that shapes the window is settled before it goes on the
    // desktop: changing the title bar or the resizability of a window that is
    // there makes a new native window and brings it to the front, which
    // maps it empty at the framework's minimum size before the editor fills
    // it (a window manager may keep that size).
    setUsingNativeTitleBar (nativeTitleBar);

    auto resizable = false;

    if (plugin.hasEditor())
    {
        editor.reset (PluginEditorViews::createOwnEditor (plugin));

        if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor.get()))
            resizable = pluginEditor->isResizable();

        // Its editor can be resized although it does not say so.
        resizable = resizable || plugin.getName().startsWith ("Reason Rack");
    }
    else if (! plugin.getParameters().isEmpty())
    {
        editor = std::make_unique<MyGenericEditor> (plugin);
        resizable = true;
    }

    // Where it was asked to be, shown or not: its owner remembers the
    // position of every window.
    setTopLeftPosition (x, y);

    if (editor != nullptr)
    {
        setResizable (resizable, false);
        // The window places the editor below its title bar and follows its
        // size, as far as the screen lets it.
        fitted.show (*editor, screenArea);
        setAlwaysOnTop (alwaysOnTop);
    }

    addToDesktop();

    // No editor and nothing to edit: an empty window that is never shown.
    if (editor == nullptr)
        return;

    // Before it is shown, which is when window managers read it: a click on
    // the main window leaves this one above it.
    if (owner != nullptr)
        WindowPlacement::belongTo (*this, *owner);

    setVisible (true);

    pluginName = plugin.getName();

    // Only learning asks which parameter a person touched.
    if (EngineEdition::features.macroLearning)
    {
        plugin.addListener (this);
        listening = true;
        startTimer (timerIntervalMs);
    }
}

PluginWindow::~PluginWindow()
{
    if (listening)
        plugin.removeListener (this);

    if (editor != nullptr)
    {
        deleteEditor();
        sendChangeMessage();
    }

    stopTimer();
    setLookAndFeel (nullptr);
}

juce::Font PluginWindow::getTitleFont() const
{
    return TitleBarLook::titleFontFor (getName(), getTitleBarHeight(), getTitleSpace().getWidth());
}

juce::Rectangle<int> PluginWindow::getTitleSpace() const
{
    // Where the framework's document window leaves the title room.
    const auto bar = const_cast<PluginWindow*> (this)->getTitleBarArea();
    auto right = bar.getWidth() - 6;

    if (auto* close = getCloseButton(); close != nullptr && close->isVisible())
        right = juce::jmin (right, close->getX() - close->getX() / 8);

    return {6, 0, juce::jmax (1, right - 6), bar.getHeight()};
}

float PluginWindow::getDesktopScaleFactor() const
{
    return fixedScale ? 1.0f : juce::Desktop::getInstance().getGlobalScaleFactor();
}

bool PluginWindow::getLastTouchedParameter (int& index) const noexcept
{
    if (editor == nullptr)
        return false;

    index = lastTouchedParameter;
    return true;
}

void PluginWindow::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    touchedParameter.store (parameterIndex);
}

void PluginWindow::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // A knob grabbed and not moved yet counts as touched: learning takes
    // the parameter a person reaches for.
    touchedParameter.store (parameterIndex);
}

void PluginWindow::timerCallback()
{
    const auto touched = touchedParameter.exchange (-1);

    if (touched < 0)
        return;

    lastTouchedParameter = touched;
    sendChangeMessage();
}

void PluginWindow::deleteEditor()
{
    // The plug-in must hear that its editor goes before it is deleted.
    fitted.clear();

    if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor.get()))
        plugin.editorBeingDeleted (pluginEditor);

    editor.reset();
}

void PluginWindow::closeButtonPressed()
{
    // The window hides now; its editor goes, and its owner hears of it (and
    // deletes the window, this button with it), once the click is over. A
    // window deleted meanwhile (its plug-in removed) deletes its editor
    // itself, and one shown again keeps it.
    setVisible (false);
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<PluginWindow> (this)]
                                     {
                                         if (window == nullptr || window->isVisible())
                                             return;

                                         if (window->editor != nullptr)
                                             window->deleteEditor();

                                         window->sendSynchronousChangeMessage(); });
}
