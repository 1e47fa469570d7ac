// Incremental search (Ctrl+I): each typed character extends the searched text and selects its
// next match from where the search began; Backspace takes a character back, Ctrl+I again goes to
// the next match, Enter or any other key ends the search where it is, Esc ends it back where it
// began. The prompt ("Incremental Search: text", "Failing Incremental Search: text" when there is
// no match) goes to the status bar through a callback.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;

namespace qedit {

class TTextEditWidget;

class TIncrementalSearch {
public:
    using TPromptSink = std::function<void(const QString& prompt)>;

    TIncrementalSearch(TTextEditWidget& widget, TPromptSink prompt);

    // Starts a search at the caret, or goes to the next match when one runs.
    void Start();
    bool IsActive() const { return mbActive; }
    // A key while the search runs; true when the search took it (false: it ended the search and
    // the key goes on to the editor).
    bool HandleKey(QKeyEvent* e);
    void AddText(const QString& text);
    void Backspace();
    // Ends the search; with bRestore the selection goes back to where it began.
    void End(bool bRestore);
    QString GetPrompt() const;
    QString GetText() const { return msText; }

private:
    // Selects the text's first match at or after `from`; false (selection unchanged) when none.
    bool FindFrom(CPoint from);
    void ShowPrompt();

    TTextEditWidget& mWidget;
    TPromptSink mPrompt;
    bool mbActive = false;
    bool mbFailing = false;
    QString msText;
    CPoint mOriginStart, mOriginEnd;
    // Each step (a character added, or a jump to the next match) with the selection's start
    // before it, so that Backspace undoes the steps one by one.
    struct TStep {
        CPoint before;
        bool addedChar;
        bool failing;
    };
    std::vector<TStep> mSteps;
};

} // namespace qedit
