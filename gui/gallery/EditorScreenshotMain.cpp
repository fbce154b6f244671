// Saves a picture of the main window: "PlexaEditorScreenshot FILE" builds a
// demonstration patch (three instrument layers with titles, key ranges and
// an insert, an AUX layer, named macros), opens the main editor on it in a
// window and writes the window to FILE as a PNG once it has been painted.
// "PlexaEditorScreenshot --builtins FOLDER" writes the editor of every
// built-in that has one of its own to FOLDER as "<name>.png" instead.
// scripts/screenshots.sh runs it under a virtual X display. Built, not
// installed.
#include "engine/processor/PlexaProcessor.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void buildDemonstrationPatch (PlexaProcessor& processor)
{
    while (processor.getLayers().getInstrumentLayers().size() < 3)
        processor.getLayerCommands().addInstrumentLayer();
    processor.getLayerCommands().addAuxLayer();

    struct LayerLook
    {
        const char* title;
        int lokey, loFade, hiFade, hikey;
        juce::uint32 colour;
    };

    const LayerLook looks[] = {
        {"Warm Pad", 36, 48, 84, 96, 0xff1d6b5c},
        {"Sub Bass", 0, 0, 47, 52, 0xff5a3d7a},
        {"Glass Lead", 60, 60, 127, 127, 0xff7a5a1d},
    };

    for (int i = 0; i < 3; ++i)
    {
        auto& layer = *processor.getLayers().getInstrumentLayers()[i];
        const auto& look = looks[i];
        layer.setTitle (look.title);
        layer.changeMidiSettings ([&look] (LayerProcessor::MidiSettings& s)
                                  {
                                      s.lokey = look.lokey;
                                      s.loFadeKey = look.loFade;
                                      s.hiFadeKey = look.hiFade;
                                      s.hikey = look.hikey;
                                  });
        layer.colour = look.colour;
    }

    processor.getLayers().getInstrumentLayers()[0]->addAudioInsert (processor.getRoot().getBuiltinFormat().createInstanceByName ("Sample Delay"), nullptr, false);
    processor.getLayers().getInstrumentLayers()[2]->muteState = LayerProcessor::muteStateSolo;

    auto& macros = processor.getMacroKnobs();
    const char* const names[] = {"Brightness", "Space", "Bass Level", "Lead Level"};
    for (int i = 0; i < 4 && i < macros.getNumMacros(); ++i)
        macros.setMacroName (i, names[i]);

    processor.getPatchState().getMetadata().name = "Demonstration";
}

bool writePicture (juce::Component& component, const juce::File& file)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds());
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (snapshot, stream);
}

// Each built-in's own editor, as a freshly made instance shows it. Built-ins
// that only have the generic editor are left out.
bool writeBuiltinEditors (const BuiltinCatalogue& catalogue, const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    for (const auto& entry : catalogue.getEntries())
    {
        if (entry.editorMaker == nullptr)
            continue;

        juce::String error;
        auto instance = catalogue.create (entry.info.name, error);
        if (instance == nullptr)
            return false;

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
            continue;

        const auto name = juce::String (entry.info.name).toLowerCase().replaceCharacter (' ', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
        const auto written = writePicture (*editor, folder.getChildFile (name + ".png"));
        instance->editorBeingDeleted (editor.get());
        editor.reset();

        if (! written)
            return false;
    }

    return true;
}

class ScreenshotApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "PlexaEditorScreenshot"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto arguments = juce::StringArray::fromTokens (commandLine, true);
        if (arguments.isEmpty())
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }

        root = std::make_unique<ProgramRoot>();

        if (arguments[0] == "--builtins")
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1].unquoted());
            setApplicationReturnValue (arguments.size() == 2 && writeBuiltinEditors (root->getCatalogue(), folder) ? 0 : 1);
            quit();
            return;
        }

        file = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0].unquoted());
        // The picture shows the patch, not the first start's questions.
        auto& firstRun = FirstRunSetup::sessionOf (root->getSettings());
        firstRun.dataFolderSettled = true;
        firstRun.factoryContentSettled = true;

        processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::plugin);
        buildDemonstrationPatch (*processor);

        editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // Long enough for the window to be mapped and painted once.
        startTimer (1500);
    }

    void shutdown() override
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        root.reset();
    }

private:
    void timerCallback() override
    {
        stopTimer();
        setApplicationReturnValue (writePicture (*editor, file) ? 0 : 1);
        quit();
    }

    juce::File file;
    std::unique_ptr<ProgramRoot> root;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
};
} // namespace

START_JUCE_APPLICATION (ScreenshotApplication)
