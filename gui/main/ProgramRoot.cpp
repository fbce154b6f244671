/*
 * Builds a program's root by passing settings and UI services to the engine's root, then adding
 * the built-in editors, the main editor's maker and, where the edition has it, the plug-in
 * chooser. Both public constructors lead to the private one, which takes each service either owned
 * or borrowed. Editor resources are made on first request and released before the bases they draw
 * on.
 */
#include "gui/main/ProgramRoot.h"

#include "core/EngineEdition.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/main/PlexaEditor.h"
#include "gui/toolkit/EditorResources.h"

// For each pair, either the borrowed pointer or the owned object must be present. The owning
// member is declared before its reference, so it is already filled when the reference binds to it.
ProgramRootUi::ProgramRootUi (std::unique_ptr<UserSettings> ownSettings, UserSettings* settingsToUse, std::unique_ptr<UiServices> ownUi, UiServices* uiToUse)
    : ownedSettings (std::move (ownSettings))
    , settings (settingsToUse != nullptr ? *settingsToUse : *ownedSettings)
    , desktopUi (std::move (ownUi))
    , ui (uiToUse != nullptr ? *uiToUse : *desktopUi)
{
}

ProgramRoot::ProgramRoot()
    : ProgramRoot (std::make_unique<UserSettings>(), nullptr, createJuceUiServices(), nullptr)
{
}

ProgramRoot::ProgramRoot (UserSettings& settings, UiServices& ui)
    : ProgramRoot (nullptr, &settings, nullptr, &ui)
{
}

ProgramRoot::ProgramRoot (std::unique_ptr<UserSettings> ownSettings, UserSettings* settings, std::unique_ptr<UiServices> ownUi, UiServices* ui)
    : ProgramRootUi (std::move (ownSettings), settings, std::move (ownUi), ui)
    , EngineRoot (getRootSettings(), getRootUi())
{
    installBuiltinEditors (getCatalogueToComplete());
    setEditorFactory (&PlexaEditor::create);
    if (EngineEdition::features.pluginSelector)
        setPluginChooser (&selectorChooser);
}

EditorResources& ProgramRoot::getEditorResources()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (editorResources == nullptr)
        editorResources = std::make_unique<EditorResources> (getRootSettings(), getRootUi(), &getLayerPalettes());

    return *editorResources;
}

EditorResources& ProgramRoot::editorResourcesOf (PlexaProcessor& processor)
{
    // Every engine with a main editor was made with a ProgramRoot: the
    // editor's maker is this root's.
    auto* root = dynamic_cast<ProgramRoot*> (&processor.getRoot());
    jassert (root != nullptr);
    return root->getEditorResources();
}

ProgramRoot::~ProgramRoot()
{
    // The chooser is a member and dies before the EngineRoot base, so the base must let go of it
    // here.
    setPluginChooser (nullptr);
    editorResources.reset();
}

std::shared_ptr<ProgramRoot> ProgramRoot::shareProcessWide()
{
    return shareOnePerProcess<ProgramRoot>();
}
