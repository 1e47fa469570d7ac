// The editor widget: shows a text buffer, colours the lines it paints through a colorizer, and
// edits the buffer (caret, selection, typing, clipboard, undo, find, bookmarks). Only visible
// lines are measured and drawn, and a change costs in proportion to the lines it touches, so
// that files of tens of megabytes open at once and a log may grow by a million lines.
#pragma once

#include "platform/qedit/DocumentStyle.h"
#include "platform/qedit/TextBuffer.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <functional>
#include <vector>

namespace qedit {

class TTextEditWidget : public QAbstractScrollArea, public TTextBufferListener {
    Q_OBJECT
public:
    using IColorizer = TLineColorizer;

    explicit TTextEditWidget(QWidget* parent = nullptr);
    ~TTextEditWidget() override;

    void SetBuffer(TEditTextBuffer* pBuffer);
    TEditTextBuffer* GetBuffer() const { return mpBuffer; }
    void SetColorizer(IColorizer* pColorizer);
    // Colours from this line on must be worked out again (the style changed).
    void InvalidateColors(int nFromLine = 0);

    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return mbReadOnly; }
    void SetTabSize(int nTabSize);
    int GetTabSize() const { return mnTabSize; }
    void SetShowLineNumbers(bool bShow);
    void SetOverwriteMode(bool bOverwrite) { mbOverwrite = bOverwrite; }
    bool GetOverwriteMode() const { return mbOverwrite; }
    void SetEditorFont(const QFont& font);

    // ---- positions (x: column in UTF-16 units, y: line)
    CPoint GetCursorPos() const { return mCursor; }
    void SetCursorPos(CPoint pos);
    // The column the position shows at, tabs expanded (0-based).
    int GetColumnPos(CPoint pos) const;
    void EnsureVisible(CPoint pos);
    int GetTopLine();
    int GetScreenLines() const;
    void GotoLine(int nLine); // 0-based; clamped
    void ScrollToEnd();

    // ---- selection
    bool IsSelection() const { return mAnchor != mCursor; }
    void GetSelection(CPoint& start, CPoint& end) const;
    void SetSelection(CPoint start, CPoint end); // the caret goes to end
    QString GetSelectedText() const;
    void SelectAll();
    void DeselectAll();
    // The word at the position (letters, digits, "_"); empty when none.
    QString GetWordAt(CPoint pos, CPoint* start = nullptr, CPoint* end = nullptr) const;

    // ---- editing (nothing happens while read-only)
    void InsertText(const QString& text); // replaces the selection; one undo step
    void NewLine();                       // with the previous line's indentation
    void Backspace();
    void DeleteWordBack();
    void DeleteWordForward();
    void DeleteChar();
    void Tab();
    void Untab();
    void Copy();
    void Cut();
    void Paste();
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;

    // ---- search: from the caret; selects the match; wraps around. False when not found.
    bool Find(const QString& what, DWORD dwFlags);
    // Replaces the selection when it matches, then finds the next match.
    bool Replace(const QString& what, const QString& with, DWORD dwFlags);
    int ReplaceAll(const QString& what, const QString& with, DWORD dwFlags);
    QString GetLastSearchText() const { return msLastSearch; }
    DWORD GetLastSearchFlags() const { return mdwLastSearchFlags; }
    bool FindAgain(bool bBackward);

    // ---- bookmarks
    void ToggleBookmark(int nLine);
    void ClearAllBookmarks();
    bool GoToNextBookmark(bool bForward);
    bool HasBookmarks() const;

    // Cookie of the line's start (computed up to it when needed).
    DWORD GetLineCookie(int nLine);

    // TTextBufferListener
    void OnBufferChanged(TEditTextBuffer* pBuffer, int firstLine, int lastLine,
                         int lineDelta) override;
    void OnBufferReset(TEditTextBuffer* pBuffer) override;
    void OnBufferDestroyed(TEditTextBuffer* pBuffer) override;

    // Asked first with every key press; true when it took the key.
    std::function<bool(QKeyEvent*)> mKeyHook;

signals:
    void cursorPositionChanged();
    void contentsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

private:
    // Display form of a line: tabs expanded; columns map to display positions.
    QString DisplayText(const QString& line, std::vector<int>* columnToDisplay) const;
    int MarginWidth() const;
    int LineHeight() const { return mnLineHeight; }
    CPoint PointFromPixel(QPoint pixel) const;
    int XOfColumn(int nLine, int nColumn) const;
    // The width of the display text's first characters.
    int AdvanceOf(const QString& display, int length) const;
    void MoveCursor(CPoint pos, bool bSelect);
    void ScheduleFlush();
    // Repaints the whole view at the next paint.
    void UpdateAll();
    void Flush();
    void UpdateScrollBars();
    void ResetBlink();
    bool Editable() const { return !mbReadOnly && mpBuffer != nullptr && !mpBuffer->GetReadOnly(); }
    CPoint WordLeft(CPoint pos) const;
    CPoint WordRight(CPoint pos) const;
    void DeleteSelection();
    bool Matches(const QString& line, int at, const QString& what, DWORD flags) const;

    TEditTextBuffer* mpBuffer = nullptr;
    IColorizer* mpColorizer = nullptr;
    std::vector<DWORD> mCookies; // cookie at each line's start, valid below mnCookiesValid
    int mnCookiesValid = 0;
    CPoint mCursor;
    CPoint mAnchor;
    int mnPreferredX = -1;
    bool mbReadOnly = false;
    bool mbOverwrite = false;
    bool mbShowLineNumbers = false;
    int mnTabSize = 4;
    QFont mFont;
    int mnLineHeight = 16;
    int mnCharWidth = 8;
    qreal mrPlainAdvance = 0; // the font's one advance for printable ASCII; 0 when it has none
    int mnAscent = 12;
    bool mbCaretOn = true;
    int mnBlinkTimer = 0;
    bool mbBlinkHold = false; // the caret was moved: it stays on through the next turn
    bool mbRepaintPending = false; // a whole repaint is asked for and not yet done
    bool mbFlushPending = false;
    bool mbScrollBarsDirty = true;
    bool mbEnsureCursorPending = false;
    bool mbScrollToEndPending = false;
    bool mbDragging = false;
    bool mbTypingRun = false;
    QString msLastSearch;
    DWORD mdwLastSearchFlags = 0;
};

} // namespace qedit
