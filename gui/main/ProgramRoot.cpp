#include "gui/main/ProgramRoot.h"

#include "core/EngineEdition.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/main/PlexaEditor.h"

ProgramRootUi::ProgramRootUi (std::unique_ptr<UiServices> ownUi, UiServices* uiToUse)
    : desktopUi (std::move (ownUi))
    , ui (uiToUse != nullptr ? *uiToUse : *desktopUi)
    , installedUi (ui)
{
}

ProgramRoot::ProgramRoot()
    : ProgramRoot (nullptr, &UiServices::get())
{
}

ProgramRoot::ProgramRoot (UiServices& ui)
    : ProgramRoot (nullptr, &ui)
{
}

ProgramRoot::ProgramRoot (std::unique_ptr<UiServices> ownUi, UiServices* ui)
    : ProgramRootUi (std::move (ownUi), ui),
      EngineRoot (getRootSettings(), getRootUi())
{
    installBuiltinEditors (getCatalogueToComplete());
    setEditorFactory (&PlexaEditor::create);
    if (EngineEdition::features.pluginSelector)
        setPluginChooser (&selectorChooser);
}

ProgramRoot::~ProgramRoot()
{
    setPluginChooser (nullptr);
}

std::shared_ptr<ProgramRoot> ProgramRoot::shareProcessWide()
{
    return shareOnePerProcess<ProgramRoot>();
}
