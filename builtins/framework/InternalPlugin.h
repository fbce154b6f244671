#pragma once

#include "builtins/framework/BuiltinInfo.h"
#include "core/EventBus.h"
#include "core/ParameterAddressing.h"
#include "core/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class BuiltInPluginFormat;
class LayerProcessor;
class UiServices;

// The base of every built-in plug-in (and of the main processor). Its
// description alone decides its name, its buses and its MIDI flags, and a live
// instance describes itself with the same function the catalogue uses, so a
// built-in saved by its description is re-created by name.
class InternalPlugin : public juce::AudioPluginInstance, public RealtimeParameterSetter
{
public:
    static constexpr const char* version = "1.10.2";

    explicit InternalPlugin (const juce::PluginDescription& description);
    ~InternalPlugin() override;

    // Format and manufacturer "Built-In", identifier name + ":", unique id the
    // name's string hash, category "Synth", "MidiEffects" (no audio inputs) or
    // "Effect".
    static juce::PluginDescription makeDescription (const juce::String& name,
                                                    bool isInstrument,
                                                    int numInputChannels,
                                                    int numOutputChannels);

    const juce::String getName() const override { return name; }
    bool acceptsMidi() const override { return acceptsMidiFlag; }
    bool producesMidi() const override { return producesMidiFlag; }
    bool isMidiEffect() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    double getTailLengthSeconds() const override { return 0.0; }

    // The editor of this built-in's catalogue row, handed over by the
    // catalogue that made it (the GUI layer gives the catalogue its editors,
    // BuiltinCatalogue::setEditorMaker). A built-in made otherwise, or by a
    // catalogue without editors (a program without the GUI), has none.
    using EditorMaker = juce::AudioProcessorEditor* (*) (juce::AudioProcessor&);
    void setEditorMaker (EditorMaker maker) noexcept { editorMaker = maker; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // True when rendering this built-in runs only the program's own code.
    // The engine may then render it on the host's audio thread, where a hang
    // could not be survived; a built-in that renders other plug-ins answers
    // false.
    virtual bool rendersOnlyOwnCode() const noexcept { return true; }

    // The rendering thread, between blocks: true when blocks with no MIDI
    // and silent input would put out only silence and leave this built-in
    // as it is (no voice sounding, no tail held in a delay line), so the
    // engine may leave such blocks unrendered. A built-in that cannot tell
    // answers false and is rendered every block.
    virtual bool isAtRest() const noexcept { return false; }

    // The rendering thread: true when the built-in's processBlockBypassed
    // takes in the MIDI it is given and ends what the built-in sent across
    // its bypass (the MIDI effects). Any other plug-in hears nothing while
    // it is bypassed, so its graph ends what reached it as it goes off.
    virtual bool hearsMidiWhileBypassed() const noexcept { return false; }

    // A setting of parameter index from a real-time thread (a macro link,
    // host automation): the parameter's value, the tree's copy of it (which
    // the state and the tree's later changes compare with) and the tree's
    // listeners of that parameter (the DSP's fields, the processor), called
    // directly, newest first, as the tree calls them, without the locks the
    // tree and the parameter take around their listener lists. A value the
    // tree already holds calls nobody, as in the tree. A built-in whose
    // processing follows its parameters some other way adds that, and says
    // so in settingOnlyStores.
    void setParameterFromAudioThread (int index, float normalised) noexcept override;

    // True for a parameter of a standard class (whose setValue only stores)
    // whose real-time listeners all mirror it into fields (FieldMirror). A
    // built-in that does more on a real-time setting says false.
    bool settingOnlyStores (int index) const noexcept override;

    // While the built-in is made and taken apart (no thread renders it): the
    // tree whose copies of its parameters' values a real-time setting keeps,
    // and a listener of the tree for parameter id, which a real-time setting
    // calls as the tree would. A tree of another processor is left alone.
    static void addRealtimeTree (juce::AudioProcessorValueTreeState& tree);
    static void addRealtimeListener (juce::AudioProcessorValueTreeState& tree,
                                     const juce::String& id,
                                     juce::AudioProcessorValueTreeState::Listener* listener);
    static void removeRealtimeListener (juce::AudioProcessorValueTreeState& tree,
                                        const juce::String& id,
                                        juce::AudioProcessorValueTreeState::Listener* listener);

    // The engine that holds a built-in, as far as the built-ins need it. The
    // engine lives in a library above this one and implements it.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        // Message thread: what a state load could not do, for the user to
        // read with the patch's other load errors.
        virtual void addLoadErrors (const juce::StringArray& errors) = 0;

        // Announces every note number played into the engine (event ids 0 to
        // 127), for editors that learn notes; null where there is none.
        virtual EventBroadcaster* getNoteBroadcaster() noexcept { return nullptr; }

        // The built-ins of the engine's own catalogue, which the graphs of
        // the built-ins it owns make theirs from; null: the process's plug-in
        // manager's.
        virtual BuiltInPluginFormat* getOwnBuiltins() noexcept { return nullptr; }
    };

    // The settings and UI services of the root whose engine holds the
    // built-in, handed over by the catalogue that made it or by the engine
    // that takes it in, before anyone else knows the instance; both outlive
    // it. Message thread.
    void setServices (UserSettings& settings, UiServices& ui) noexcept;

    // The settings the built-in reads: its root's. One made without a root
    // (the scanner's list, a test of its DSP) reads the settings file into a
    // copy of its own when it first asks.
    UserSettings& getUserSettings() const;
    // What it tells and asks the user through: its root's; null for one made
    // without a root, which has nobody to ask (what it would have said goes
    // to the log).
    UiServices* getUi() const noexcept { return ui; }
    // An alert through getUi(), or the log without a root.
    void alert (bool warning, const juce::String& title, const juce::String& message) const;

    // Set by the owning code only; never cleared here.
    Owner* ownerProcessor = nullptr;
    LayerProcessor* ownerLayer = nullptr;

protected:
    // A stereo (or mono, for one channel) main bus, then one disabled stereo
    // auxiliary bus per further pair of channels, inputs and outputs alike.
    static BusesProperties createBusesProperties (const juce::PluginDescription& description);

    const juce::String name;
    const int numInputChannels;
    const int numOutputChannels;
    const bool isInstrument;

    // Written by the constructors only (a built-in that needs other MIDI
    // flags overwrites them in its own constructor); the audio thread reads
    // them through acceptsMidi() and producesMidi().
    bool acceptsMidiFlag;
    bool producesMidiFlag;

private:
    UserSettings* settings = nullptr;
    UiServices* ui = nullptr;
    mutable std::unique_ptr<UserSettings> ownSettings;
    mutable std::once_flag ownSettingsRead;

    // Set by the catalogue before anyone else knows the instance.
    EditorMaker editorMaker = nullptr;

    // By parameter index: the tree's listeners of each parameter in the order
    // they were added, and the tree's copy of its value.
    struct RealtimeListeners
    {
        juce::String id;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* treeValue = nullptr;
        std::vector<juce::AudioProcessorValueTreeState::Listener*> listeners;
        // Every listener only mirrors the parameter into a field.
        bool onlyMirrors = true;
        void listenersChanged();

        // How the tree's copy of a value follows from what the parameter
        // holds. The tree takes a value set on the message thread through the
        // range twice (what the parameter holds, made 0..1 and back), and a
        // setting from a real-time thread must give it the same bytes; where
        // the range snaps to a grid (a float parameter with an interval, a
        // whole number) that gives back exactly what the parameter holds,
        // which is read as it is, without the two conversions.
        enum class Reading
        {
            throughRange,
            heldFloat,
            heldWhole
        };
        Reading reading = Reading::throughRange;
        static Reading readingOf (const juce::RangedAudioParameter& parameter);
        // Of the standard classes only, whose setValue does nothing else: a
        // setting that would leave the parameter and the tree as they are
        // (the same value as the last one, and neither changed since) is
        // skipped.
        bool mayRepeat = false;
        static bool isStandard (const juce::RangedAudioParameter& parameter);

        // What the parameter holds as the reading sees it: its value where
        // that is the tree's, else its 0..1 value.
        float held() const noexcept;

        // The last setting from a real-time thread: its 0..1 value and what
        // it left in the parameter and the tree.
        struct LastSetting
        {
            std::atomic<float> normalised{std::numeric_limits<float>::quiet_NaN()};
            std::atomic<float> held{std::numeric_limits<float>::quiet_NaN()};
            std::atomic<float> plain{std::numeric_limits<float>::quiet_NaN()};
        };
        std::unique_ptr<LastSetting> last;
    };
    std::vector<RealtimeListeners> realtimeListeners;

    // The entry of the tree's parameter id, made when missing; null for a
    // tree of another processor or an unknown id.
    static RealtimeListeners* findRealtimeEntry (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool make);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
