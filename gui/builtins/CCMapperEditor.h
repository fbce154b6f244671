#pragma once

#include "builtins/midi/CCMapper.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/PopupCurveEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The CC Mapper's editor: one row per mapping item and a button that adds
// one. It grows and shrinks with the list (50 pixels a row) and rebuilds its
// rows when a state is restored.
class CCMapperEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 360, rowHeight = 50;

    explicit CCMapperEditor (CCMapper& processor);
    ~CCMapperEditor() override;

    // One item: delete, enable, input, curve, output.
    class CcItemBox : public juce::Component
    {
    public:
        CcItemBox (CCMapperEditor& editor, std::shared_ptr<CCMapperItem> item);
        ~CcItemBox() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        // "CC#74", "ChAT" for channel pressure, "None" above that.
        static juce::String ccNumberText (int number);

        // The controller menu (ids 1 "NONE", 2 "ChAT Channel Aftertouch",
        // 3.. controllers 0..127) and the stored value of a choice (-1 for a
        // dismissed menu).
        static juce::PopupMenu buildCcMenu();
        static int ccNumberForMenuItem (int itemId);

        // The controller menu for the input or the output.
        void chooseController (std::atomic<int>& target, juce::TextButton& button);
        void openCurveEditor();
        PopupCurveEditor* getCurveEditor() const noexcept { return curveEditor.getComponent(); }

    private:
        ThemeRef theme{*this};

        // The row's item lives as long as the row, even when the processor
        // has already let it go.
        std::shared_ptr<CCMapperItem> itemOwner;

    public:
        CCMapperItem& item;
        IconButton deleteButton;
        juce::ToggleButton enableButton;
        juce::TextButton inputButton;
        FunctionTablePlotButton curveButton;
        juce::TextButton outputButton;
        IconButton targetIcon;

    private:
        CCMapperEditor& editor;
        juce::Component::SafePointer<PopupCurveEditor> curveEditor;
    };

    void paint (juce::Graphics& g) override;
    void resized() override;

    void addItemBox (int index);
    void removeItemBox (CcItemBox* row);
    void resizeToFit();

    juce::TextButton addButton{"Click to add CC item"};
    std::vector<std::unique_ptr<CcItemBox>> rows;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void rebuildRows();

    ThemeRef theme{*this};
    CCMapper& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCMapperEditor)
};
