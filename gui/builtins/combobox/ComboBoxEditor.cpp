// The ComboBox's editor and the component that holds its graph panel.
#include "gui/builtins/combobox/ComboBoxEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "hosting/PluginManager.h"
#include "platform/UiServices.h"

namespace
{
// The pictures are drawn in code and cached under these codes, so every
// editor of the process shares one copy.
constexpr juce::int64 headerCode = 0x436f6d626f48;
constexpr juce::int64 footerCode = 0x436f6d626f46;
constexpr juce::int64 tileCode = 0x436f6d626f54;

// Looks the picture up by code and draws it only if the cache doesn't hold it. The code alone
// identifies a picture: two pictures under one code would be mixed up, and a changed size has no
// effect while the old image is cached. ImageCache may drop an image that nobody else holds, and
// it is then drawn again.
juce::Image drawnOnce (juce::int64 code, int width, int height, std::function<void (juce::Graphics&, int, int)> draw)
{
    auto image = juce::ImageCache::getFromHashCode (code);

    if (image.isValid())
        return image;

    image = juce::Image (juce::Image::ARGB, width, height, true);
    {
        // The inner block ends the drawing context before the image is shared through the cache.
        juce::Graphics g (image);
        draw (g, width, height);
    }

    juce::ImageCache::addImageToCache (image, code);
    return image;
}

// A thin band with the built-in's name, fading out at both ends.
void drawBand (juce::Graphics& g, int width, int height, const juce::String& text, bool atTop)
{
    const auto colour = juce::Colour (0xff2a3a4a);
    // Both ends use the band's own colour at zero alpha, so only the opacity fades. At a width of
    // 400 the band is solid from x = 80 to 320.
    juce::ColourGradient gradient (colour.withAlpha (0.0f), 0.0f, 0.0f, colour.withAlpha (0.0f), (float) width, 0.0f, false);
    gradient.addColour (0.2, colour);
    gradient.addColour (0.8, colour);
    g.setGradientFill (gradient);
    g.fillRect (0, atTop ? 0 : height / 2, width, height / 2);

    g.setColour (juce::Colour (0xff09c485).withAlpha (0.8f));
    g.fillRect (width / 8, atTop ? height / 2 : height / 2 - 2, width * 3 / 4, 2);

    if (text.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText (text, 0, 0, width, height / 2, juce::Justification::centred);
    }
}
} // namespace

juce::Image ComboBoxEditor::getHeaderImage()
{
    return drawnOnce (headerCode, 400, 48, [] (juce::Graphics& g, int w, int h)
                      { drawBand (g, w, h, "ComboBox", true); });
}

juce::Image ComboBoxEditor::getFooterImage()
{
    return drawnOnce (footerCode, 400, 24, [] (juce::Graphics& g, int w, int h)
                      { drawBand (g, w, h, {}, false); });
}

juce::Image ComboBoxEditor::getBackgroundTile()
{
    // 64 is a multiple of the 16-pixel grid step, so the lines continue evenly from one tile to
    // the next.
    return drawnOnce (tileCode, 64, 64, [] (juce::Graphics& g, int w, int h)
                      {
                            g.fillAll (juce::Colour (0xff141414));
                            g.setColour (juce::Colour (0xff1e1e1e));

                            for (int x = 0; x < w; x += 16)
                                g.drawVerticalLine (x, 0.0f, (float) h);

                            for (int y = 0; y < h; y += 16)
                                g.drawHorizontalLine (y, 0.0f, (float) w); });
}

//==============================================================================
ComboBoxEditor::ComboBoxEditor (ComboBoxProcessor& processor)
    : juce::AudioProcessorEditor (processor)
    , comboBox (processor)
    , pluginMenu (processor.getPluginGraph())
    , headerImage (getHeaderImage())
    , footerImage (getFooterImage())
    , backgroundTile (getBackgroundTile())
{
    // Must exist before setSize(), which runs resized() and uses it without a null check.
    graphDocument = std::make_unique<GraphDocumentComponent> (processor, *this);
    addAndMakeVisible (graphDocument.get());
    setWantsKeyboardFocus (true);
    setResizable (true, false);
    setSize (800, 600);
}

ComboBoxEditor::~ComboBoxEditor()
{
    // The graph belongs to the processor and outlives this editor, so the node windows, which
    // carry resources of the editor they were opened from, are closed here, ahead of the graph
    // panel.
    comboBox.getPluginGraph().closeAllNodeWindows();
    graphDocument.reset();
}

void ComboBoxEditor::paint (juce::Graphics& g)
{
    // The tiles are anchored at 0, 0 and not at the clip area, so partial repaints line up with
    // what is already on screen.
    g.setTiledImageFill (backgroundTile, 0, 0, 1.0f);
    g.fillRect (g.getClipBounds());

    // Images are drawn with the context's current opacity, which this sets to full.
    g.setColour (juce::Colours::white);
    g.drawImageWithin (headerImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop | juce::RectanglePlacement::doNotResize);
    g.drawImageWithin (footerImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom | juce::RectanglePlacement::doNotResize);
}

void ComboBoxEditor::resized()
{
    graphDocument->setBounds (getLocalBounds());
}

bool ComboBoxEditor::keyPressed (const juce::KeyPress& key)
{
    // The "|| true" marks the key as handled even when the user cancels or loading fails;
    // otherwise it would be passed on to the parent components.
    if (key == juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0))
        return loadGraphFromUserSpecifiedFile() || true;

    if (key == juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))
        return saveGraphAsUserSpecifiedFile() || true;

    return false;
}

void ComboBoxEditor::addPluginsToMenu (juce::PopupMenu& menu) const
{
    addToPopupMenu (menu, pluginMenu.createPluginMenu());
}

juce::PluginDescription ComboBoxEditor::getChosenPluginType (int menuResult) const
{
    // The result is read by the same pluginMenu that built the items in addPluginsToMenu().
    return pluginMenu.getChosenPluginType (menuResult);
}

bool ComboBoxEditor::loadGraphFromUserSpecifiedFile()
{
    auto& graph = comboBox.getPluginGraph();
    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Load a graph", graph.getFile(), "*" + juce::String (PluginGraph::fileExtension));

    // An empty file means nothing was chosen: the method returns false without an alert, and the
    // graph stays as it is.
    if (file == juce::File())
        return false;

    const auto result = graph.loadFrom (file);

    if (result.failed())
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Load a graph", result.getErrorMessage());

    return result.wasOk();
}

bool ComboBoxEditor::saveGraphAsUserSpecifiedFile()
{
    auto& graph = comboBox.getPluginGraph();
    auto file = EditorResources::uiOf (*this).chooseFileToSave ("Save a graph", graph.getFile(), "*" + juce::String (PluginGraph::fileExtension));

    if (file == juce::File())
        return false;

    // Replaces whatever extension was typed, or adds one, so a saved graph matches the filter used
    // for loading.
    file = file.withFileExtension (PluginGraph::fileExtension);
    const auto result = graph.saveAs (file);

    if (result.failed())
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Save a graph", result.getErrorMessage());

    return result.wasOk();
}

//==============================================================================
GraphDocumentComponent::GraphDocumentComponent (ComboBoxProcessor& processor, ComboBoxEditor& menuOwner)
    : graph (processor.getPluginGraph())
{
    // The side panels start hidden, unlike the graph panel below.
    addChildComponent (settingsPanel);
    addChildComponent (pluginsPanel);

    graphPanel = std::make_unique<GraphEditorPanel> (processor, menuOwner, graph);
    addAndMakeVisible (graphPanel.get());
    graphPanel->updateComponents();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    graphPanel.reset();
}

void GraphDocumentComponent::resized()
{
    graphPanel->setBounds (getLocalBounds());
    checkAvailableWidth();
}

// Keeps at least 150 pixels between two open side panels. With panels of 300 and 350, a width of
// 800 leaves exactly 150 and both stay; at 799 the one recorded as last opened is closed and the
// other becomes the recorded one. With none recorded yet, nothing closes and the settings panel is
// recorded, so the next call closes that one if space is still short.
void GraphDocumentComponent::checkAvailableWidth()
{
    if (! settingsPanel.isPanelShowing() || ! pluginsPanel.isPanelShowing())
        return;

    if (getWidth() - settingsPanel.getWidth() - pluginsPanel.getWidth() >= 150)
        return;

    if (lastOpenedSidePanel != nullptr)
        lastOpenedSidePanel->showOrHide (false);

    if (settingsPanel.isPanelShowing())
        lastOpenedSidePanel = &settingsPanel;
    else if (pluginsPanel.isPanelShowing())
        lastOpenedSidePanel = &pluginsPanel;
    else
        lastOpenedSidePanel = nullptr;
}

bool GraphDocumentComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // The source is held weakly; if it has gone, the cast gives null and the drag is refused.
    return dynamic_cast<juce::ListBox*> (details.sourceComponent.get()) != nullptr
           && details.description.toString().startsWith ("PLUGIN");
}

void GraphDocumentComponent::itemDropped (const SourceDetails& details)
{
    // Letting go over the plug-in list itself adds nothing.
    if (pluginsPanel.getBounds().contains (details.localPosition))
        return;

    const auto text = details.description.toString();
    const auto marker = text.indexOf ("PLUGIN: ");
    // The marker is 8 characters long, so "PLUGIN: 12" leaves "12" and gives index 12.
    const auto index = marker >= 0 ? text.substring (marker + 8).getIntValue() : 0;

    juce::PluginDescription description;
    {
        // getTypes() returns a copy of the list, so the index is checked against and read from the
        // same snapshot. An index out of range leaves the description empty, and it is passed on
        // like that.
        const auto types = graph.getPluginManager().knownList.getTypes();

        if (juce::isPositiveAndBelow (index, types.size()))
            description = types.getReference (index);
    }

    graphPanel->createNewPlugin (description, details.localPosition);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ComboBoxProcessor> (juce::AudioProcessor&);
