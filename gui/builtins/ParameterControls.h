#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <vector>

// The controls of one built-in editor bound by parameter ID to the
// parameters of its processor's value-tree state. The editor owns this set
// and empties it in its destructor, before its controls go. Message thread
// only.
class ParameterControls
{
public:
    struct Binding
    {
        // A juce::Slider, juce::Button, juce::ComboBox or NumberBox.
        juce::Component& control;
        const char* id;
    };

    ParameterControls() = default;
    ~ParameterControls();

    // Replaces every earlier binding. A control whose ID the tree does not
    // have (a parameter this build of the built-in lacks), or of another
    // kind, stays unbound.
    void attach (juce::AudioProcessorValueTreeState& tree, std::initializer_list<Binding> bindings);

    // Adds one binding to those there are.
    void add (juce::AudioProcessorValueTreeState& tree, const Binding& binding);

    void detach();

    int size() const noexcept { return (int) attachments.size(); }

private:
    struct Attachment
    {
        virtual ~Attachment() = default;
    };

    template <typename JuceAttachment>
    struct AttachmentHolder;

    std::vector<std::unique_ptr<Attachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE (ParameterControls)
};
