#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/EditorResources.h"
#include "presets/PresetMetadata.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KeyZoneSet;
class PresetDatabase;

// The small prompt for a new library's name: proposes the first free
// "User Library n" and refuses blank and used names.
class NewFolderNameDialog : public juce::Component, private juce::Timer
{
public:
    explicit NewFolderNameDialog (const juce::StringArray& namesInUse);

    static juce::String proposeName (const juce::StringArray& namesInUse);

    // Closes the window with 1 when the name is acceptable.
    void confirm();
    void cancel();

    void resized() override;

    // How long after it was made the prompt keeps trying to give its name
    // field the keyboard.
    static constexpr int focusTryMs = 2000;

    juce::Label promptLabel;
    juce::TextEditor nameEditor;
    juce::TextButton confirmButton{"Confirm"}, cancelButton{"Cancel"};
    const juce::StringArray& names;
    juce::String acceptedName;

private:
    void closeWith (int result);
    void timerCallback() override;

    juce::uint32 madeAt = juce::Time::getMillisecondCounter();

    JUCE_DECLARE_NON_COPYABLE (NewFolderNameDialog)
};

// The modal "Preset Metadata" dialog before a patch is saved: the patch's
// name, library (known to the database, or a new one), categories, tags,
// authors, comment, variations list, key-zone file and master-effects lock,
// and the choice of how to save. Message thread only.
class PresetMetadataDialog : public juce::Component
{
public:
    enum Result
    {
        cancelled = 0,
        update = 1,
        saveAs = 2,
        saveLayerPatches = 3
    };

    using VariationsLoader = std::function<bool (const juce::File&)>;
    using KeyZonesChanged = std::function<void()>;

    // Runs the dialog modally. Any result but cancelled copies the fields
    // into the record; cancelled leaves the record and the key zones as they
    // were before. The result tells the caller how to save.
    static int show (EditorResources& resources,
                     PresetDatabase& database,
                     PresetMetadata& metadata,
                     KeyZoneSet& keyZones,
                     juce::File& patchFile,
                     juce::Colour background,
                     VariationsLoader variationsLoader,
                     KeyZonesChanged keyZonesChanged);

    // resources: those of the editor it is shown for, which outlive it.
    PresetMetadataDialog (EditorResources& resources, PresetDatabase& database, PresetMetadata& metadata, KeyZoneSet& keyZones, juce::File& patchFile);
    ~PresetMetadataDialog() override;

    void copyFieldsToMetadata();
    void resized() override;

    // The change of the library box; the "New Library..." item asks for a
    // name through askNewLibraryName (a modal prompt unless replaced).
    void libraryChosen();
    std::function<juce::String (const juce::StringArray& namesInUse)> askNewLibraryName;

    void showVariationsMenu (juce::ModifierKeys mods);
    void showKeyZonesMenu (juce::ModifierKeys mods);

    // A text button that tells its click's modifier keys.
    struct ModifierButton : public juce::TextButton
    {
        std::function<void (juce::ModifierKeys)> onClickWithModifiers;
        void clicked (const juce::ModifierKeys& modifiers) override
        {
            if (onClickWithModifiers)
                onClickWithModifiers (modifiers);
        }
    };

    juce::ComboBox libraryBox;
    juce::Label nameLabel, libraryLabel, categoriesLabel, tagsLabel, authorsLabel, variationsLabel, keyZonesLabel, commentLabel;
    juce::TextEditor nameEditor, categoriesEditor, tagsEditor, authorsEditor, commentEditor;
    ModifierButton variationsButton, keyZonesButton;
    juce::ToggleButton lockMasterToggle{"Lock Master Effects"};
    juce::TextButton cancelButton{"Cancel"}, updateButton{"Update"}, saveAsButton{"Save As..."}, saveLayersButton{"Save Layer Patches..."};

    VariationsLoader variationsLoader;
    KeyZonesChanged keyZonesChanged;

    juce::StringArray libraryNames;
    int selectedLibrary = -1;

    static juce::String fileTitle (const juce::String& path);

private:
    void fillLibraryBox (bool withSeparator);
    void updateButtons();
    void closeWith (int result);
    static juce::String runNewLibraryPrompt (EditorResources& resources, juce::Component& centreAround, const juce::StringArray& namesInUse);

    ThemeRef theme{*this};
    EditorResources& resources;
    UserSettings& settings{resources.getSettings()};
    PresetDatabase& database;
    PresetMetadata& metadata;
    KeyZoneSet& keyZones;
    juce::File& patchFile;

    JUCE_DECLARE_NON_COPYABLE (PresetMetadataDialog)
};
