#pragma once

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Collapsible multi-select lists of strings under a title header, and a
// scrolling stack of them (the preset browser's facets). The strings belong
// to the owner, which updates the list box after changing them. Message
// thread only.

// The list box model of one StringListComponent.
class StringListBoxModel : public juce::ListBoxModel
{
public:
    explicit StringListBoxModel (juce::StringArray* items);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;

    juce::StringArray* items;
    std::function<void()> onSelectionChanged;
    juce::ListBox* listBox = nullptr;
    ThemeRef theme{[this]
                   { return listBox; }};

    static constexpr juce::uint32 selectionColour = 0x6666cdaa;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringListBoxModel)
};

// The component over each row: a release selects the row by the list box's
// modifier rules, except in the strip at the right edge that the scroll bar
// covers.
class ListElement : public juce::Component
{
public:
    ListElement (juce::ListBox* listBox, int row);

    void mouseUp (const juce::MouseEvent& e) override;

    juce::ListBox* listBox;
    int row;
    int rightMargin;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListElement)
};

// A title header with a disclosure triangle and, while rows are selected, a
// highlight and a "Clear" button; the rows below it while open.
class StringListComponent : public juce::Component
{
public:
    StringListComponent (const juce::String& title, juce::StringArray* items);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Header plus, while open, one row per item.
    int getWantedHeight() const;

    static constexpr int headerHeight = 26;
    static constexpr int rowHeight = 22;

    std::function<void()> onOpenClose;
    std::function<void()> onSelectionChanged;

    bool isOpen = false;
    juce::StringArray* items;
    StringListBoxModel model;
    juce::String title;
    bool hasSelection = false;
    bool pressedInHeader = false;
    juce::ListBox listBox;
    SimpleButton clearButton;

private:
    ThemeRef theme{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringListComponent)
};

// The lists one under the other in a vertically scrolling viewport; each
// list's opening or closing lays the stack out again.
class StringListStack : public juce::Component
{
public:
    StringListStack();

    // The list stays the owner's.
    void addList (StringListComponent* list);
    void layOutLists();

    void resized() override;

    juce::Array<StringListComponent*> lists;
    juce::Component content;
    juce::Viewport viewport;
    int totalHeight = 0;

private:
    ThemeRef theme{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringListStack)
};
