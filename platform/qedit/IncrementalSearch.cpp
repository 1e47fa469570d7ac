#include "platform/qedit/IncrementalSearch.h"

#include "platform/qedit/TextEditWidget.h"

#include <QKeyEvent>

namespace qedit {

TIncrementalSearch::TIncrementalSearch(TTextEditWidget& widget, TPromptSink prompt)
    : mWidget(widget), mPrompt(std::move(prompt)) {}

void TIncrementalSearch::Start() {
    if (mbActive) {
        // Ctrl+I again: the next match after the current one.
        if (!msText.isEmpty()) {
            CPoint start, end;
            mWidget.GetSelection(start, end);
            // A jump pushes a step without a character, so Backspace only moves the selection back
            // to this start and keeps the text.
            mSteps.push_back({start, false, mbFailing});
            // The search begins one column past the match's start, so the current match is not
            // found again.
            mbFailing = !FindFrom(CPoint(start.x + 1, start.y));
        }
        ShowPrompt();
        return;
    }
    mbActive = true;
    mbFailing = false;
    msText.clear();
    mSteps.clear();
    // The origin is kept for Esc and as the starting point of the first character's search.
    mWidget.GetSelection(mOriginStart, mOriginEnd);
    ShowPrompt();
}

bool TIncrementalSearch::FindFrom(CPoint from) {
    CPoint start, end;
    mWidget.GetSelection(start, end);
    mWidget.SetSelection(from, from);
    const bool found = mWidget.Find(msText, 0);
    if (!found) mWidget.SetSelection(start, end);
    return found;
}

void TIncrementalSearch::AddText(const QString& text) {
    if (!mbActive || text.isEmpty()) return;
    CPoint start, end;
    mWidget.GetSelection(start, end);
    // Later characters search from the current match's start, so a match can grow in place: with
    // "ab" selected at column 10, typing "c" tries column 10 first.
    const CPoint from = msText.isEmpty() ? mOriginStart : start;
    mSteps.push_back({from, true, mbFailing});
    msText += text;
    mbFailing = !FindFrom(from);
    ShowPrompt();
}

void TIncrementalSearch::Backspace() {
    if (!mbActive || mSteps.empty()) {
        ShowPrompt();
        return;
    }
    const TStep step = mSteps.back();
    mSteps.pop_back();
    if (step.addedChar) msText.chop(1);
    // With no text left there is nothing to find, so the origin selection comes back.
    if (msText.isEmpty()) {
        mWidget.SetSelection(mOriginStart, mOriginEnd);
    } else {
        FindFrom(step.before);
    }
    mbFailing = step.failing;
    ShowPrompt();
}

void TIncrementalSearch::End(bool bRestore) {
    if (!mbActive) return;
    mbActive = false;
    if (bRestore) mWidget.SetSelection(mOriginStart, mOriginEnd);
    if (mPrompt) mPrompt(QString());
}

bool TIncrementalSearch::HandleKey(QKeyEvent* e) {
    if (!mbActive) return false;
    switch (e->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false; // a modifier on its way to a key of its own
    default:
        break;
    }
    // Keypad keys carry KeypadModifier; masking it lets them count as plain keys.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_I && mods == Qt::ControlModifier) {
        Start();
        return true;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
        End(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        End(false);
        return true;
    case Qt::Key_Backspace:
        Backspace();
        return true;
    default:
        break;
    }
    const QString text = e->text();
    // Only printable text typed without Ctrl, Alt or Meta extends the search; Shift alone passes,
    // for capitals.
    if ((mods & ~Qt::ShiftModifier) == 0 && !text.isEmpty() && text.at(0).isPrint()) {
        AddText(text);
        return true;
    }
    // Any other key ends the search where it is and does its own work.
    End(false);
    return false;
}

QString TIncrementalSearch::GetPrompt() const {
    return (mbFailing ? QStringLiteral("Failing Incremental Search: ") : QStringLiteral("Incremental Search: ")) +
           msText;
}

void TIncrementalSearch::ShowPrompt() {
    if (mPrompt) mPrompt(GetPrompt());
}

} // namespace qedit
