#include "gui/builtins/BuiltinEditors.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "gui/builtins/SampleDelayEditor.h"

namespace
{
// The catalogue only makes Builtin for its row, so the cast is safe.
template <typename Builtin, typename Editor>
juce::AudioProcessorEditor* makeEditor (juce::AudioProcessor& processor)
{
    auto* builtin = dynamic_cast<Builtin*> (&processor);
    jassert (builtin != nullptr);
    return builtin != nullptr ? new Editor (*builtin) : nullptr;
}
} // namespace

void installBuiltinEditors()
{
    BuiltinCatalogue::setEditorMaker ("Sample Delay", &makeEditor<SampleDelay, SampleDelayEditor>);
}
