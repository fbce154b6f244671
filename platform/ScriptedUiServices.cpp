/*
 * Stands in for the real user interface: each alert, question, menu or chooser appends one record
 * to shown and then takes its answer from the front of the queue for that sort of request.
 * Requests therefore consume answers in the order they are made, and a test fills the queues
 * beforehand. Nothing waits for a user; the two asynchronous choosers only put off their callback
 * to the message loop. The clipboard, wait cursor, links and revealed files are kept in plain
 * members without a record in shown.
 */
#include "ScriptedUiServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Both parameters must deduce the same T, so callers pass a fallback of exactly the queue's
// element type.
template <typename T>
T takeFront (std::deque<T>& queue, T whenEmpty)
{
    if (queue.empty())
        return whenEmpty;

    // Copied out before the pop, because pop_front destroys the element that front() refers to.
    auto value = queue.front();
    queue.pop_front();
    return value;
}

// The menu's item texts, one per line, so a test can check what was offered.
juce::String describeMenu (const juce::PopupMenu& menu, int depth = 0)
{
    juce::String text;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        text << juce::String::repeatedString ("  ", depth);

        if (item.isSeparator)
            text << "---";
        else
            text << item.text << " [" << item.itemID << "]";

        text << "\n";

        // The iterator stays on one level, so the recursion lists a submenu straight after its own
        // line, two spaces deeper: an entry at depth 2 starts with four spaces.
        if (item.subMenu != nullptr)
            text << describeMenu (*item.subMenu, depth + 1);
    }

    return text;
}
} // namespace

juce::StringArray ScriptedUiServices::titles() const
{
    juce::StringArray result;
    for (auto& s : shown)
        result.add (s.title);
    return result;
}

void ScriptedUiServices::showAlertWindow (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String&)
{
    shown.push_back ({kind == AlertKind::warning ? "warning" : "alert", title, message, {}});
}

bool ScriptedUiServices::askOkCancel (const juce::String& title, const juce::String& message, const juce::String&, const juce::String&)
{
    shown.push_back ({"okCancel", title, message, {}});
    return takeFront (okCancelAnswers, false);
}

int ScriptedUiServices::askYesNoCancel (const juce::String& title, const juce::String& message, const juce::String&, const juce::String&, const juce::String&)
{
    shown.push_back ({"yesNoCancel", title, message, {}});
    // The cast turns the enumerator into an int, as the queue holds ints and takeFront accepts
    // only one type for both.
    return takeFront (yesNoCancelAnswers, (int) cancel);
}

int ScriptedUiServices::askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts)
{
    shown.push_back ({kind == AlertKind::warning ? "choiceWarning" : "choice", title, message, buttonTexts.joinIntoString ("|")});
    return takeFront (choiceAnswers, 0);
}

int ScriptedUiServices::showMenu (const juce::PopupMenu& menu)
{
    shown.push_back ({"menu", {}, describeMenu (menu), {}});
    // The caller's menu may be gone once this returns, so the test gets a copy with shared
    // ownership that it can inspect later.
    menus.push_back (std::make_shared<const juce::PopupMenu> (menu));
    return takeFront (menuAnswers, 0);
}

juce::File ScriptedUiServices::nextFile (const juce::String& kind, const juce::String& title, const juce::File& initial, const juce::String& patterns)
{
    shown.push_back ({kind, title, initial.getFullPathName(), patterns});
    return takeFront (fileAnswers, juce::File());
}

juce::File ScriptedUiServices::chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns)
{
    return nextFile ("open", title, initial, patterns);
}

juce::File ScriptedUiServices::chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns)
{
    return nextFile ("save", title, initial, patterns);
}

juce::File ScriptedUiServices::chooseFolder (const juce::String& title, const juce::File& initial)
{
    return nextFile ("folder", title, initial);
}

void ScriptedUiServices::chooseFileToOpenAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns, ChosenFileCallback callback)
{
    // The capture runs nextFile during this call, so the request is recorded and its answer taken
    // at once; only the callback waits for the message loop. Two requests in a row thus get their
    // answers in request order, and an answer queued after the call comes too late for it.
    juce::MessageManager::callAsync ([answer = nextFile ("openAsync", title, initial, patterns), callback = std::move (callback)]
                                     { callback (answer); });
}

void ScriptedUiServices::chooseFolderAsync (const juce::String& title, const juce::File& initial, ChosenFileCallback callback)
{
    juce::MessageManager::callAsync ([answer = nextFile ("folderAsync", title, initial), callback = std::move (callback)]
                                     { callback (answer); });
}

juce::Array<juce::File> ScriptedUiServices::chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&)
{
    shown.push_back ({"openMany", title, {}, {}});
    return takeFront (multipleFileAnswers, juce::Array<juce::File>());
}

bool ScriptedUiServices::editSearchPath (const juce::String& title, juce::FileSearchPath& path, const juce::String&, const juce::String&)
{
    shown.push_back ({"searchPath", title, path.toString(), {}});
    // An exhausted queue gives an empty optional, the same as a scripted Cancel, and path then
    // keeps its value.
    auto answer = takeFront (searchPathAnswers, std::optional<juce::String>());

    if (! answer.has_value())
        return false;

    path = juce::FileSearchPath (*answer);
    return true;
}

void ScriptedUiServices::copyTextToClipboard (const juce::String& text)
{
    clipboard = text;
}

juce::String ScriptedUiServices::getTextFromClipboard()
{
    return clipboard;
}

void ScriptedUiServices::setWaitCursor (bool showWaitCursor)
{
    // Counts instead of storing a flag, so nested cursors show up: two shows and one hide leave 1,
    // and balanced use ends at 0.
    waitCursorDepth += showWaitCursor ? 1 : -1;
}

bool ScriptedUiServices::openUrl (const juce::String& url)
{
    openedUrls.add (url);
    return true;
}

void ScriptedUiServices::revealFile (const juce::File& file)
{
    revealedFiles.add (file);
}
