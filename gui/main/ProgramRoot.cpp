#include "gui/main/ProgramRoot.h"

#include "gui/builtins/BuiltinEditors.h"
#include "gui/main/PlexaEditor.h"

ProgramRootUi::ProgramRootUi (std::unique_ptr<UiServices> ownUi, UiServices* ui)
    : desktopUi (std::move (ownUi))
    , installedUi (ui != nullptr ? *ui : *desktopUi)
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
    : ProgramRootUi (std::move (ownUi), ui)
{
    installBuiltinEditors (getCatalogueToComplete());
    setEditorFactory (&PlexaEditor::create);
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
