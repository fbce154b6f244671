#pragma once

// Hands the editors of the built-ins down to the catalogue
// (BuiltinCatalogue::setEditorMaker), so that hasEditor() and createEditor()
// of a built-in answer with its editor. Called once while the program
// starts, beside the main editor's own installation; calling it again does
// no harm.
void installBuiltinEditors();
