/*
 * Puts alerts, questions, menus and choosers on the desktop through JUCE, and decides which
 * services answer a request. UiServices::get() returns the newest ScopedInstall still alive, else
 * a shared desktop object made on first use; uiOutsideAnyRoot() looks at the same installs but
 * falls back to services that only log. Installs are kept in a list under a mutex, and its last
 * entry is published in an atomic, so a lookup takes no lock. Alerts take one step more: showAlert
 * offers them to the calling thread's AlertCapture before any window is shown.
 */
#include "UiServices.h"

#include "MenuModel.h"
#include "UiOutsideAnyRoot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace
{
// Files and folders to open, several at once. The framework's chooser for
// files or folders answers Open with nothing chosen with the folder it
// shows; here only what the file-name box names (the files and folders
// picked in the list) is chosen, and Open waits until there is something.
class ChooseFilesDialog final : public juce::Component, private juce::FileBrowserListener
{
public:
    static constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;

    // The patterns restrict files only; the "*" for directories keeps each folder visible, so the
    // user can still walk through the tree. The browser gets the filter by pointer and uses it for
    // as long as it lives.
    ChooseFilesDialog (const juce::File& initial, const juce::String& patterns)
        : filter (patterns, "*", patterns)
        , browser (flags, initial, &filter, nullptr)
    {
        browser.addListener (this);
        addAndMakeVisible (browser);

        openButton.onClick = [this]
        { finish (1); };
        cancelButton.onClick = [this]
        { finish (0); };
        openButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        addAndMakeVisible (openButton);
        addAndMakeVisible (cancelButton);

        // No selection event has come yet, so the Open button's first state has to be set by hand.
        updateOpenButton();
        setSize (600, 500);
    }

    // Runs before the members are destroyed, so the browser can't call back into a dialog that is
    // half gone.
    ~ChooseFilesDialog() override { browser.removeListener (this); }

    // The one test of what counts as chosen: it enables the Open button, guards finish() and
    // supplies the result after the dialog has closed, so these can't disagree.
    juce::Array<juce::File> getChosenFiles() const
    {
        juce::Array<juce::File> chosen;

        // With an empty file-name box the browser names the folder it
        // shows, which nobody picked.
        if (browser.getSelectedFile (0) == browser.getRoot())
            return chosen;

        // The file-name box can be typed into, so names that don't exist on disk are dropped, and
        // a file named twice is returned once.
        for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
            if (auto file = browser.getSelectedFile (i); file.exists())
                chosen.addIfNotAlreadyThere (file);

        return chosen;
    }

    // Cuts the button row off the bottom first and leaves the browser the rest. At the initial 600
    // by 500 the margin leaves 584 by 484; Cancel starts at x 492, Open at x 384, and after 28
    // pixels of buttons and an 8 pixel gap the browser gets 584 by 448.
    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        auto buttons = area.removeFromBottom (28);
        cancelButton.setBounds (buttons.removeFromRight (100));
        buttons.removeFromRight (8);
        openButton.setBounds (buttons.removeFromRight (100));
        area.removeFromBottom (8);
        browser.setBounds (area);
    }

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }

private:
    void updateOpenButton() { openButton.setEnabled (! getChosenFiles().isEmpty()); }

    // Ends the modal loop with 1 for Open or 0 for Cancel, the value that runModal() returns in
    // chooseFilesToOpen. Open is checked again here, so an empty choice can't end the dialog
    // whichever way the call came; Cancel passes unconditionally. Without a DialogWindow around
    // the component nothing happens.
    void finish (int result)
    {
        if (result == 1 && getChosenFiles().isEmpty())
            return;

        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    }

    void selectionChanged() override { updateOpenButton(); }
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    // getChosenFiles() compares the selection with the folder shown, so entering another folder
    // can change its answer without a new selection.
    void browserRootChanged (const juce::File&) override { updateOpenButton(); }

    void fileDoubleClicked (const juce::File&) override
    {
        // A folder double-clicked is entered (the browser does that); a
        // file double-clicked is opened.
        updateOpenButton();

        if (openButton.isEnabled())
            finish (1);
    }

    // Must stay declared before browser: members are destroyed in reverse order, and the browser
    // holds a pointer to the filter.
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton openButton{"Open"}, cancelButton{"Cancel"};

    JUCE_DECLARE_NON_COPYABLE (ChooseFilesDialog)
};

// The services of the real desktop. Questions, menus and the plain choosers run a modal loop and
// return the user's answer, so the caller is held up while other messages are still handled;
// alerts and the Async choosers return at once.
class JuceUiServices final : public UiServices
{
public:
    void showAlertWindow (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText) override
    {
        auto icon = kind == AlertKind::warning ? juce::MessageBoxIconType::WarningIcon
                                               : juce::MessageBoxIconType::InfoIcon;
        juce::AlertWindow::showMessageBoxAsync (icon, title, message, buttonText);
    }

    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText) override
    {
        // The two null pointers are the associated component and the callback. Without a callback
        // JUCE runs the box modally and returns the answer itself.
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                                   title,
                                                   message,
                                                   okText,
                                                   cancelText,
                                                   nullptr,
                                                   nullptr);
    }

    int askYesNoCancel (const juce::String& title,
                        const juce::String& message,
                        const juce::String& yesText,
                        const juce::String& noText,
                        const juce::String& cancelText) override
    {
        // JUCE's result is passed on unchanged: 0 for cancel, 1 for yes and 2 for no.
        return juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                                      title,
                                                      message,
                                                      yesText,
                                                      noText,
                                                      cancelText,
                                                      nullptr,
                                                      nullptr);
    }

    int askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts) override
    {
        juce::AlertWindow window (title,
                                  message,
                                  kind == AlertKind::warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon);

        // Results count from 1, which keeps 0 free for a window closed with Escape. With three
        // texts the buttons return 1, 2 and 3.
        for (int i = 0; i < buttonTexts.size(); ++i)
            window.addButton (buttonTexts[i], i + 1);

        window.setEscapeKeyCancels (true);
        return window.runModalLoop();
    }

    int showMenu (const juce::PopupMenu& menu) override
    {
        auto shown = menu; // show() is not const
        return shown.show();
    }

    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        juce::FileChooser chooser (title, initial, patterns);
        // A cancelled chooser gives an empty File, which callers have to tell from a real choice.
        return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    }

    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        juce::FileChooser chooser (title, initial, patterns);
        // The argument true makes the chooser ask before an existing file is picked for
        // overwriting.
        return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
    }

    juce::File chooseFolder (const juce::String& title, const juce::File& initial) override
    {
        juce::FileChooser chooser (title, initial);
        return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
    }

    void chooseFileToOpenAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns, ChosenFileCallback callback) override
    {
        launchAsyncChooser (std::make_unique<juce::FileChooser> (title, initial, patterns),
                            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            std::move (callback));
    }

    void chooseFolderAsync (const juce::String& title, const juce::File& initial, ChosenFileCallback callback) override
    {
        launchAsyncChooser (std::make_unique<juce::FileChooser> (title, initial),
                            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                            std::move (callback));
    }

    juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        // Lives on this stack frame and is handed over as non-owned, so the window doesn't delete
        // it and the choice can still be read after the modal loop has ended.
        ChooseFilesDialog dialog (initial, patterns);

        juce::DialogWindow::LaunchOptions options;
        options.content.setNonOwned (&dialog);
        options.dialogTitle = title;
        options.dialogBackgroundColour = dialog.findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = true;

        // Only finish (1) counts as Open; a close by Escape or by the title bar yields an empty
        // array.
        return options.runModal() == 1 ? dialog.getChosenFiles() : juce::Array<juce::File>();
    }

    bool editSearchPath (const juce::String& title, juce::FileSearchPath& path, const juce::String& okText, const juce::String& cancelText) override
    {
        // Works on its own copy of the path, so Cancel leaves the caller's untouched. It is
        // declared before the window, which only points to it, and so outlives it.
        juce::FileSearchPathListComponent editor;
        editor.setPath (path);
        // The alert window lays itself out around the size a custom component already has, so the
        // size is set before it is added.
        editor.setSize (500, 300);

        juce::AlertWindow window (title, {}, juce::MessageBoxIconType::NoIcon);
        window.addCustomComponent (&editor);
        window.addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // Anything but the OK button's 1 counts as Cancel.
        if (window.runModalLoop() != 1)
            return false;

        path = editor.getPath();
        return true;
    }

    void copyTextToClipboard (const juce::String& text) override
    {
        juce::SystemClipboard::copyTextToClipboard (text);
    }

    juce::String getTextFromClipboard() override
    {
        return juce::SystemClipboard::getTextFromClipboard();
    }

    void setWaitCursor (bool showWaitCursor) override
    {
        if (showWaitCursor)
            juce::MouseCursor::showWaitCursor();
        else
            juce::MouseCursor::hideWaitCursor();
    }

    bool openUrl (const juce::String& url) override
    {
        return juce::URL (url).launchInDefaultBrowser();
    }

    void revealFile (const juce::File& file) override
    {
        file.revealToUser();
    }

private:
    // One asynchronous chooser at a time (the framework allows no more); a
    // new one replaces one still open, which then never answers.
    std::unique_ptr<juce::FileChooser> asyncChooser;

    // Takes ownership of the chooser and keeps it in the member, since launchAsync returns while
    // the chooser is still open and destroying it would close it. The callback moves into the
    // chooser's own completion function. A cancelled chooser still answers, with an empty File.
    void launchAsyncChooser (std::unique_ptr<juce::FileChooser> chooser, int flags, ChosenFileCallback callback)
    {
        asyncChooser = std::move (chooser);
        asyncChooser->launchAsync (flags, [callback = std::move (callback)] (const juce::FileChooser& finished)
                                   { callback (finished.getResult()); });
    }
};

// The function-local static is built on the first call, so a process in which an install answers
// each request never creates the desktop services.
UiServices& defaultServices()
{
    static auto services = createJuceUiServices();
    return *services;
}

// The installs alive, oldest first; the newest answers get().
std::mutex installsLock;
std::vector<UiServices*> installs;
// Mirrors installs.back(), or null when the list is empty. It is written only with installsLock
// held, and read without it.
std::atomic<UiServices*> installedServices{nullptr};

// The innermost capture of this thread, or null. Being thread_local, a capture takes only alerts
// raised on the thread that made it.
thread_local UiServices::AlertCapture* currentCapture = nullptr;
} // namespace

// The way in for alerts: a capture on this thread takes the alert and no window appears; the
// button text is then dropped. Otherwise the virtual showAlertWindow of this object shows it.
void UiServices::showAlert (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText)
{
    if (currentCapture != nullptr)
        currentCapture->alertRaised (kind, title, message);
    else
        showAlertWindow (kind, title, message, buttonText);
}

// Remembers the capture that was active, so captures nest like a stack and the inner one alone
// receives alerts while it lives.
UiServices::AlertCapture::AlertCapture()
    : outer (currentCapture)
{
    currentCapture = this;
}

// Captures have to end on the thread that made them and in reverse order of creation. Ending an
// outer one first would put back the wrong capture, which the assertion catches in debug builds.
UiServices::AlertCapture::~AlertCapture()
{
    jassert (currentCapture == this);
    currentCapture = outer;
}

// get() is asked once here and the result kept, so the cursor is hidden by the same services that
// showed it, even if another install has come in between.
UiServices::ScopedWaitCursor::ScopedWaitCursor()
    : ScopedWaitCursor (get())
{
}

// Off the message thread, or with no message manager at all, this object does nothing, so code
// that may run on a worker thread can use it too. The services must outlive it.
UiServices::ScopedWaitCursor::ScopedWaitCursor (UiServices& servicesToUse)
    : services (servicesToUse)
    , shown (juce::MessageManager::existsAndIsCurrentThread())
{
    if (shown)
        services.setWaitCursor (true);
}

UiServices::ScopedWaitCursor::~ScopedWaitCursor()
{
    // Uses the decision taken at construction instead of testing the thread again, so each show
    // gets exactly one hide.
    if (shown)
        services.setWaitCursor (false);
}

// Converts the model and passes it to the virtual overload, so an implementation has to provide
// only the PopupMenu version.
int UiServices::showMenu (const MenuModel& menu)
{
    return showMenu (toPopupMenu (menu));
}

// Appends to the menu and leaves its existing entries in place. Submenus are converted through
// toPopupMenu, which calls back here, so nesting may be of any depth.
void addToPopupMenu (juce::PopupMenu& menu, const MenuModel& model)
{
    for (auto& item : model.getItems())
    {
        // The order of the tests matters: a separator's other fields are ignored, and an item with
        // a submenu never becomes a plain item. The submenu's header also carries its id; JUCE
        // makes such a header clickable itself when the id isn't 0.
        if (item.separator)
            menu.addSeparator();
        else if (item.subMenu != nullptr)
            menu.addSubMenu (item.text, toPopupMenu (*item.subMenu), item.enabled, nullptr, item.ticked, item.id);
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }
}

juce::PopupMenu toPopupMenu (const MenuModel& model)
{
    juce::PopupMenu menu;
    addToPopupMenu (menu, model);
    return menu;
}

std::unique_ptr<UiServices> createJuceUiServices()
{
    return std::make_unique<JuceUiServices>();
}

namespace
{
// Forwards each request to whatever get() returns at that moment, so an owner can keep this object
// for long and still follow installs that come and go. It must never be installed through
// ScopedInstall itself: get() would then return this object, and a call would recurse without end.
class ProcessUiServices final : public UiServices
{
public:
    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText) override
    {
        return get().askOkCancel (title, message, okText, cancelText);
    }
    int askYesNoCancel (const juce::String& title,
                        const juce::String& message,
                        const juce::String& yesText,
                        const juce::String& noText,
                        const juce::String& cancelText) override
    {
        return get().askYesNoCancel (title, message, yesText, noText, cancelText);
    }
    int askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts) override
    {
        return get().askChoice (kind, title, message, buttonTexts);
    }
    using UiServices::showMenu;
    int showMenu (const juce::PopupMenu& menu) override { return get().showMenu (menu); }
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        return get().chooseFileToOpen (title, initial, patterns);
    }
    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        return get().chooseFileToSave (title, initial, patterns);
    }
    juce::File chooseFolder (const juce::String& title, const juce::File& initial) override { return get().chooseFolder (title, initial); }
    void chooseFileToOpenAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns, ChosenFileCallback callback) override
    {
        get().chooseFileToOpenAsync (title, initial, patterns, std::move (callback));
    }
    void chooseFolderAsync (const juce::String& title, const juce::File& initial, ChosenFileCallback callback) override
    {
        get().chooseFolderAsync (title, initial, std::move (callback));
    }
    juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        return get().chooseFilesToOpen (title, initial, patterns);
    }
    bool editSearchPath (const juce::String& title, juce::FileSearchPath& path, const juce::String& okText, const juce::String& cancelText) override
    {
        return get().editSearchPath (title, path, okText, cancelText);
    }
    void copyTextToClipboard (const juce::String& text) override { get().copyTextToClipboard (text); }
    juce::String getTextFromClipboard() override { return get().getTextFromClipboard(); }
    void setWaitCursor (bool showWaitCursor) override { get().setWaitCursor (showWaitCursor); }
    bool openUrl (const juce::String& url) override { return get().openUrl (url); }
    void revealFile (const juce::File& file) override { get().revealFile (file); }

protected:
    // A capture on this thread took the alert before it came here.
    void showAlertWindow (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText) override
    {
        get().showAlert (kind, title, message, buttonText);
    }
};
} // namespace

std::unique_ptr<UiServices> createProcessUiServices()
{
    return std::make_unique<ProcessUiServices>();
}

namespace
{
// Reached in a program only by a widget shown outside every window that
// carries a root, which is a fault of that window: what it asked for is
// not shown, so each request is written to the log with what it was, and a
// debugging run stops at it.
class NoUiServices final : public UiServices
{
public:
    // Answers without waiting, as do the other questions here. Only the title goes to the log, not
    // the message.
    bool askOkCancel (const juce::String& title, const juce::String&, const juce::String&, const juce::String&) override
    {
        dropped ("the question \"" + title + "\" (answered Cancel)");
        return false;
    }
    int askYesNoCancel (const juce::String& title, const juce::String&, const juce::String&, const juce::String&, const juce::String&) override
    {
        dropped ("the question \"" + title + "\" (answered Cancel)");
        return cancel;
    }
    int askChoice (AlertKind, const juce::String& title, const juce::String&, const juce::StringArray&) override
    {
        dropped ("the choice \"" + title + "\" (none chosen)");
        return 0;
    }
    int showMenu (const juce::PopupMenu&) override
    {
        dropped ("a menu (no item chosen)");
        return 0;
    }
    juce::File chooseFileToOpen (const juce::String& title, const juce::File&, const juce::String&) override { return droppedChooser (title); }
    juce::File chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&) override { return droppedChooser (title); }
    juce::File chooseFolder (const juce::String& title, const juce::File&) override { return droppedChooser (title); }
    // The callback runs inside this call, before it returns, whereas the desktop and scripted
    // services call it later. A caller must therefore have its state ready before it asks.
    void chooseFileToOpenAsync (const juce::String& title, const juce::File&, const juce::String&, ChosenFileCallback callback) override { callback (droppedChooser (title)); }
    void chooseFolderAsync (const juce::String& title, const juce::File&, ChosenFileCallback callback) override { callback (droppedChooser (title)); }
    juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&) override
    {
        // Called for the log entry alone; the empty File it returns isn't needed here.
        droppedChooser (title);
        return {};
    }
    bool editSearchPath (const juce::String& title, juce::FileSearchPath&, const juce::String&, const juce::String&) override
    {
        dropped ("the search path editor \"" + title + "\" (left as it was)");
        return false;
    }
    void copyTextToClipboard (const juce::String&) override { dropped ("a copy to the clipboard"); }
    juce::String getTextFromClipboard() override
    {
        dropped ("a paste from the clipboard (nothing pasted)");
        return {};
    }
    // A wait cursor not shown loses nothing.
    void setWaitCursor (bool) override {}
    bool openUrl (const juce::String& url) override
    {
        dropped ("the link " + url);
        return false;
    }
    void revealFile (const juce::File& file) override { dropped ("showing " + file.getFullPathName()); }

protected:
    void showAlertWindow (AlertKind, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        dropped ("the alert \"" + title + "\": " + message);
    }

private:
    // Common end of each dropped request: the log line is written in all builds and comes first,
    // so it is already there when the assertion stops a debug run.
    static void dropped (const juce::String& what)
    {
        juce::Logger::writeToLog ("Plexa: not shown, asked for outside every window's root: " + what);
        jassertfalse;
    }

    // Logs the request and supplies the empty File that stands for a cancelled chooser, so callers
    // take their usual Cancel path.
    static juce::File droppedChooser (const juce::String& title)
    {
        dropped ("the file chooser \"" + title + "\" (nothing chosen)");
        return {};
    }
};
} // namespace

UiServices& uiOutsideAnyRoot()
{
    // Loaded once into a local, so the pointer tested is the pointer used even if an install ends
    // on another thread in between. The lookup doesn't extend the services' life, though: they
    // have to stay alive while a caller uses the reference.
    if (auto* installed = installedServices.load())
        return *installed;

    static NoUiServices none;
    return none;
}

UiServices& UiServices::get()
{
    if (auto* installed = installedServices.load())
        return *installed;

    return defaultServices();
}

// Stores only the address, so the services must outlive this object. List and atomic change under
// one lock; otherwise two installs at once could leave the atomic on an entry that isn't the last.
UiServices::ScopedInstall::ScopedInstall (UiServices& services)
    : installed (services)
{
    const std::lock_guard<std::mutex> lock (installsLock);
    installs.push_back (&services);
    installedServices.store (&services);
}

UiServices::ScopedInstall::~ScopedInstall()
{
    // Not necessarily the newest: two roots of one process may end in
    // either order, and the services of the one gone must not stay.
    const std::lock_guard<std::mutex> lock (installsLock);
    // Searches from the back, so of services installed twice the newer entry goes. The constructor
    // added an entry, so the search finds one. A reverse iterator's base() lies one past its
    // element, hence the - 1: with A, B, A the match is index 2, base() is 3, and erasing index 2
    // leaves A, B.
    installs.erase (std::find (installs.rbegin(), installs.rend(), &installed).base() - 1);
    // Publishes the newest one left. With A and B installed, ending A first keeps B current;
    // ending B after that stores null, and get() returns to the desktop services.
    installedServices.store (installs.empty() ? nullptr : installs.back());
}
