#include "gui/toolkit/PluginEditorViews.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <set>

namespace PluginEditorViews
{
juce::AudioProcessorEditor* createOwnEditor (juce::AudioProcessor& plugin)
{
    auto& desktop = juce::Desktop::getInstance();
    std::set<juce::Component*> before;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        before.insert (desktop.getComponent (i));

    auto* editor = plugin.createEditorIfNeeded();

#if JUCE_LINUX || JUCE_BSD
    if (editor != nullptr)
    {
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* embedding = dynamic_cast<juce::XEmbedComponent*> (desktop.getComponent (i));

            if (embedding != nullptr && before.count (embedding) == 0 && embedding->getWidth() <= 1 && embedding->getHeight() <= 1)
                embedding->setSize (editor->getWidth(), editor->getHeight());
        }
    }
#endif

    return editor;
}
} // namespace PluginEditorViews
