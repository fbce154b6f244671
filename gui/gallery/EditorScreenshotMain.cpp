// Saves a picture of the main window: "PlexaEditorScreenshot FILE PACKAGE
// PATCH" unpacks the factory content PACKAGE into the libraries folder of
// the (temporary) data folder, indexes it for the browser, loads the
// library's patch PATCH (its path below the library's "Patches") and writes
// the main editor showing it to FILE as a PNG once it has been painted. "PlexaEditorScreenshot --builtins FOLDER" writes the editor of
// every built-in that has one of its own to FOLDER as "<name>.png" instead.
// scripts/screenshots.sh runs it under a virtual X display. Built, not
// installed.
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunSetup.h"
#include "presets/ContentPackage.h"
#include "presets/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The package's library in the libraries folder and in the browser's
// database; the file of the patch at path, or none when something failed.
juce::File installLibrary (UserSettings& settings, const juce::File& package, const juce::String& path)
{
    const auto libraries = settings.getLibrariesFolder();
    juce::ZipFile zip (package);

    if (zip.getNumEntries() == 0 || ! libraries.createDirectory() || zip.uncompressTo (libraries).failed())
        return {};

    auto database = PresetDatabase::shareFor (settings);
    database->startThread();

    if (! database->waitForThreadToExit (120000))
        return {};

    const auto patch = libraries.getChildFile (ContentPackage::standardLibraryName).getChildFile ("Patches").getChildFile (path);
    return patch.existsAsFile() ? patch : juce::File();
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
        const auto patch = installLibrary (root->getSettings(), juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1].unquoted()), arguments[2].unquoted());

        // The picture shows the patch, not the first start's questions.
        auto& firstRun = FirstRunSetup::sessionOf (root->getSettings());
        firstRun.dataFolderSettled = true;
        firstRun.factoryContentSettled = true;

        processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::plugin);

        if (arguments.size() != 3 || patch == juce::File() || ! processor->getPatchFiles().loadPatchFile (patch, 0, {}, false))
        {
            setApplicationReturnValue (1);
            quit();
            return;
        }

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
