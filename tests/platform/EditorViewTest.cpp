// Editor views: caret line and column, insert and undo, the editing commands of the accelerator
// table, find and repeat, replace, go to line, bookmarks, and the read-only log view that only
// grows at its end; painting the end of a long text colours from where the colourer needs.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/TextEditWidget.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace qedit;

// Each test gets a new application, an MDI frame and a multi-document template that pairs
// TEditDocument with TEditView in a child frame, then opens one empty document; the fixture keeps
// raw pointers to the document, its first view and that view's edit widget for the helpers below.
class EditorViewTest : public ::testing::Test {
protected:
    // The Qt application has to exist before any window is made, and string 502 is registered
    // before the template that is created with the same id 502.
    void SetUp() override {
        test::gEnsureQtApplication();
        mfc::gSetString(502, "\nText\nText\nText Files (*.txt)\n.txt\n\nText Document");
        mpApp = new CWinApp("EditorViewTest");
        mpFrame = new CMDIFrameWnd;
        // The ASSERT ends SetUp at once if the frame cannot load, so no test body runs against a
        // half-built stack.
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        // Recording the frame as the main window is what lets TearDown find and destroy it.
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->ShowWindow(SW_SHOW);
        mpTemplate = new CMultiDocTemplate(502, RUNTIME_CLASS(TEditDocument),
                                           RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TEditView));
        mpApp->AddDocTemplate(mpTemplate);
        // A null file name makes the template create a new untitled document with its view; the
        // dynamic_cast yields null if the template made some other class, and the ASSERT then
        // stops the test.
        mpDoc = dynamic_cast<TEditDocument*>(mpTemplate->OpenDocumentFile(nullptr));
        ASSERT_NE(mpDoc, nullptr);
        mpView = dynamic_cast<TEditView*>(mpDoc->GetFirstView());
        ASSERT_NE(mpView, nullptr);
        mpWidget = mpView->GetEditWidget();
        // The column expectations in CaretLineAndColumnCountTabs assume tab stops every 4 columns.
        mpWidget->SetTabSize(4);
    }
    // The modified flag is cleared first, so closing does not meet unsaved changes; windows are
    // destroyed and deferred deletes flushed while the application object still exists, and it is
    // deleted last.
    void TearDown() override {
        mpDoc->SetModifiedFlag(FALSE);
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }
    // The whole buffer is replaced and the caret goes back to (0,0), so every case starts from a
    // known position.
    void SetText(const char* text) {
        mpDoc->GetTextBuffer().LoadFromBuffer(text);
        mpView->SetCursorPos(CPoint(0, 0));
    }
    std::string Text() { return std::string(mpDoc->GetText()); }
    // The id goes through the view's OnCmdMsg as CN_COMMAND, the same route a menu item or
    // accelerator takes.
    void Command(UINT id) { mpView->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
    // This runs the view's update handler for the id on a command-UI state and reports whether the
    // handler left it enabled.
    bool Enabled(UINT id) {
        mfc::TCmdUIState state(id);
        state.DoUpdate(mpView, TRUE);
        return state.mbEnabled;
    }

    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    CMultiDocTemplate* mpTemplate = nullptr;
    TEditDocument* mpDoc = nullptr;
    TEditView* mpView = nullptr;
    TTextEditWidget* mpWidget = nullptr;
};

TEST_F(EditorViewTest, CaretLineAndColumnCountTabs) {
    SetText("R1 a b 1k\n\tC1\tx\n");
    struct TCase {
        CPoint pos;
        int column;
    };
    const TCase cases[] = {{{0, 0}, 0}, {{3, 0}, 3}, {{0, 1}, 0}, {{1, 1}, 4},
                           {{3, 1}, 6}, {{4, 1}, 8}, {{99, 1}, 9}};
    for (const TCase& c : cases)
        EXPECT_EQ(mpView->GetColumnPos(mpDoc->GetTextBuffer().Clamp(c.pos)), c.column) << c.pos.x;
    mpView->SetCursorPos(CPoint(42, 7)); // clamped into the text
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(0, 2));
}

// A multi-line insert is one undo step. Undoing it returns the document to its unmodified state,
// and redoing it marks the document modified again.
TEST_F(EditorViewTest, InsertedTextIsOneUndoStep) {
    SetText("a\nb\n");
    mpView->SetCursorPos(CPoint(1, 0));
    mpView->InsertText("xy\nz");
    EXPECT_EQ(Text(), "axy\nz\nb\n");
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(1, 1));
    EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
    Command(ID_EDIT_UNDO);
    EXPECT_EQ(Text(), "a\nb\n");
    EXPECT_FALSE(mpDoc->IsModified()); // back where it was saved
    Command(ID_EDIT_REDO);
    EXPECT_EQ(Text(), "axy\nz\nb\n");
    EXPECT_TRUE(mpDoc->IsModified());
}

// Focus is set so that the key events reach the editing widget; three separate keystrokes merge
// into a single undo step.
TEST_F(EditorViewTest, TypedCharactersAreOneUndoStep) {
    SetText("\n");
    mpView->GetWidget()->setFocus();
    QTest::keyClicks(mpView->GetWidget(), "abc");
    EXPECT_EQ(Text(), "abc\n");
    Command(ID_EDIT_UNDO);
    EXPECT_EQ(Text(), "\n");
}

TEST_F(EditorViewTest, EditingKeyCommandsOfTheAcceleratorTable) {
    struct TCase {
        const char* text;
        CPoint start;
        CPoint end;
        UINT command;
        const char* expected;
    };
    // Deleting a word backwards from the end of "alpha beta" removes "beta" but keeps the blank
    // before it.
    const TCase cases[] = {
        {"abc", {2, 0}, {2, 0}, ID_EDIT_DELETE_BACK, "ac"},
        {"abc\ndef", {0, 1}, {0, 1}, ID_EDIT_DELETE_BACK, "abcdef"},
        {"abc", {1, 0}, {1, 0}, ID_EDIT_DELETE, "ac"},
        {"abc\ndef", {3, 0}, {3, 0}, ID_EDIT_DELETE, "abcdef"},
        {"alpha beta", {10, 0}, {10, 0}, ID_EDIT_DELETE_WORD_BACK, "alpha "},
        {"abcdef", {1, 0}, {4, 0}, ID_EDIT_DELETE, "aef"},
        {"ab", {1, 0}, {1, 0}, ID_EDIT_TAB, "a\tb"},
        {"a\nb\nc", {0, 0}, {1, 1}, ID_EDIT_TAB, "\ta\n\tb\nc"},
        {"\ta\n    b", {0, 0}, {1, 1}, ID_EDIT_UNTAB, "a\nb"},
    };
    for (const TCase& c : cases) {
        SetText(c.text);
        mpView->SetSelection(c.start, c.end);
        Command(c.command);
        EXPECT_EQ(Text(), c.expected) << c.text << " / " << c.command;
    }
}

// Find stores the pattern and its flags; FindAgain(false) searches forward from the current
// selection and FindAgain(true) searches backward, both wrapping at the ends of the text. With
// MATCH_CASE and WHOLE_WORD kept, the repeat skips both "Beta" and the "beta" inside "alphabeta".
TEST_F(EditorViewTest, FindRepeatAndFindPrevious) {
    SetText("alpha beta\nBeta gamma\nalphabeta beta\n");
    struct TStep {
        const char* what; // null: repeat (F3); "<": find previous (Shift+F3)
        DWORD flags;
        bool found;
        CPoint start;
    };
    const TStep steps[] = {
        {"beta", 0, true, {6, 0}},
        {nullptr, 0, true, {0, 1}}, // case ignored
        {nullptr, 0, true, {5, 2}}, // inside "alphabeta"
        {nullptr, 0, true, {10, 2}},
        {nullptr, 0, true, {6, 0}}, // wraps around
        {"<", 0, true, {10, 2}},    // backwards, wrapping
        {"beta", FIND_MATCH_CASE | FIND_WHOLE_WORD, true, {6, 0}},
        {nullptr, 0, true, {10, 2}}, // case and whole word are kept for the repeat
        {"delta", 0, false, {0, 0}},
    };
    for (const TStep& s : steps) {
        bool found = false;
        if (s.what == nullptr)
            found = mpWidget->FindAgain(false);
        else if (std::string(s.what) == "<")
            found = mpWidget->FindAgain(true);
        else
            found = mpWidget->Find(QString::fromUtf8(s.what), s.flags);
        // ASSERT rather than EXPECT, because every later step searches from the selection that
        // this step left behind.
        ASSERT_EQ(found, s.found) << (s.what ? s.what : "(repeat)");
        if (!found) continue;
        CPoint start, end;
        mpView->GetSelection(start, end);
        EXPECT_EQ(start, s.start) << (s.what ? s.what : "(repeat)");
        // Every match is the 4-character "beta" on a single line.
        EXPECT_EQ(end.x - start.x, 4);
    }
}

// Without MATCH_CASE, "NET" also matches. Whole words exclude "n1" and "net1", so 2 replacements
// are made, and they are undone together in one step.
TEST_F(EditorViewTest, ReplaceAllHonoursWholeWords) {
    SetText("net n1 net1 NET\n");
    EXPECT_EQ(mpWidget->ReplaceAll("net", "node", FIND_WHOLE_WORD), 2);
    EXPECT_EQ(Text(), "node n1 net1 node\n");
    Command(ID_EDIT_UNDO); // one step
    EXPECT_EQ(Text(), "net n1 net1 NET\n");
}

// Lines are counted from 1, so 3 goes to y=2. The text has no trailing break, so its last line is
// 4; 99 is clamped to 4 and 0 is clamped to the first line.
TEST_F(EditorViewTest, GotoLineIsOneBasedAndClamped) {
    SetText("1\n2\n3\n4\n5");
    mpView->GotoLine(3);
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(0, 2));
    mpView->GotoLine(99);
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(0, 4));
    mpView->GotoLine(0);
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(0, 0));
}

TEST_F(EditorViewTest, BookmarksToggleJumpWrapAndFollowTheirLines) {
    SetText("a\nb\nc\nd\ne\n");
    // With no bookmark yet, the update handler disables the jump.
    EXPECT_FALSE(Enabled(ID_EDIT_GOTO_NEXT_BOOKMARK));
    mpView->SetCursorPos(CPoint(0, 1));
    Command(ID_EDIT_TOGGLE_BOOKMARK);
    mpView->SetCursorPos(CPoint(0, 3));
    Command(ID_EDIT_TOGGLE_BOOKMARK);
    EXPECT_TRUE(Enabled(ID_EDIT_GOTO_NEXT_BOOKMARK));
    EXPECT_TRUE(Enabled(ID_EDIT_CLEAR_ALL_BOOKMARKS));

    Command(ID_EDIT_GOTO_NEXT_BOOKMARK);
    EXPECT_EQ(mpView->GetCursorPos().y, 1); // wrapped past the end
    Command(ID_EDIT_GOTO_NEXT_BOOKMARK);
    EXPECT_EQ(mpView->GetCursorPos().y, 3);
    Command(ID_EDIT_GOTO_PREV_BOOKMARK);
    EXPECT_EQ(mpView->GetCursorPos().y, 1);

    // Lines inserted above move the bookmarks with their lines.
    mpView->SetCursorPos(CPoint(0, 0));
    mpView->InsertText("new\nnew\n");
    TEditTextBuffer& buffer = mpDoc->GetTextBuffer();
    EXPECT_TRUE(buffer.GetLineFlags(3) & LF_BOOKMARK);
    EXPECT_TRUE(buffer.GetLineFlags(5) & LF_BOOKMARK);
    EXPECT_FALSE(buffer.GetLineFlags(1) & LF_BOOKMARK);

    Command(ID_EDIT_CLEAR_ALL_BOOKMARKS);
    EXPECT_FALSE(buffer.HasLineWithFlag(LF_BOOKMARK));
    EXPECT_FALSE(Enabled(ID_EDIT_GOTO_PREV_BOOKMARK));
}

// These keys are not in the accelerator table, so only the installed message filter turns them
// into commands through the frame. Ctrl+F2 toggles a bookmark, F2 and Shift+F2 go to the next or
// previous one, and Ctrl+Shift+F2 clears them all. Ctrl+F3 and Ctrl+Shift+F3 search for the
// selected word, and Shift+F3 repeats the last search backwards.
TEST_F(EditorViewTest, MenuKeysOutsideTheAcceleratorTableReachTheViewThroughItsFrame) {
    SetText("beta alpha beta\nbeta\n");
    TEditTextBuffer& buffer = mpDoc->GetTextBuffer();
    QWidget* widget = mpView->GetWidget();
    mfc::gInstallMessageFilter(mpApp); // as the application's Run does
    // The frame is activated and the widget focused so that the key clicks arrive where a user's
    // keys would.
    mpFrame->GetWidget()->activateWindow();
    widget->setFocus();
    const auto key = [widget](Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(widget, k, m); };
    const auto selection = [this] {
        CPoint start, end;
        mpView->GetSelection(start, end);
        return std::pair(start, end);
    };

    key(Qt::Key_F2, Qt::ControlModifier); // toggle on line 0
    mpView->SetCursorPos(CPoint(2, 1));
    key(Qt::Key_F2, Qt::ControlModifier); // and on line 1
    EXPECT_TRUE(buffer.GetLineFlags(0) & LF_BOOKMARK);
    EXPECT_TRUE(buffer.GetLineFlags(1) & LF_BOOKMARK);
    key(Qt::Key_F2, Qt::NoModifier); // next wraps to line 0
    EXPECT_EQ(mpView->GetCursorPos().y, 0);
    key(Qt::Key_F2, Qt::ShiftModifier); // previous wraps to line 1
    EXPECT_EQ(mpView->GetCursorPos().y, 1);
    key(Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(buffer.HasLineWithFlag(LF_BOOKMARK));

    mpView->SetSelection(CPoint(0, 0), CPoint(4, 0));
    // The selected "beta" at 0..4 becomes the search; the next one forward is at 11..15 on the
    // same line.
    key(Qt::Key_F3, Qt::ControlModifier); // the selected word, forwards
    EXPECT_EQ(selection(), std::pair(CPoint(11, 0), CPoint(15, 0)));
    key(Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier); // and backwards
    EXPECT_EQ(selection(), std::pair(CPoint(0, 0), CPoint(4, 0)));
    key(Qt::Key_F3, Qt::ShiftModifier); // the last search backwards, wrapping
    EXPECT_EQ(selection(), std::pair(CPoint(0, 1), CPoint(4, 1)));
    // Alt+A must not reach the text as a character; the selection it leaves behind is empty.
    key(Qt::Key_A, Qt::AltModifier);
    const auto [start, end] = selection();
    EXPECT_EQ(start, end);
    EXPECT_EQ(Text(), "beta alpha beta\nbeta\n"); // no key was typed into the text
}

// Copy and cut need a selection, and a freshly loaded buffer has nothing to undo. Read-only keeps
// copy enabled but disables cut and paste.
TEST_F(EditorViewTest, UpdateHandlersFollowTheState) {
    SetText("abc\n");
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    mpView->SetSelection(CPoint(0, 0), CPoint(2, 0));
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    EXPECT_TRUE(Enabled(ID_EDIT_CUT));
    mpView->SetReadOnly(TRUE);
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
}

// The menu is owned by the unique_ptr. Each removal by position shifts the later entries up, so
// the positions 0,0,0,1,1 count from the menu as it stands after the previous removal.
// GetMenuState returns -1 for an id that is not in the menu.
TEST_F(EditorViewTest, ContextMenuKeepsReadingCommandsAfterALogRemovesEditing) {
    std::unique_ptr<CMenu> menu(mpView->CreateContextMenu(true));
    ASSERT_NE(menu, nullptr);
    // What a read-only log view does with it: the first three entries go, then two more.
    for (UINT pos : {0u, 0u, 0u, 1u, 1u})
        menu->RemoveMenu(pos, MF_BYPOSITION);
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_SELECT_ALL, ID_EDIT_FIND, ID_EDIT_GOTO})
        EXPECT_NE(menu->GetMenuState(id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
    for (UINT id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_PASTE})
        EXPECT_EQ(menu->GetMenuState(id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
}

// The appends join at the end even when a piece stops mid-line ("step 1" + " of 3"), and "\r\n" is
// stored as "\n". The caret lands on the empty line after the last break. The final check shows
// that neither the appends nor the refused edits set the modified flag.
TEST_F(EditorViewTest, ReadOnlyLogGrowsOnlyAtItsEnd) {
    SetText("");
    mpView->SetReadOnly(TRUE);
    mpView->AppendTextAndScroll("Simulation started\nstep 1");
    mpView->AppendTextAndScroll(" of 3\n");
    mpView->AppendTextAndScroll("step 2\r\nstep 3\n");
    EXPECT_EQ(Text(), "Simulation started\nstep 1 of 3\nstep 2\nstep 3\n");
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(0, 4)); // the caret follows the end

    // Editing is refused.
    mpView->SetCursorPos(CPoint(0, 0));
    mpView->InsertText("x");
    Command(ID_EDIT_DELETE);
    QTest::keyClicks(mpView->GetWidget(), "typed");
    EXPECT_EQ(Text(), "Simulation started\nstep 1 of 3\nstep 2\nstep 3\n");
    EXPECT_FALSE(mpDoc->IsModified());
}

// Lines after a "/*" line are a comment up to a "*/" line; records the cookie each line got.
class TBlockCommentColorizer : public TLineColorizer {
public:
    TBlockCommentColorizer(TEditTextBuffer& buffer, bool carriesState) : mrBuffer(buffer), mbCarries(carriesState) {}
    DWORD ParseLineOf(int nLine, DWORD dwCookie, std::vector<TEXTBLOCK>& blocks) override {
        ++mnParsed;
        mCookieGiven[nLine] = dwCookie;
        blocks.push_back(TEXTBLOCK{0, dwCookie ? COLORINDEX_COMMENT : COLORINDEX_NORMALTEXT,
                                   COLORINDEX_BKGND_NORMALTEXT});
        const std::string_view text = mrBuffer.GetLineUtf8(nLine);
        if (text.starts_with("/*")) return 1;
        if (text.starts_with("*/")) return 0;
        return dwCookie;
    }
    COLORREF GetColorOf(int, bool) override { return RGB(0, 0, 0); }
    // This tells the widget whether a line's cookie depends on the lines before it; the paint test
    // switches it to compare both walks.
    bool CarriesLineState() override { return mbCarries; }

    // The parse count and the per-line cookies are reset by the test before the paint being
    // measured.
    int mnParsed = 0;
    std::map<int, DWORD> mCookieGiven;

private:
    TEditTextBuffer& mrBuffer;
    bool mbCarries;
};

TEST(EditorWidgetTest, PaintingTheEndOfALongTextWalksFromLineOneOnlyForStateAcrossLines) {
    test::gEnsureQtApplication();
    constexpr int kLines = 20000;
    std::string text = "/*\n";
    for (int k = 0; k < kLines; ++k) text += "line " + std::to_string(k) + "\n";
    struct TCase {
        bool carriesState;
        DWORD lastLineCookie; // the comment opened on line 1 still holds at the end
        bool walksFromLineOne;
    };
    for (const TCase& c : {TCase{true, 1, true}, TCase{false, 0, false}}) {
        SCOPED_TRACE(c.carriesState);
        TEditTextBuffer buffer;
        ASSERT_TRUE(buffer.LoadFromBuffer(text.c_str()));
        TBlockCommentColorizer colorizer(buffer, c.carriesState);
        TTextEditWidget widget;
        widget.resize(400, 300);
        widget.SetBuffer(&buffer);
        widget.SetColorizer(&colorizer);
        widget.grab(); // lays the widget out at its size, showing the text's start
        widget.ScrollToEnd();
        // This checks that the view really shows the end, so the paint being measured is the one
        // near the bottom.
        ASSERT_GT(widget.GetTopLine(), kLines - widget.GetScreenLines());
        // Counters are reset after the first grab so that only the second paint, at the end, is
        // counted.
        colorizer.mnParsed = 0;
        colorizer.mCookieGiven.clear();
        widget.grab();
        const int last = buffer.GetLineCount() - 2; // the text ends with a line break
        ASSERT_TRUE(colorizer.mCookieGiven.count(last));
        EXPECT_EQ(colorizer.mCookieGiven[last], c.lastLineCookie);
        // Walking from the top parses at least every text line. Without carried state the bound
        // allows the visible lines twice over, plus 2.
        if (c.walksFromLineOne)
            EXPECT_GE(colorizer.mnParsed, kLines);
        else
            EXPECT_LE(colorizer.mnParsed, 2 * widget.GetScreenLines() + 2);
        widget.SetColorizer(nullptr);
        widget.SetBuffer(nullptr);
    }
}

// One colour, in one block or in blocks that start at every blank: then the line is painted piece
// by piece.
class TBlankSplittingColorizer : public TLineColorizer {
public:
    TBlankSplittingColorizer(TEditTextBuffer& buffer, bool split) : mrBuffer(buffer), mbSplit(split) {}
    // One block starts at 0; when splitting, another block with the same colours starts at every
    // blank after index 0. The return value is always cookie 0, because no state is kept.
    DWORD ParseLineOf(int nLine, DWORD, std::vector<TEXTBLOCK>& blocks) override {
        const std::string_view text = mrBuffer.GetLineUtf8(nLine);
        blocks.push_back(TEXTBLOCK{0, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT});
        for (std::size_t i = 1; mbSplit && i < text.size(); ++i)
            if (text[i] == ' ')
                blocks.push_back(TEXTBLOCK{static_cast<int>(i), COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT});
        return 0;
    }
    // White background and black everything else, so InkEnd can tell text from background by its
    // grey level.
    COLORREF GetColorOf(int nColorIndex, bool) override {
        return nColorIndex == COLORINDEX_BKGND_NORMALTEXT ? RGB(255, 255, 255) : RGB(0, 0, 0);
    }
    bool CarriesLineState() override { return false; }

private:
    TEditTextBuffer& mrBuffer;
    bool mbSplit;
};

// The rightmost dark pixel of the rows.
int InkEnd(const QImage& image, int top, int height) {
    // This gives -1 when no pixel in the rows is darker than grey 128; otherwise it gives the
    // largest x of such a pixel in rows top..top+height-1.
    int end = -1;
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) end = std::max(end, x);
    return end;
}

// Text is placed by the advances of what stands before it, shaped or not: a click lands on the
// column under the pointer, and a line painted in pieces ends where it ends painted whole.
TEST(EditorWidgetTest, TextStandsWhereItsAdvancesPutItInAnyFont) {
    test::gEnsureQtApplication();
    // The second line mixes non-ASCII bytes into the text, so advances are measured over
    // characters wider than one byte.
    const std::string text = "R1 in out 1k ; a long line of plain text to the right end of the view\n"
                             "C1 out 0 1u ; \xc2\xb5" "F and \xe2\x84\xa6 in the comment\n";
    QFont proportional("Sans");
    proportional.setPixelSize(13);
    // The system fixed-pitch font and a 13-pixel proportional font run through the same checks.
    for (const QFont& font : {QFontDatabase::systemFont(QFontDatabase::FixedFont), proportional}) {
        SCOPED_TRACE(font.family().toStdString());
        TEditTextBuffer buffer;
        ASSERT_TRUE(buffer.LoadFromBuffer(text.c_str()));
        TTextEditWidget widget;
        widget.resize(900, 200);
        widget.SetEditorFont(font);
        widget.SetBuffer(&buffer);
        const QFontMetrics fm(font);
        const int margin = 14; // the bookmark column, without line numbers
        for (int line = 0; line < 2; ++line) {
            const QString shown = buffer.GetLineText(line);
            // The last sample column is the line's second-to-last character.
            for (int column : {1, 5, 14, 20, 33, static_cast<int>(shown.size()) - 2}) {
                // Each click goes a quarter of the way from a column's left edge to the next one,
                // (3*left+right)/4; for left 70 and right 78 that is x=72, which lies inside the
                // column's glyph and not near its boundary. The y coordinate is the middle of the
                // line's row.
                const int left = fm.horizontalAdvance(shown.left(column));
                const int right = fm.horizontalAdvance(shown.left(column + 1));
                const int y = line * fm.lineSpacing() + fm.lineSpacing() / 2;
                QTest::mouseClick(widget.viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(margin + (3 * left + right) / 4, y));
                EXPECT_EQ(widget.GetCursorPos(), CPoint(column, line)) << "column " << column;
            }
        }
        // Only a fixed-pitch font is compared painted whole against painted in pieces.
        if (QFontInfo(font).fixedPitch()) {
            // The caret is put on the empty last line, out of the picture compared.
            widget.SetCursorPos(CPoint(0, 2));
            // The compared area starts past the margin and covers the two text lines, out to
            // x=880.
            const QRect lines(margin, 0, 880 - margin, 2 * fm.lineSpacing());
            TBlankSplittingColorizer whole(buffer, false), pieces(buffer, true);
            widget.SetColorizer(&whole);
            const QImage wholeLines = widget.grab().toImage().copy(lines);
            widget.SetColorizer(&pieces);
            const QImage pieceLines = widget.grab().toImage().copy(lines);
            widget.SetColorizer(nullptr);
            // Pieces start at whole pixels, the whole line's glyphs may not: they may differ in
            // their shading, not in where the text ends.
            for (int line = 0; line < 2; ++line) {
                const int end = InkEnd(wholeLines, line * fm.lineSpacing(), fm.lineSpacing());
                // The line must end past x=200, so the comparison is not two empty lines agreeing
                // at -1.
                EXPECT_GT(end, 200) << "line " << line;
                // A 1-pixel tolerance allows for the shading difference noted above.
                EXPECT_NEAR(InkEnd(pieceLines, line * fm.lineSpacing(), fm.lineSpacing()), end, 1)
                    << "line " << line;
            }
        }
        widget.SetBuffer(nullptr);
    }
}

} // namespace
