#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The stroke colours of every shape in a drawable and its children, in
// drawing order.
std::vector<juce::Colour> getStrokeColours (const juce::Drawable* drawable);

// Two colours that differ by at most tolerance in each component.
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

// Puts a component on the desktop (a window of its own under Xvfb) and sends
// it mouse events the way the window system would, through its peer: enter, exit and the component under the mouse
// follow from the positions, as for a person's mouse.
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& component);
    ~MouseDriver();

    // Positions are in the component's coordinates.
    void move (juce::Point<int> position);
    void press (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);
    void release (juce::Point<int> position, juce::ModifierKeys keys = {});
    // Leaves the window.
    void leave();
    void click (juce::Point<int> position, juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier);

private:
    void send (juce::Point<int> position, juce::ModifierKeys modifiers);

    juce::Component& component;
    juce::int64 time = 0;
};
