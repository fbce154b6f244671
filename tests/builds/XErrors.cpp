#include "XErrors.h"

#include "common/TestMessageLoop.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}

OpenEditor::OpenEditor (juce::AudioPluginInstance& instance)
    : editor (instance.createEditorIfNeeded())
{
    if (editor != nullptr)
    {
        ignoreXErrors();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
}

OpenEditor::~OpenEditor()
{
    if (editor == nullptr)
        return;

    editor->setVisible (false);
    editor->removeFromDesktop();
    pumpMessages();
    editor.reset();
    pumpMessages();
}
