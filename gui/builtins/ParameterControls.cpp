/*
 * Binds controls to value-tree parameters by choosing the attachment type from each control's
 * run-time type. The attachments are kept behind one common base in a vector, and destroying them
 * is what unbinds, so detach must run while the controls and the tree still exist.
 */
#include "gui/builtins/ParameterControls.h"

#include "gui/builtins/ControlAttachments.h"

// Gives unrelated attachment classes one virtual destructor, so a single vector can own them. The
// binding lasts exactly as long as the holder.
template <typename JuceAttachment>
struct ParameterControls::AttachmentHolder : Attachment
{
    template <typename Control>
    AttachmentHolder (juce::AudioProcessorValueTreeState& tree, const char* id, Control& control)
        : attachment (tree, id, control)
    {
    }

    JuceAttachment attachment;
};

ParameterControls::~ParameterControls()
{
    detach();
}

void ParameterControls::attach (juce::AudioProcessorValueTreeState& tree, std::initializer_list<Binding> bindings)
{
    // The old attachments go first, so a control bound again is not driven by two at once.
    detach();

    for (auto& binding : bindings)
        add (tree, binding);
}

void ParameterControls::add (juce::AudioProcessorValueTreeState& tree, const Binding& binding)
{
    using State = juce::AudioProcessorValueTreeState;

    // The attachments need an existing parameter, so an unknown ID ends here.
    if (tree.getParameter (binding.id) == nullptr)
        return;

    // A number box is a button too: it is asked for first.
    if (auto* box = dynamic_cast<NumberBox*> (&binding.control))
        attachments.push_back (std::make_unique<AttachmentHolder<NumberBoxAttachment>> (tree, binding.id, *box));
    else if (auto* slider = dynamic_cast<juce::Slider*> (&binding.control))
        attachments.push_back (std::make_unique<AttachmentHolder<State::SliderAttachment>> (tree, binding.id, *slider));
    else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (&binding.control))
        attachments.push_back (std::make_unique<AttachmentHolder<State::ComboBoxAttachment>> (tree, binding.id, *comboBox));
    else if (auto* button = dynamic_cast<juce::Button*> (&binding.control))
        attachments.push_back (std::make_unique<AttachmentHolder<State::ButtonAttachment>> (tree, binding.id, *button));

    // A control of another kind stays unbound.
}

void ParameterControls::detach()
{
    attachments.clear();
}
