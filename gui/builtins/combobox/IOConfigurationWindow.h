#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ComboBoxProcessor;

// The bus-layout dialog of one plug-in inside a ComboBox's graph: its input
// and output buses, added, removed, enabled, disabled and given a channel
// layout. While it is open the plug-in does not process; when it closes,
// plug-in and graph are prepared again. Each change disconnects the
// plug-in's node in the graph (reconnecting is the user's) and redraws the
// graph panel. Message thread.
class IOConfigurationWindow : public juce::AudioProcessorEditor
{
public:
    // A one-row table of bus buttons ("1", "2", ...) with "+" and "-".
    class NumberedBoxes : public juce::TableListBox, private juce::TableListBoxModel, private juce::Button::Listener
    {
    public:
        static constexpr int plusButtonColumnId = 128;
        static constexpr int minusButtonColumnId = 129;

        struct Listener
        {
            virtual ~Listener() = default;
            virtual void addColumn() = 0;
            virtual void removeColumn() = 0;
            virtual void columnSelected (int columnId) = 0;
        };

        explicit NumberedBoxes (Listener& listener);

        void setSelected (int columnId);
        void setCanAddColumn (bool canAdd);
        void setCanRemoveColumn (bool canRemove);

        // The button of a column, when it is shown.
        juce::TextButton* getButton (int columnId);

    private:
        Listener& listener;
        bool canAddColumn = false;
        bool canRemoveColumn = false;

        int getNumRows() override { return 1; }
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
        void paintRowBackground (juce::Graphics& g, int, int, int, bool) override;
        juce::Component* refreshComponentForCell (int, int columnId, bool, juce::Component* existing) override;
        void buttonClicked (juce::Button* button) override;
        void buttonStateChanged (juce::Button* button) override;
    };

    // The panel of one direction.
    class InputOutputConfig : public juce::Component, private juce::ComboBox::Listener, private juce::Button::Listener, private NumberedBoxes::Listener
    {
    public:
        InputOutputConfig (IOConfigurationWindow& owner, bool isInput);

        void paint (juce::Graphics& g) override;
        void resized() override;

        void updateBusButtons();
        void updateLayoutChoices();

        // NumberedBoxes::Listener (the "+", "-" and bus buttons)
        void addColumn() override;
        void removeColumn() override;
        void columnSelected (int columnId) override;

        IOConfigurationWindow& owner;
        juce::Label ioTitle{"ioLabel"}, name, nameLabel{"nameLabel", "Bus Name:"}, layoutLabel{"layoutLabel", "Channel Layout:"};
        juce::ToggleButton enabledToggle{"Enabled"};
        juce::ComboBox layouts;
        NumberedBoxes ioBuses{*this};
        const bool isInput;
        int currentBus = 0;

    private:
        void comboBoxChanged (juce::ComboBox*) override;
        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button*) override;
        InputOutputConfig* getOther() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputOutputConfig)
    };

    IOConfigurationWindow (ComboBoxProcessor& owner, juce::AudioProcessor& processor);
    ~IOConfigurationWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // After each change: the plug-in's node loses its connections and the
    // graph panel redraws.
    void update();

    juce::AudioProcessorGraph* getOwnerGraph() const;
    // The first node holding the plug-in; 0 (no node) when none does.
    juce::AudioProcessorGraph::NodeID findPluginNodeId() const;

    ComboBoxProcessor& owner;
    juce::Label title{"title"};
    std::unique_ptr<InputOutputConfig> inConfig, outConfig;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOConfigurationWindow)
};
