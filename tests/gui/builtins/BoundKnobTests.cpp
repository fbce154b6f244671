// The knobs of every built-in's editor take their range from the parameter
// they are bound to: a knob whose binding failed (a mistyped ID) or that
// drives its parameter with a range of its own would show values the
// parameter does not have.
#include "EveryBuiltin.h"
#include "gui/toolkit/Knobs.h"

#include <gtest/gtest.h>

namespace
{
void findKnobs (juce::Component& parent, std::vector<BasicKnob*>& knobs)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<BasicKnob*> (child))
            knobs.push_back (knob);

        findKnobs (*child, knobs);
    }
}

juce::String nameOf (BasicKnob& knob)
{
    if (auto* labeled = dynamic_cast<LabeledKnob*> (knob.getParentComponent()))
        return labeled->name;

    return knob.getName();
}
} // namespace

TEST (BuiltinEditors, EachKnobHasTheRangeOfTheParameterItMoves)
{
    // Editors whose knobs show settings of the built-in that are not
    // parameters.
    const juce::StringArray unboundKnobs{"Sample Delay"};

    forEachBuiltin ([&] (const auto& entry, juce::AudioPluginInstance& plugin)
                    {
        if (! plugin.hasEditor())
            return;

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        std::vector<BasicKnob*> knobs;
        findKnobs (*editor, knobs);
        const auto parameters = plugin.getParameters();

        for (auto* knob : knobs)
        {
            SCOPED_TRACE (nameOf (*knob));
            std::vector<float> before;

            for (auto* parameter : parameters)
                before.push_back (parameter->getValue());

            // The far end from where the knob is, so its parameter moves.
            const auto original = knob->getValue();
            knob->setValue (original == knob->getMaximum() ? knob->getMinimum() : knob->getMaximum(), juce::sendNotificationSync);

            std::vector<juce::RangedAudioParameter*> moved;

            for (int i = 0; i < parameters.size(); ++i)
                if (parameters[i]->getValue() != before[(size_t) i])
                    moved.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameters[i]));

            knob->setValue (original, juce::sendNotificationSync);

            if (unboundKnobs.contains (entry.name))
            {
                EXPECT_TRUE (moved.empty());
                continue;
            }

            ASSERT_FALSE (moved.empty()) << "the knob moves no parameter";

            for (auto* parameter : moved)
            {
                ASSERT_NE (parameter, nullptr);
                SCOPED_TRACE (parameter->getParameterID());
                const auto range = parameter->getNormalisableRange();
                EXPECT_EQ (knob->getMinimum(), (double) range.start);
                EXPECT_EQ (knob->getMaximum(), (double) range.end);
                EXPECT_EQ (knob->getInterval(), (double) range.interval);
                EXPECT_EQ (knob->getSkewFactor(), (double) range.skew);
            }
        } });
}
