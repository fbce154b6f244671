#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace juce
{
class PopupMenu;
}

class MenuModel;

// Everything the system asks of the desktop: alerts, questions, synchronous
// menus, file choosers, the clipboard, the wait cursor, URLs and revealing
// files. The default implementation calls JUCE; tests install a scripted one
// (ScriptedUiServices) that records what was shown and returns chosen answers.
class UiServices
{
public:
    enum class AlertKind
    {
        info,
        warning
    };

    // Answers of askYesNoCancel, in JUCE's numbering.
    enum YesNoCancel
    {
        cancel = 0,
        yes = 1,
        no = 2
    };

    virtual ~UiServices() = default;

    // Shows a message with one button; does not wait for it to be closed.
    // While an AlertCapture lives on the calling thread, the message goes to
    // it instead and no window opens.
    void showAlert (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText = "OK");

    // Modal questions.
    virtual bool askOkCancel (const juce::String& title,
                              const juce::String& message,
                              const juce::String& okText = "OK",
                              const juce::String& cancelText = "Cancel") = 0;
    virtual int askYesNoCancel (const juce::String& title,
                                const juce::String& message,
                                const juce::String& yesText = "Yes",
                                const juce::String& noText = "No",
                                const juce::String& cancelText = "Cancel") = 0;

    // A modal message with its own buttons, answered with the button's
    // position (1, 2, ...) or 0 when the window was closed otherwise
    // (Escape).
    virtual int askChoice (AlertKind kind,
                           const juce::String& title,
                           const juce::String& message,
                           const juce::StringArray& buttonTexts) = 0;

    // Shows the menu and waits; returns the chosen item id, 0 when dismissed.
    virtual int showMenu (const juce::PopupMenu& menu) = 0;
    // The same for a menu built as data, shown as the framework's menu.
    int showMenu (const MenuModel& menu);

    // Modal choosers; an invalid File when cancelled.
    virtual juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) = 0;
    virtual juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) = 0;
    virtual juce::File chooseFolder (const juce::String& title, const juce::File& initial) = 0;

    // Choosers that do not wait: the answer (an invalid File when cancelled)
    // comes later, on the message thread. Where nothing may hold up the
    // message thread (inside a host) these are the ones to use.
    using ChosenFileCallback = std::function<void (const juce::File&)>;
    virtual void chooseFileToOpenAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns, ChosenFileCallback callback) = 0;
    virtual void chooseFolderAsync (const juce::String& title, const juce::File& initial, ChosenFileCallback callback) = 0;

    // Several files or folders at once (a VST3 bundle is a folder); empty
    // when cancelled.
    virtual juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) = 0;

    // A modal editor of a folder list with an OK and a Cancel button. True
    // when the user confirmed; path then holds the list as the user left it.
    virtual bool editSearchPath (const juce::String& title,
                                 juce::FileSearchPath& path,
                                 const juce::String& okText,
                                 const juce::String& cancelText) = 0;

    virtual void copyTextToClipboard (const juce::String& text) = 0;
    virtual juce::String getTextFromClipboard() = 0;

    virtual void setWaitCursor (bool showWaitCursor) = 0;
    // The wait cursor of these services (or of the process's, get()) while
    // it lives, when made on the message thread (the cursor is the
    // desktop's; a host's worker thread works without it).
    class ScopedWaitCursor
    {
    public:
        ScopedWaitCursor();
        explicit ScopedWaitCursor (UiServices& services);
        ~ScopedWaitCursor();

    private:
        UiServices& services;
        const bool shown;
        JUCE_DECLARE_NON_COPYABLE (ScopedWaitCursor)
    };

    virtual bool openUrl (const juce::String& url) = 0;
    virtual void revealFile (const juce::File& file) = 0;

    // The process's services, for code that has no engine root to ask
    // (toolkit widgets, built-ins' editors): the ones installed last that
    // are still installed, else the JUCE implementation. Engine services and
    // code that has an engine use their root's (EngineRoot::getUi), so that
    // two engines with two roots never share them.
    static UiServices& get();

    // Takes the alerts raised on one thread (a plug-in instance keeps what
    // its loads report for its editor, so that no window opens from inside a
    // host's call). It lives on that thread's stack; an inner capture takes
    // over until it ends.
    class AlertCapture
    {
    public:
        AlertCapture();
        virtual ~AlertCapture();
        virtual void alertRaised (AlertKind kind, const juce::String& title, const juce::String& message) = 0;

    private:
        AlertCapture* const outer;
        JUCE_DECLARE_NON_COPYABLE (AlertCapture)
    };

    // Installs services as the process's for the life of this object (a
    // program's root, tests). Installs may end in any order: get() answers
    // with the newest one still alive.
    class ScopedInstall
    {
    public:
        explicit ScopedInstall (UiServices& services);
        ~ScopedInstall();

    private:
        UiServices& installed;
        JUCE_DECLARE_NON_COPYABLE (ScopedInstall)
    };

protected:
    // The window of showAlert.
    virtual void showAlertWindow (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText) = 0;
};

// The desktop implementation through JUCE.
std::unique_ptr<UiServices> createJuceUiServices();

// Services that hand each call to the process's at that moment (get()): the
// UI of a root made without services of its own (tests and benchmarks, which
// install their scripted services around each case while one root serves
// them all). A program's root is given its own.
std::unique_ptr<UiServices> createProcessUiServices();

// The framework's menu for a menu built as data, every item with its id,
// enabled state and tick; the second appends the model to a menu.
juce::PopupMenu toPopupMenu (const MenuModel& model);
void addToPopupMenu (juce::PopupMenu& menu, const MenuModel& model);
