/*
 * A Qt scroll-area view that edits a TEditTextBuffer. It listens to the buffer's change
 * notifications, keeps a caret (mCursor) and an anchor (mAnchor) as column/line points, and
 * converts between columns and pixels through tab expansion and font advances. It paints each line
 * with colours from an optional colorizer. Scroll-bar ranges and scroll moves are not applied at
 * once: they are recorded as flags, gathered by ScheduleFlush and applied in Flush, which
 * paintEvent, GetTopLine and several callers also run directly before they read the scroll bars.
 * Colorizer line-state cookies are cached in mCookies, and mnCookiesValid counts the leading
 * entries that are current; buffer changes lower that count, while GetLineCookie and painting
 * raise it again.
 */
#include "platform/qedit/TextEditWidget.h"

#include "platform/mfc/QtBridge.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace qedit {

namespace {

// Strict order of points, by line first and then by column. Equal points are not Before in either
// direction, so GetSelection returns the same point for both ends.
bool Before(CPoint a, CPoint b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// Word characters for word motion, double-click selection and whole-word matching: Unicode letters
// and digits (through QChar) plus underscore.
bool IsWord(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

} // namespace

// SetEditorFont must run before the horizontal single step is set, because it computes
// mnCharWidth. With input methods disabled, typed text arrives only through keyPressEvent's
// text().
TTextEditWidget::TTextEditWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    SetEditorFont(font);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole exposed rectangle with the background first, so Qt does not need
    // to erase the viewport before painting.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    horizontalScrollBar()->setSingleStep(mnCharWidth);
    verticalScrollBar()->setSingleStep(1);
}

// Unregisters so the buffer no longer holds this widget as a listener once it is gone.
TTextEditWidget::~TTextEditWidget() {
    if (mpBuffer != nullptr) mpBuffer->RemoveListener(this);
}

// Setting the same buffer again does nothing, which keeps the caret and the scroll position. Any
// switch, including to null, goes through OnBufferReset. That clears the cookie cache, puts the
// caret at the origin and scrolls to the top.
void TTextEditWidget::SetBuffer(TEditTextBuffer* pBuffer) {
    if (mpBuffer == pBuffer) return;
    if (mpBuffer != nullptr) mpBuffer->RemoveListener(this);
    mpBuffer = pBuffer;
    if (mpBuffer != nullptr) mpBuffer->AddListener(this);
    OnBufferReset(mpBuffer);
}

void TTextEditWidget::SetColorizer(IColorizer* pColorizer) {
    // Because colours depend on the colorizer, InvalidateColors(0) below drops every cached
    // cookie.
    mpColorizer = pColorizer;
    InvalidateColors(0);
}

// Only ever lowers the validity mark; negative input counts as 0. Example: with 40 valid entries,
// InvalidateColors(12) leaves 12, and InvalidateColors(50) keeps 40. Entries from the mark onward
// are rebuilt lazily by GetLineCookie or by painting.
void TTextEditWidget::InvalidateColors(int nFromLine) {
    mnCookiesValid = std::min(mnCookiesValid, std::max(0, nFromLine));
    UpdateAll();
}

void TTextEditWidget::SetReadOnly(bool bReadOnly) {
    mbReadOnly = bReadOnly;
    UpdateAll();
}

void TTextEditWidget::SetTabSize(int nTabSize) {
    // The lower bound of 1 keeps the modulo in DisplayText and the Untab space count meaningful.
    mnTabSize = std::clamp(nTabSize, 1, 64);
    UpdateAll();
}

void TTextEditWidget::SetShowLineNumbers(bool bShow) {
    mbShowLineNumbers = bShow;
    UpdateAll();
}

// Line height and character width are kept at least 1 because they are used as divisors
// (GetScreenLines, PointFromPixel, paintEvent). The width of 'M' serves only for scroll steps,
// margin digits and the horizontal range estimate; exact x positions come from AdvanceOf.
void TTextEditWidget::SetEditorFont(const QFont& font) {
    mFont = font;
    const QFontMetrics fm(mFont);
    mnLineHeight = std::max(1, fm.lineSpacing());
    mnCharWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    mnAscent = fm.ascent();
    // A font that sets every printable ASCII character at one advance, with nothing between
    // them, needs no shaping to place such text; it is checked on the whole set and on a short
    // run, so that a rounding that happens to agree once does not pass.
    mrPlainAdvance = 0;
    // Example: a float advance of 7.8 must give an integer width of qRound(741.0) = 741 for the 95
    // printable characters and qRound(54.6) = 55 for the first seven. Only then does AdvanceOf
    // multiply instead of measuring.
    if (QFontInfo(mFont).fixedPitch()) {
        QString printable;
        for (char16_t c = 0x20; c < 0x7f; ++c) printable.append(QChar(c));
        const qreal advance = QFontMetricsF(mFont).horizontalAdvance(QLatin1Char('M'));
        if (advance > 0 && fm.horizontalAdvance(printable) == qRound(advance * printable.size()) &&
            fm.horizontalAdvance(printable.left(7)) == qRound(advance * 7))
            mrPlainAdvance = advance;
    }
    // The horizontal range depends on the character width and the margin width, so it is marked
    // dirty and recomputed in the deferred Flush.
    horizontalScrollBar()->setSingleStep(mnCharWidth);
    mbScrollBarsDirty = true;
    ScheduleFlush();
    UpdateAll();
}

// ---- buffer notifications

void TTextEditWidget::OnBufferChanged(TEditTextBuffer*, int firstLine, int, int lineDelta) {
    mnCookiesValid = std::min(mnCookiesValid, firstLine + 1);
    if (lineDelta != 0) mbScrollBarsDirty = true;
    // Keep the caret and anchor on lines that still exist.
    if (mpBuffer != nullptr) {
        if (lineDelta < 0) {
            const int removedFrom = firstLine + 1, removedTo = firstLine - lineDelta;
            for (CPoint* p : {&mCursor, &mAnchor}) {
                if (p->y > removedTo)
                    p->y += lineDelta;
                else if (p->y >= removedFrom)
                    *p = CPoint(mpBuffer->GetLineLength(firstLine), firstLine);
            }
        }
        // Clamping afterwards covers lines that got shorter and any other change; it also runs
        // when lineDelta is zero or positive.
        mCursor = mpBuffer->Clamp(mCursor);
        mAnchor = mpBuffer->Clamp(mAnchor);
    }
    ScheduleFlush();
    UpdateAll();
    emit contentsChanged();
}

// Scroll values are zeroed now, but the ranges are only marked dirty; the deferred Flush
// recomputes them for the new content. Both signals fire because the text and the caret may both
// have changed.
void TTextEditWidget::OnBufferReset(TEditTextBuffer*) {
    mCookies.clear();
    mnCookiesValid = 0;
    mCursor = mAnchor = CPoint(0, 0);
    mbScrollBarsDirty = true;
    if (verticalScrollBar()) verticalScrollBar()->setValue(0);
    if (horizontalScrollBar()) horizontalScrollBar()->setValue(0);
    ScheduleFlush();
    UpdateAll();
    emit contentsChanged();
    emit cursorPositionChanged();
}

// A buffer that is not the current one is ignored. RemoveListener is not called here, since the
// notification comes from the buffer itself. Caret and scroll state are left as they are.
void TTextEditWidget::OnBufferDestroyed(TEditTextBuffer* pBuffer) {
    if (mpBuffer != pBuffer) return;
    mpBuffer = nullptr;
    mCookies.clear();
    mnCookiesValid = 0;
    UpdateAll();
}

DWORD TTextEditWidget::GetLineCookie(int nLine) {
    if (mpBuffer == nullptr || nLine <= 0) return 0;
    nLine = std::min(nLine, mpBuffer->GetLineCount());
    // The cache here only grows, to line count + 1 entries, so that the state after the last line
    // also has a slot.
    if (static_cast<int>(mCookies.size()) < mpBuffer->GetLineCount() + 1)
        mCookies.resize(static_cast<std::size_t>(mpBuffer->GetLineCount()) + 1, 0);
    if (mnCookiesValid == 0) {
        mCookies[0] = 0;
        mnCookiesValid = 1;
    }
    // The colour blocks are thrown away; only the returned cookie is kept.
    std::vector<TEXTBLOCK> scratch;
    while (mnCookiesValid <= nLine) {
        const int line = mnCookiesValid - 1;
        DWORD next = 0;
        if (mpColorizer != nullptr) {
            scratch.clear();
            next =
                mpColorizer->ParseLineOf(line, mCookies[static_cast<std::size_t>(line)], scratch);
        }
        mCookies[static_cast<std::size_t>(mnCookiesValid)] = next;
        ++mnCookiesValid;
    }
    return mCookies[static_cast<std::size_t>(nLine)];
}

// ---- geometry

int TTextEditWidget::MarginWidth() const {
    // Example: with line numbers on, 1234 lines give 4 digits. With an 8-pixel character width,
    // the margin is 14 + (4 + 1) * 8 = 54 pixels; the extra character is spacing.
    int width = 14; // the bookmark column
    if (mbShowLineNumbers && mpBuffer != nullptr) {
        int digits = 1;
        for (int n = mpBuffer->GetLineCount(); n >= 10; n /= 10)
            ++digits;
        width += (digits + 1) * mnCharWidth;
    }
    return width;
}

// Counts whole rows only, so a partly visible last row is not included; it is never less than 1.
int TTextEditWidget::GetScreenLines() const {
    return std::max(1, viewport()->height() / mnLineHeight);
}

// Expands tabs to the next multiple of mnTabSize. map[i] is the display offset of source character
// i, and map[size] is the display length. Example with tab size 4 and "a\tb": the tab at display
// offset 1 adds 3 spaces, so map is [0,1,4,5] and the display text is "a   b".
QString TTextEditWidget::DisplayText(const QString& line, std::vector<int>* map) const {
    if (map) map->assign(static_cast<std::size_t>(line.size()) + 1, 0);
    if (!line.contains('\t')) {
        if (map)
            for (std::size_t i = 0; i < map->size(); ++i)
                (*map)[i] = static_cast<int>(i);
        return line;
    }
    QString out;
    out.reserve(line.size() + 16);
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (map) (*map)[static_cast<std::size_t>(i)] = static_cast<int>(out.size());
        if (line[i] == '\t') {
            // At display offset 4 with tab size 4, this gives a full 4 spaces, never 0.
            const int spaces = mnTabSize - static_cast<int>(out.size() % mnTabSize);
            out.append(QString(spaces, ' '));
        } else {
            out.append(line[i]);
        }
    }
    if (map) map->back() = static_cast<int>(out.size());
    return out;
}

// Display column of a buffer point, after tab expansion; x is clamped to [0, line length].
int TTextEditWidget::GetColumnPos(CPoint pos) const {
    if (mpBuffer == nullptr) return pos.x;
    std::vector<int> map;
    DisplayText(mpBuffer->GetLineText(pos.y), &map);
    return map[static_cast<std::size_t>(
        std::clamp<LONG>(pos.x, 0, static_cast<LONG>(map.size()) - 1))];
}

// Pixel offset of a column inside the text area, not counting the margin or the horizontal scroll.
int TTextEditWidget::XOfColumn(int nLine, int nColumn) const {
    if (mpBuffer == nullptr) return 0;
    std::vector<int> map;
    const QString display = DisplayText(mpBuffer->GetLineText(nLine), &map);
    const int at =
        map[static_cast<std::size_t>(std::clamp(nColumn, 0, static_cast<int>(map.size()) - 1))];
    return AdvanceOf(display, at);
}

// Fast path: if the font passed the check in SetEditorFont and the prefix is all printable ASCII,
// the width is the per-character advance times the length (7.8 * 10 gives 78). Anything else is
// measured with QFontMetrics on the prefix, so shaping and kerning are included.
int TTextEditWidget::AdvanceOf(const QString& display, int length) const {
    length = std::clamp(length, 0, static_cast<int>(display.size()));
    if (mrPlainAdvance > 0) {
        bool plain = true;
        for (int i = 0; i < length && plain; ++i) {
            const char16_t c = display[i].unicode();
            plain = c >= 0x20 && c < 0x7f;
        }
        if (plain) return qRound(mrPlainAdvance * length);
    }
    return QFontMetrics(mFont).horizontalAdvance(display.left(length));
}

// Takes viewport coordinates. The line comes from the row under y, clamped to the buffer. The
// column is the one whose left boundary is nearest x. Example with 8-pixel columns at 0, 8 and 16
// and x = 11: column 0 has midpoint 4, and 11 is not left of it. Column 1 has midpoint 12, and 11
// is left of it, so the result is column 1. Positions left of the text give column 0; positions
// past the end give the line length.
CPoint TTextEditWidget::PointFromPixel(QPoint pixel) const {
    if (mpBuffer == nullptr || mpBuffer->GetLineCount() == 0) return CPoint(0, 0);
    const int top = verticalScrollBar()->value();
    const int line = std::clamp(top + pixel.y() / mnLineHeight, 0, mpBuffer->GetLineCount() - 1);
    const int x = pixel.x() - MarginWidth() + horizontalScrollBar()->value();
    const QString text = mpBuffer->GetLineText(line);
    std::vector<int> map;
    const QString display = DisplayText(text, &map);
    int best = 0;
    // Each column's right edge is the next one's left edge: every advance is measured once.
    int cx = AdvanceOf(display, map[0]);
    for (int col = 0; col <= static_cast<int>(text.size()); ++col) {
        const int next = col < static_cast<int>(text.size())
                             ? AdvanceOf(display, map[static_cast<std::size_t>(col) + 1])
                             : cx;
        best = col;
        if (x < (cx + next) / 2 || col == static_cast<int>(text.size())) break;
        cx = next;
    }
    // Do not land inside a surrogate pair.
    if (best > 0 && best < static_cast<int>(text.size()) && text[best].isLowSurrogate()) --best;
    return CPoint(best, line);
}

// ---- deferred scrolling

void TTextEditWidget::ScheduleFlush() {
    // Collapses any number of requests into one zero-timeout call that runs when the event loop
    // regains control; the flags set in between are all applied together. The functor is bound to
    // this as context, so Qt drops it if the widget is destroyed first.
    if (mbFlushPending) return;
    mbFlushPending = true;
    QTimer::singleShot(0, this, [this]() { Flush(); });
}

// The vertical range is in lines and the horizontal range in pixels. Example: 100 lines and 30
// screen rows give a maximum of 71; at top 71 the last line sits one row above the bottom. The
// width estimate is GetMaxLineLength times the 'M' width, plus two characters of slack.
void TTextEditWidget::UpdateScrollBars() {
    mbScrollBarsDirty = false;
    const int lines = mpBuffer ? mpBuffer->GetLineCount() : 0;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, lines - GetScreenLines() + 1));
    v->setPageStep(GetScreenLines());
    const int widest =
        (mpBuffer ? mpBuffer->GetMaxLineLength() : 0) * mnCharWidth + 2 * mnCharWidth;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, widest - (viewport()->width() - MarginWidth())));
    h->setPageStep(std::max(1, viewport()->width() - MarginWidth()));
}

// Ranges are updated first, so the setValue calls below are not clamped to stale maxima. The caret
// line is scrolled by the minimum amount needed. Horizontally, the view jumps with four characters
// of context. If no buffer is set, the caret request stays pending.
void TTextEditWidget::Flush() {
    mbFlushPending = false;
    if (mbScrollBarsDirty) UpdateScrollBars();
    if (mbScrollToEndPending) {
        mbScrollToEndPending = false;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    if (mbEnsureCursorPending && mpBuffer != nullptr) {
        mbEnsureCursorPending = false;
        QScrollBar* v = verticalScrollBar();
        const int top = v->value();
        const int screen = GetScreenLines();
        if (mCursor.y < top)
            v->setValue(mCursor.y);
        else if (mCursor.y >= top + screen)
            v->setValue(mCursor.y - screen + 1);
        QScrollBar* h = horizontalScrollBar();
        const int x = XOfColumn(mCursor.y, mCursor.x);
        // The usable width leaves two characters at the right edge, and is never less than one
        // character.
        const int width =
            std::max(mnCharWidth, viewport()->width() - MarginWidth() - 2 * mnCharWidth);
        if (x < h->value())
            h->setValue(std::max(0, x - 4 * mnCharWidth));
        else if (x > h->value() + width)
            h->setValue(x - width + 4 * mnCharWidth);
    }
}

// Flush only ever scrolls to the caret. To show another point, that point is put in as the caret,
// Flush runs at once, and the real caret is restored before returning. That synchronous run also
// applies any other pending range or scroll-to-end flags. For the caret itself, the request is
// simply deferred.
void TTextEditWidget::EnsureVisible(CPoint pos) {
    if (pos != mCursor) {
        // Visible means the caret's line: scrolling follows the caret.
        const CPoint saved = mCursor;
        mCursor = pos;
        mbEnsureCursorPending = true;
        Flush();
        mCursor = saved;
        return;
    }
    mbEnsureCursorPending = true;
    ScheduleFlush();
}

// Applies pending scrolls first, so the value read matches what the next paint will show.
int TTextEditWidget::GetTopLine() {
    if (mbFlushPending) Flush();
    return verticalScrollBar()->value();
}

void TTextEditWidget::ScrollToEnd() {
    // The range must be recomputed before the jump, so that the maximum already includes newly
    // added lines.
    mbScrollBarsDirty = true;
    mbScrollToEndPending = true;
    ScheduleFlush();
}

void TTextEditWidget::GotoLine(int nLine) {
    if (mpBuffer == nullptr) return;
    nLine = std::clamp(nLine, 0, mpBuffer->GetLineCount() - 1);
    MoveCursor(CPoint(0, nLine), false);
    // Show the line near the top third, as jumping to a line does.
    mbScrollBarsDirty = true;
    Flush();
    verticalScrollBar()->setValue(std::max(0, nLine - GetScreenLines() / 3));
}

// Nothing is scrolled as pixels; paintEvent reads the scroll-bar values and redraws everything.
void TTextEditWidget::scrollContentsBy(int, int) {
    UpdateAll();
}

// Both the screen line count and the viewport width feed the ranges, so they are recomputed at
// once rather than deferred.
void TTextEditWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    mbScrollBarsDirty = true;
    Flush();
}

// ---- caret and selection

void TTextEditWidget::SetCursorPos(CPoint pos) {
    if (mpBuffer != nullptr) pos = mpBuffer->Clamp(pos);
    mCursor = mAnchor = pos;
    mnPreferredX = -1;
    mbTypingRun = false;
    ResetBlink();
    UpdateAll();
    emit cursorPositionChanged();
}

// With bSelect the anchor stays where it is, so the selection extends. mbTypingRun is cleared, so
// the next typed character starts a new undo group; keyPressEvent sets it again only after this
// call. mnPreferredX is left alone, and callers reset it when needed.
void TTextEditWidget::MoveCursor(CPoint pos, bool bSelect) {
    if (mpBuffer != nullptr) pos = mpBuffer->Clamp(pos);
    mCursor = pos;
    if (!bSelect) mAnchor = pos;
    mbTypingRun = false;
    mbEnsureCursorPending = true;
    ScheduleFlush();
    ResetBlink();
    UpdateAll();
    emit cursorPositionChanged();
}

// Orders the two ends; the anchor may lie after the caret.
void TTextEditWidget::GetSelection(CPoint& start, CPoint& end) const {
    start = Before(mAnchor, mCursor) ? mAnchor : mCursor;
    end = Before(mAnchor, mCursor) ? mCursor : mAnchor;
}

// The anchor takes start and the caret takes end, so passing the points in reverse puts the caret
// at the front, as searching up does. No scroll is requested.
void TTextEditWidget::SetSelection(CPoint start, CPoint end) {
    if (mpBuffer != nullptr) {
        start = mpBuffer->Clamp(start);
        end = mpBuffer->Clamp(end);
    }
    mAnchor = start;
    mCursor = end;
    mnPreferredX = -1;
    mbTypingRun = false;
    UpdateAll();
    emit cursorPositionChanged();
}

QString TTextEditWidget::GetSelectedText() const {
    if (mpBuffer == nullptr || !IsSelection()) return QString();
    CPoint start, end;
    GetSelection(start, end);
    return mpBuffer->GetText(start, end);
}

void TTextEditWidget::SelectAll() {
    if (mpBuffer == nullptr) return;
    const int last = mpBuffer->GetLineCount() - 1;
    SetSelection(CPoint(0, 0), CPoint(mpBuffer->GetLineLength(last), last));
}

void TTextEditWidget::DeselectAll() {
    SetSelection(mCursor, mCursor);
}

// Scans outward from pos over word characters. If pos lies between two non-word characters, start
// equals end and the result is empty; mouseDoubleClickEvent relies on that. A point just after a
// word still picks that word, because the scan goes left first.
QString TTextEditWidget::GetWordAt(CPoint pos, CPoint* start, CPoint* end) const {
    if (mpBuffer == nullptr) return QString();
    pos = mpBuffer->Clamp(pos);
    const QString line = mpBuffer->GetLineText(pos.y);
    int a = pos.x, b = pos.x;
    while (a > 0 && IsWord(line[a - 1]))
        --a;
    while (b < line.size() && IsWord(line[b]))
        ++b;
    if (start) *start = CPoint(a, pos.y);
    if (end) *end = CPoint(b, pos.y);
    return line.mid(a, b - a);
}

// Expects mpBuffer to be set. From column 0 it goes to the end of the previous line. Otherwise it
// skips spaces, then a whole word run, or else one punctuation character. Example on "foo  bar"
// from column 8: it moves to 5. From 5 it skips the spaces to 3, then "foo", ending at 0.
CPoint TTextEditWidget::WordLeft(CPoint pos) const {
    if (pos.x == 0) return pos.y > 0 ? CPoint(mpBuffer->GetLineLength(pos.y - 1), pos.y - 1) : pos;
    const QString line = mpBuffer->GetLineText(pos.y);
    int x = pos.x;
    while (x > 0 && line[x - 1].isSpace())
        --x;
    if (x > 0 && IsWord(line[x - 1]))
        while (x > 0 && IsWord(line[x - 1]))
            --x;
    else if (x > 0)
        --x;
    return CPoint(x, pos.y);
}

// The mirror of WordLeft, except that whitespace after the word is skipped too, so the caret lands
// at the next word's start. Example on "foo  bar" from 0: past "foo" to 3, then past the spaces to
// 5. At the end of a line it goes to the start of the next line.
CPoint TTextEditWidget::WordRight(CPoint pos) const {
    const QString line = mpBuffer->GetLineText(pos.y);
    if (pos.x >= line.size())
        return pos.y + 1 < mpBuffer->GetLineCount() ? CPoint(0, pos.y + 1) : pos;
    int x = pos.x;
    if (IsWord(line[x]))
        while (x < line.size() && IsWord(line[x]))
            ++x;
    else
        ++x;
    while (x < line.size() && line[x].isSpace())
        ++x;
    return CPoint(x, pos.y);
}

// ---- editing

void TTextEditWidget::DeleteSelection() {
    if (!IsSelection()) return;
    CPoint start, end;
    GetSelection(start, end);
    mpBuffer->DeleteText(start, end);
    mCursor = mAnchor = start;
}

// Removing the selection and inserting the text form one undo step. The buffer reports where the
// inserted text ends, possibly on a later line, and the caret goes there.
void TTextEditWidget::InsertText(const QString& text) {
    if (!Editable()) return;
    mpBuffer->BeginUndoGroup();
    DeleteSelection();
    CPoint end;
    mpBuffer->InsertText(mCursor, text, end);
    mpBuffer->FlushUndoGroup();
    MoveCursor(end, false);
}

// Copies only the leading blanks that lie before the caret. Example: on "    x" with the caret at
// 2, the new line gets 2 spaces.
void TTextEditWidget::NewLine() {
    if (!Editable()) return;
    const QString line = mpBuffer->GetLineText(mCursor.y);
    int indent = 0;
    while (indent < line.size() && indent < mCursor.x &&
           (line[indent] == ' ' || line[indent] == '\t'))
        ++indent;
    InsertText("\n" + line.left(indent));
}

// With a selection, only the selection is removed, in its own undo group. At column 0 the range
// runs from the end of the previous line to the caret, which removes the line break and joins the
// lines.
void TTextEditWidget::Backspace() {
    if (!Editable()) return;
    if (IsSelection()) {
        mpBuffer->BeginUndoGroup();
        DeleteSelection();
        mpBuffer->FlushUndoGroup();
        MoveCursor(mCursor, false);
        return;
    }
    CPoint from = mCursor;
    if (from.x > 0) {
        from.x -= 1;
        const QString line = mpBuffer->GetLineText(from.y);
        // The x > 0 test keeps the step-back inside the line. Example: "a" plus an emoji with the
        // caret at 3 first gives 2, which is the low half, so the start becomes 1 and the whole
        // pair goes.
        if (from.x > 0 && line[from.x].isLowSurrogate()) from.x -= 1;
    } else if (from.y > 0) {
        from = CPoint(mpBuffer->GetLineLength(from.y - 1), from.y - 1);
    } else {
        return;
    }
    mpBuffer->DeleteText(from, mCursor);
    MoveCursor(from, false);
}

// With a selection, this falls back to Backspace, which removes just the selection. At column 0,
// WordLeft moves to the previous line's end, so the line break is deleted.
void TTextEditWidget::DeleteWordBack() {
    if (!Editable()) return;
    if (IsSelection()) {
        Backspace();
        return;
    }
    const CPoint from = WordLeft(mCursor);
    if (from == mCursor) return;
    mpBuffer->DeleteText(from, mCursor);
    MoveCursor(from, false);
}

void TTextEditWidget::DeleteWordForward() {
    if (!Editable()) return;
    if (IsSelection()) {
        DeleteChar();
        return;
    }
    const CPoint to = WordRight(mCursor);
    if (to == mCursor) return;
    mpBuffer->DeleteText(mCursor, to);
    // The caret stays where it is; the call only clamps, repaints and emits for the shortened
    // line.
    MoveCursor(mCursor, false);
}

// With a selection, only the selection is removed. At the end of a line it joins the next line,
// and on the last line it does nothing. A low surrogate after the first step extends the range
// over the whole pair.
void TTextEditWidget::DeleteChar() {
    if (!Editable()) return;
    if (IsSelection()) {
        mpBuffer->BeginUndoGroup();
        DeleteSelection();
        mpBuffer->FlushUndoGroup();
        MoveCursor(mCursor, false);
        return;
    }
    CPoint to = mCursor;
    const int length = mpBuffer->GetLineLength(to.y);
    if (to.x < length) {
        to.x += 1;
        const QString line = mpBuffer->GetLineText(to.y);
        if (to.x < length && line[to.x].isLowSurrogate()) to.x += 1;
    } else if (to.y + 1 < mpBuffer->GetLineCount()) {
        to = CPoint(0, to.y + 1);
    } else {
        return;
    }
    mpBuffer->DeleteText(mCursor, to);
    MoveCursor(mCursor, false);
}

void TTextEditWidget::Tab() {
    if (!Editable()) return;
    CPoint start, end;
    GetSelection(start, end);
    if (IsSelection() && end.y > start.y) {
        // Indent every selected line.
        const int last = end.x == 0 ? end.y - 1 : end.y;
        mpBuffer->BeginUndoGroup();
        CPoint ignored;
        for (int line = start.y; line <= last; ++line)
            mpBuffer->InsertText(CPoint(0, line), "\t", ignored);
        mpBuffer->FlushUndoGroup();
        SetSelection(CPoint(0, start.y), CPoint(end.x == 0 ? 0 : mpBuffer->GetLineLength(last),
                                                end.x == 0 ? end.y : last));
        return;
    }
    // Otherwise a single tab replaces any single-line selection.
    InsertText("\t");
}

// Works on the selected lines, or on the caret line when nothing is selected. From each line it
// removes one leading tab, or else up to mnTabSize leading spaces. Example with tab size 4: six
// leading spaces lose four. All lines form one undo step.
void TTextEditWidget::Untab() {
    if (!Editable()) return;
    CPoint start, end;
    GetSelection(start, end);
    const int last = (IsSelection() && end.x == 0 && end.y > start.y) ? end.y - 1 : end.y;
    mpBuffer->BeginUndoGroup();
    for (int line = start.y; line <= last; ++line) {
        const QString text = mpBuffer->GetLineText(line);
        int remove = 0;
        if (!text.isEmpty() && text[0] == '\t')
            remove = 1;
        else
            while (remove < mnTabSize && remove < text.size() && text[remove] == ' ')
                ++remove;
        if (remove > 0) mpBuffer->DeleteText(CPoint(0, line), CPoint(remove, line));
    }
    mpBuffer->FlushUndoGroup();
    // The end point goes through the buffer's Clamp because its line may now be shorter.
    if (IsSelection())
        SetSelection(CPoint(0, start.y), mpBuffer->Clamp(end));
    else
        MoveCursor(mpBuffer->Clamp(mCursor), false);
}

void TTextEditWidget::Copy() {
    if (!IsSelection()) return;
    // GetSelectedText returns an empty string when there is no buffer.
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(GetSelectedText());
}

void TTextEditWidget::Cut() {
    if (!Editable() || !IsSelection()) return;
    Copy();
    // With a selection present, DeleteChar removes exactly the selection, in its own undo group.
    DeleteChar();
}

void TTextEditWidget::Paste() {
    if (!Editable()) return;
    if (QClipboard* clipboard = QApplication::clipboard()) {
        const QString text = clipboard->text();
        if (!text.isEmpty()) InsertText(text);
    }
}

bool TTextEditWidget::CanUndo() const {
    return Editable() && mpBuffer->CanUndo();
}
bool TTextEditWidget::CanRedo() const {
    return Editable() && mpBuffer->CanRedo();
}

// The buffer reports where the change happened, and the caret goes there with the selection
// cleared.
bool TTextEditWidget::Undo() {
    CPoint pos;
    if (!Editable() || !mpBuffer->Undo(pos)) return false;
    MoveCursor(pos, false);
    return true;
}

bool TTextEditWidget::Redo() {
    CPoint pos;
    if (!Editable() || !mpBuffer->Redo(pos)) return false;
    MoveCursor(pos, false);
    return true;
}

// ---- search

bool TTextEditWidget::Matches(const QString& line, int at, const QString& what, DWORD flags) const {
    if (!(flags & FIND_WHOLE_WORD)) return true;
    const bool leftOk = at == 0 || !IsWord(line[at - 1]);
    const int after = at + static_cast<int>(what.size());
    const bool rightOk = after >= line.size() || !IsWord(line[after]);
    return leftOk && rightOk;
}

// The text and flags are remembered for FindAgain even when nothing is found.
bool TTextEditWidget::Find(const QString& what, DWORD dwFlags) {
    if (mpBuffer == nullptr || what.isEmpty()) return false;
    msLastSearch = what;
    mdwLastSearchFlags = dwFlags;
    const Qt::CaseSensitivity cs =
        (dwFlags & FIND_MATCH_CASE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int lines = mpBuffer->GetLineCount();
    CPoint start, end;
    GetSelection(start, end);
    if (!(dwFlags & FIND_DIRECTION_UP)) {
        // From the end of the selection (or the caret) onwards, wrapping once.
        for (int step = 0; step <= lines; ++step) {
            const int line = (end.y + step) % lines;
            const QString text = mpBuffer->GetLineText(line);
            int from = step == 0 ? static_cast<int>(end.x) : 0;
            if (step == lines) from = 0;
            for (int at = static_cast<int>(text.indexOf(what, from, cs)); at >= 0;
                 at = static_cast<int>(text.indexOf(what, at + 1, cs))) {
                if (step == lines && at >= end.x) break;
                if (!Matches(text, at, what, dwFlags)) continue;
                SetSelection(CPoint(at, line), CPoint(at + static_cast<int>(what.size()), line));
                EnsureVisible(mCursor);
                return true;
            }
        }
        return false;
    }
    for (int step = 0; step <= lines; ++step) {
        const int line = ((start.y - step) % lines + lines) % lines;
        const QString text = mpBuffer->GetLineText(line);
        // lastIndexOf finds a match starting at or before from. Starting from start.x minus the
        // length therefore finds only matches that end at or before the selection start, which
        // excludes the current match.
        int from = step == 0 ? static_cast<int>(start.x) - static_cast<int>(what.size())
                             : static_cast<int>(text.size());
        // A negative from would make lastIndexOf count from the end of the line, so that case is
        // skipped instead.
        if (step == 0 && from < 0) continue;
        for (int at = static_cast<int>(text.lastIndexOf(what, from, cs)); at >= 0;
             at = at > 0 ? static_cast<int>(text.lastIndexOf(what, at - 1, cs)) : -1) {
            if (!Matches(text, at, what, dwFlags)) continue;
            // the caret goes to the match's start when searching up
            SetSelection(CPoint(at + static_cast<int>(what.size()), line), CPoint(at, line));
            EnsureVisible(mCursor);
            return true;
        }
    }
    return false;
}

// Only the direction is overridden. The stored flags are put back afterwards, because Find
// overwrites them, so one backward repeat does not turn later repeats backward.
bool TTextEditWidget::FindAgain(bool bBackward) {
    if (msLastSearch.isEmpty()) return false;
    DWORD flags = mdwLastSearchFlags & ~FIND_DIRECTION_UP;
    if (bBackward) flags |= FIND_DIRECTION_UP;
    const DWORD remembered = mdwLastSearchFlags;
    const bool found = Find(msLastSearch, flags);
    mdwLastSearchFlags = remembered;
    return found;
}

bool TTextEditWidget::Replace(const QString& what, const QString& with, DWORD dwFlags) {
    if (!Editable() || what.isEmpty()) return false;
    const Qt::CaseSensitivity cs =
        (dwFlags & FIND_MATCH_CASE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The selection is replaced only when it equals the search text under the case flag;
    // whole-word is not rechecked here. A first call therefore usually just selects the next
    // match.
    if (IsSelection() && GetSelectedText().compare(what, cs) == 0) InsertText(with);
    return Find(what, dwFlags & ~FIND_DIRECTION_UP);
}

// Works line by line in one undo step. After each replacement the search continues past the
// inserted text, so a replacement that contains what is not matched again. Example: "a" to "aa" on
// "aa" gives "aaaa" and returns 2.
int TTextEditWidget::ReplaceAll(const QString& what, const QString& with, DWORD dwFlags) {
    if (!Editable() || what.isEmpty()) return 0;
    const Qt::CaseSensitivity cs =
        (dwFlags & FIND_MATCH_CASE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int count = 0;
    mpBuffer->BeginUndoGroup();
    for (int line = 0; line < mpBuffer->GetLineCount(); ++line) {
        QString text = mpBuffer->GetLineText(line);
        int at = static_cast<int>(text.indexOf(what, 0, cs));
        while (at >= 0) {
            if (Matches(text, at, what, dwFlags)) {
                mpBuffer->DeleteText(CPoint(at, line),
                                     CPoint(at + static_cast<int>(what.size()), line));
                CPoint end;
                // An empty replacement needs only the deletion.
                if (!with.isEmpty()) mpBuffer->InsertText(CPoint(at, line), with, end);
                text = mpBuffer->GetLineText(line);
                ++count;
                at = static_cast<int>(text.indexOf(what, at + static_cast<int>(with.size()), cs));
            } else {
                at = static_cast<int>(text.indexOf(what, at + 1, cs));
            }
        }
    }
    mpBuffer->FlushUndoGroup();
    MoveCursor(mpBuffer->Clamp(mCursor), false);
    return count;
}

// ---- bookmarks

void TTextEditWidget::ToggleBookmark(int nLine) {
    if (mpBuffer == nullptr) return;
    // Flips LF_BOOKMARK on the line according to its current state.
    mpBuffer->SetLineFlag(nLine, LF_BOOKMARK, !(mpBuffer->GetLineFlags(nLine) & LF_BOOKMARK));
}

void TTextEditWidget::ClearAllBookmarks() {
    if (mpBuffer) mpBuffer->ClearLineFlags(LF_BOOKMARK);
}

bool TTextEditWidget::GoToNextBookmark(bool bForward) {
    if (mpBuffer == nullptr) return false;
    // The buffer searches from the caret line in the given direction; a negative result means
    // there is no bookmark.
    const int line = mpBuffer->FindNextLineWithFlag(mCursor.y, LF_BOOKMARK, bForward);
    if (line < 0) return false;
    MoveCursor(CPoint(0, line), false);
    return true;
}

bool TTextEditWidget::HasBookmarks() const {
    return mpBuffer != nullptr && mpBuffer->HasLineWithFlag(LF_BOOKMARK);
}

// ---- events

void TTextEditWidget::ResetBlink() {
    mbCaretOn = true;
    // The running timer skips its next turn instead of being started again: a log that grows
    // line by line moves the caret on every append, and a timer costs the event loop each time.
    mbBlinkHold = true;
    if (hasFocus() && mnBlinkTimer == 0) {
        mnBlinkTimer = startTimer(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    } else if (!hasFocus() && mnBlinkTimer != 0) {
        killTimer(mnBlinkTimer);
        mnBlinkTimer = 0;
    }
}

// Only the caret's row is redrawn. Other timers go to the base class.
void TTextEditWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() == mnBlinkTimer) {
        if (mbBlinkHold) {
            mbBlinkHold = false;
            return;
        }
        // A hold left by ResetBlink costs one tick, so the caret stays on for a full half period
        // after each move.
        mbCaretOn = !mbCaretOn;
        if (mpBuffer) {
            const int top = verticalScrollBar()->value();
            viewport()->update(0, (mCursor.y - top) * mnLineHeight, viewport()->width(),
                               mnLineHeight);
        }
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void TTextEditWidget::focusInEvent(QFocusEvent* event) {
    ResetBlink();
    UpdateAll();
    QAbstractScrollArea::focusInEvent(event);
}

// The caret is hidden and its timer freed until focus returns, where ResetBlink starts it again.
void TTextEditWidget::focusOutEvent(QFocusEvent* event) {
    if (mnBlinkTimer) killTimer(mnBlinkTimer);
    mnBlinkTimer = 0;
    mbCaretOn = false;
    UpdateAll();
    QAbstractScrollArea::focusOutEvent(event);
}

bool TTextEditWidget::event(QEvent* event) {
    // Tab belongs to the text, not to the focus chain.
    if (event->type() == QEvent::KeyPress) {
        // Tab and Backtab are caught here, before the base class can use them for focus
        // navigation, and sent straight to keyPressEvent.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// An installed key hook sees every key first and can consume it. Standard shortcuts are matched
// through QKeySequence before the navigation keys, so platform bindings win. Whatever remains with
// printable text is typed.
void TTextEditWidget::keyPressEvent(QKeyEvent* e) {
    if (mKeyHook && mKeyHook(e)) return;
    if (mpBuffer == nullptr) return;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int lines = mpBuffer->GetLineCount();
    if (e->matches(QKeySequence::Copy)) return Copy();
    if (e->matches(QKeySequence::Cut)) return Cut();
    if (e->matches(QKeySequence::Paste)) return Paste();
    if (e->matches(QKeySequence::SelectAll)) return SelectAll();
    if (e->matches(QKeySequence::Undo)) {
        Undo();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        Redo();
        return;
    }
    CPoint pos = mCursor;
    switch (e->key()) {
    case Qt::Key_Left:
        // Without Shift, an existing selection collapses to its start; the caret does not move one
        // further.
        if (!shift && IsSelection()) {
            CPoint s, t;
            GetSelection(s, t);
            return MoveCursor(s, false);
        }
        if (ctrl)
            pos = WordLeft(pos);
        else if (pos.x > 0)
            pos.x -= 1;
        else if (pos.y > 0)
            pos = CPoint(mpBuffer->GetLineLength(pos.y - 1), pos.y - 1);
        mnPreferredX = -1;
        return MoveCursor(pos, shift);
    // Mirrors Left, collapsing a selection to its end.
    case Qt::Key_Right:
        if (!shift && IsSelection()) {
            CPoint s, t;
            GetSelection(s, t);
            return MoveCursor(t, false);
        }
        if (ctrl)
            pos = WordRight(pos);
        else if (pos.x < mpBuffer->GetLineLength(pos.y))
            pos.x += 1;
        else if (pos.y + 1 < lines)
            pos = CPoint(0, pos.y + 1);
        mnPreferredX = -1;
        return MoveCursor(pos, shift);
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Page keys move one line less than a screen, so one line of context stays. Ctrl with Up
        // or Down scrolls the view by one line and leaves the caret alone.
        const int step =
            (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) ? 1 : GetScreenLines() - 1;
        const int dir = (e->key() == Qt::Key_Up || e->key() == Qt::Key_PageUp) ? -1 : 1;
        if (ctrl && step == 1) {
            QScrollBar* v = verticalScrollBar();
            v->setValue(v->value() + dir);
            return;
        }
        // The pixel x is kept across consecutive vertical moves. Example: a caret at x 120 passes
        // a three-character line (x 24) and returns to 120 on the next long line. The pixel lookup
        // uses one pixel below the row's top edge, and the line is then set explicitly.
        if (mnPreferredX < 0) mnPreferredX = XOfColumn(pos.y, pos.x);
        const int line = std::clamp(static_cast<int>(pos.y) + dir * step, 0, lines - 1);
        const int top = verticalScrollBar()->value();
        CPoint target =
            PointFromPixel(QPoint(mnPreferredX + MarginWidth() - horizontalScrollBar()->value(),
                                  (line - top) * mnLineHeight + 1));
        target.y = line;
        const int preferred = mnPreferredX;
        MoveCursor(target, shift);
        mnPreferredX = preferred;
        return;
    }
    case Qt::Key_Home:
        if (ctrl)
            pos = CPoint(0, 0);
        else {
            // Smart home: first the indentation's end, then the line's start.
            const QString line = mpBuffer->GetLineText(pos.y);
            int indent = 0;
            while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
                ++indent;
            // Example on "    x": from 6 to 4, from 4 to 0, and from 0 back to 4.
            pos.x = pos.x == indent ? 0 : indent;
        }
        mnPreferredX = -1;
        return MoveCursor(pos, shift);
    case Qt::Key_End:
        if (ctrl)
            pos = CPoint(mpBuffer->GetLineLength(lines - 1), lines - 1);
        else
            pos.x = mpBuffer->GetLineLength(pos.y);
        mnPreferredX = -1;
        return MoveCursor(pos, shift);
    case Qt::Key_Backspace:
        if (ctrl)
            DeleteWordBack();
        else
            Backspace();
        return;
    case Qt::Key_Delete:
        if (ctrl)
            DeleteWordForward();
        else if (shift)
            Cut();
        else
            DeleteChar();
        return;
    // Shift+Insert pastes and Ctrl+Insert copies. Plain Insert toggles overwrite, which paints a
    // block caret, so a repaint follows.
    case Qt::Key_Insert:
        if (shift)
            Paste();
        else if (ctrl)
            Copy();
        else
            mbOverwrite = !mbOverwrite;
        UpdateAll();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NewLine();
        return;
    case Qt::Key_Tab:
        Tab();
        return;
    case Qt::Key_Backtab:
        Untab();
        return;
    case Qt::Key_Escape:
        if (IsSelection()) DeselectAll();
        return;
    default:
        break;
    }
    const QString text = e->text();
    // Only text without Ctrl or Alt whose first character is printable counts as typing; other
    // keys go to the base class.
    if (!text.isEmpty() && !ctrl && !(e->modifiers() & Qt::AltModifier) && text[0].isPrint()) {
        if (!Editable()) return;
        // Consecutive typing is one undo step.
        mpBuffer->BeginUndoGroup(mbTypingRun && !IsSelection());
        DeleteSelection();
        // Overwrite removes one character at the caret first, but never the line break at the end
        // of a line.
        if (mbOverwrite && mCursor.x < mpBuffer->GetLineLength(mCursor.y))
            mpBuffer->DeleteText(mCursor, CPoint(mCursor.x + 1, mCursor.y));
        CPoint end;
        mpBuffer->InsertText(mCursor, text, end);
        mpBuffer->FlushUndoGroup();
        MoveCursor(end, false);
        mbTypingRun = true;
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Only the left button acts. A margin click selects the whole line including its break, or up to
// the line's end on the last line. Shift-click extends from the anchor. Otherwise a drag starts.
void TTextEditWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || mpBuffer == nullptr) return;
    setFocus(Qt::MouseFocusReason);
    const CPoint pos = PointFromPixel(e->position().toPoint());
    if (e->position().x() < MarginWidth()) {
        // A click in the margin selects the line.
        const CPoint end = pos.y + 1 < mpBuffer->GetLineCount()
                               ? CPoint(0, pos.y + 1)
                               : CPoint(mpBuffer->GetLineLength(pos.y), pos.y);
        SetSelection(CPoint(0, pos.y), end);
        return;
    }
    mnPreferredX = -1;
    MoveCursor(pos, (e->modifiers() & Qt::ShiftModifier) != 0);
    mbDragging = true;
}

// While the left button is held, the caret follows the pointer with the anchor fixed. MoveCursor's
// visibility request scrolls the view when the pointer leaves the text area.
void TTextEditWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!mbDragging || !(e->buttons() & Qt::LeftButton)) return;
    MoveCursor(PointFromPixel(e->position().toPoint()), true);
}

void TTextEditWidget::mouseReleaseEvent(QMouseEvent*) {
    mbDragging = false;
}

// Selects the word under the pointer, or does nothing when the pointer is not on a word character.
void TTextEditWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || mpBuffer == nullptr) return;
    CPoint start, end;
    GetWordAt(PointFromPixel(e->position().toPoint()), &start, &end);
    if (start != end) SetSelection(start, end);
}

// ---- painting

void TTextEditWidget::UpdateAll() {
    // One request until the paint comes: a log growing by many lines between two paints would
    // otherwise ask the repaint manager again for every line.
    if (mbRepaintPending) return;
    // Cleared at the start of paintEvent, so changes made after the paint starts can request
    // another repaint.
    mbRepaintPending = true;
    viewport()->update();
}

void TTextEditWidget::paintEvent(QPaintEvent* event) {
    // Pending scrolls are applied before the scroll values are read below. The exposed rectangle
    // is filled with the background, so later fills are needed only where the colour differs.
    mbRepaintPending = false;
    if (mbFlushPending) Flush();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const COLORREF back = mpColorizer ? mpColorizer->GetColorOf(COLORINDEX_BKGND_NORMALTEXT, false)
                                      : TDocumentStyle::WindowColor();
    painter.fillRect(area, mfc::gToQColor(back));
    if (mpBuffer == nullptr || mpBuffer->GetLineCount() == 0) return;
    painter.setFont(mFont);
    const int margin = MarginWidth();
    const int top = verticalScrollBar()->value();
    const int xOffset = horizontalScrollBar()->value();
    const int first = top + area.top() / mnLineHeight;
    const int last = std::min(mpBuffer->GetLineCount() - 1, top + area.bottom() / mnLineHeight);
    CPoint selStart, selEnd;
    GetSelection(selStart, selEnd);
    const bool hasSelection = IsSelection();
    // A colourer without state across lines needs no walk from line 1 to the first line shown.
    const bool stateful = mpColorizer != nullptr && mpColorizer->CarriesLineState();
    // For a stateful colorizer, the walk starts from the cached state entering the first painted
    // line; this also ensures at least first + 1 valid entries.
    DWORD cookie = stateful ? GetLineCookie(first) : 0;
    std::vector<TEXTBLOCK> blocks;
    std::vector<int> map;
    painter.setClipRect(QRect(margin, area.top(), viewport()->width() - margin, area.height()));
    for (int line = first; line <= last; ++line) {
        const int y = (line - top) * mnLineHeight;
        const std::string_view utf8 = mpBuffer->GetLineUtf8(line);
        const QString text = mpBuffer->GetLineText(line);
        blocks.clear();
        DWORD next = 0;
        if (mpColorizer != nullptr) next = mpColorizer->ParseLineOf(line, cookie, blocks);
        // Each painted line extends the cache only when it sits exactly at the validity mark, so
        // the valid entries stay contiguous.
        if (stateful && line + 1 < static_cast<int>(mCookies.size()) && line + 1 == mnCookiesValid) {
            mCookies[static_cast<std::size_t>(line) + 1] = next;
            ++mnCookiesValid;
        }
        cookie = next;
        // A block at column 0 with normal colours is added when missing, so blockAt always finds a
        // block covering the line start.
        if (blocks.empty() || blocks.front().m_nCharPos > 0)
            blocks.insert(blocks.begin(),
                          TEXTBLOCK{0, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT});
        const QString display = DisplayText(text, &map);
        // UTF-8 has more bytes than UTF-16 has units for every non-ASCII character, so equal
        // lengths mean all ASCII, where byte offsets equal columns. Otherwise gColumnOfByteOffset
        // converts the colorizer's byte positions.
        const bool ascii = static_cast<int>(utf8.size()) == static_cast<int>(text.size());
        // Block boundaries (bytes) to columns, split further at the selection's edges.
        const int lineSelStart = !hasSelection || line < selStart.y || line > selEnd.y ? -1
                                 : line == selStart.y ? static_cast<int>(selStart.x)
                                                      : 0;
        const int lineSelEnd = lineSelStart < 0   ? -1
                               : line == selEnd.y ? static_cast<int>(selEnd.x)
                                                  : static_cast<int>(text.size()) + 1;
        std::vector<int> cuts;
        for (const TEXTBLOCK& b : blocks) {
            const int col = ascii ? b.m_nCharPos
                                  : gColumnOfByteOffset(
                                        utf8, static_cast<std::size_t>(std::max(0, b.m_nCharPos)));
            cuts.push_back(std::clamp(col, 0, static_cast<int>(text.size())));
        }
        auto blockAt = [&](int col) {
            std::size_t k = 0;
            for (std::size_t i = 0; i < cuts.size(); ++i)
                if (cuts[i] <= col) k = i;
            return k;
        };
        // Every span between neighbouring edges has one block and one selection state. Example:
        // block starts 0 and 4, selection 2..6 and length 8 give edges 0, 2, 4, 6, 8.
        std::vector<int> edges = cuts;
        edges.push_back(static_cast<int>(text.size()));
        if (lineSelStart >= 0) {
            edges.push_back(std::min(lineSelStart, static_cast<int>(text.size())));
            edges.push_back(std::min(lineSelEnd, static_cast<int>(text.size())));
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        // The pieces go left to right: where one ends, the next begins.
        int knownLength = 0, knownAdvance = 0;
        // Lengths here are display offsets after tab expansion. Each piece's right edge is reused
        // as the next piece's left edge, so each edge is measured once.
        auto advanceTo = [&](int length) {
            if (length != knownLength) {
                knownLength = length;
                knownAdvance = AdvanceOf(display, length);
            }
            return knownAdvance;
        };
        for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
            const int a = edges[e], b = edges[e + 1];
            if (a >= b) continue;
            const TEXTBLOCK& block = blocks[blockAt(a)];
            // The piece's start decides its state, which holds for the whole piece because edges
            // were cut at the selection bounds.
            const bool selected = lineSelStart >= 0 && a >= lineSelStart && a < lineSelEnd;
            const COLORREF fg = mpColorizer ? mpColorizer->GetColorOf(block.m_nColorIndex, selected)
                                            : (selected ? TDocumentStyle::WindowColor()
                                                        : TDocumentStyle::WindowTextColor());
            const COLORREF bg = mpColorizer
                                    ? mpColorizer->GetColorOf(block.m_nBgColorIndex, selected)
                                    : (selected ? TDocumentStyle::WindowTextColor() : back);
            const int da = map[static_cast<std::size_t>(a)], db = map[static_cast<std::size_t>(b)];
            const int start = advanceTo(da);
            const int x = margin - xOffset + start;
            const QString piece = display.mid(da, db - da);
            const int width = advanceTo(db) - start;
            // Only spans that differ from the base background, or are selected, need their own
            // fill.
            if (bg != back || selected)
                painter.fillRect(QRect(x, y, width, mnLineHeight), mfc::gToQColor(bg));
            painter.setPen(mfc::gToQColor(fg));
            // Text is drawn on the baseline, which is the row top plus the ascent.
            painter.drawText(x, y + mnAscent, piece);
        }
        // A selection that goes past the line's end shows the line break.
        if (lineSelStart >= 0 && lineSelEnd > static_cast<int>(text.size())) {
            const int x = margin - xOffset + advanceTo(static_cast<int>(display.size()));
            painter.fillRect(QRect(x, y, mnCharWidth / 2, mnLineHeight),
                             mfc::gToQColor(mpColorizer ? mpColorizer->GetColorOf(
                                                              COLORINDEX_BKGND_NORMALTEXT, true)
                                                        : TDocumentStyle::WindowTextColor()));
        }
    }
    // The caret.
    if (mbCaretOn && hasFocus() && mCursor.y >= first && mCursor.y <= last) {
        const int x = margin - xOffset + XOfColumn(mCursor.y, mCursor.x);
        const int y = (mCursor.y - top) * mnLineHeight;
        const QColor color =
            mfc::gToQColor(mpColorizer ? mpColorizer->GetColorOf(COLORINDEX_NORMALTEXT, false)
                                       : TDocumentStyle::WindowTextColor());
        painter.fillRect(QRect(x, y, mbOverwrite ? mnCharWidth : 2, mnLineHeight), color);
    }
    // The margin: bookmarks and line numbers.
    painter.setClipping(false);
    painter.fillRect(QRect(0, area.top(), margin, area.height()),
                     palette().color(QPalette::Window));
    for (int line = first; line <= last; ++line) {
        const int y = (line - top) * mnLineHeight;
        if (mpBuffer->GetLineFlags(line) & LF_BOOKMARK) {
            painter.setBrush(QColor(64, 96, 200));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRect(2, y + 2, 10, mnLineHeight - 4), 3, 3);
        }
        if (mbShowLineNumbers) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            // Line numbers are 1-based, right-aligned between the bookmark column and 4 pixels
            // short of the margin's edge.
            painter.drawText(QRect(14, y, margin - 18, mnLineHeight),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
        }
    }
}

} // namespace qedit
