// The output pane's view: a read-only log whose editing commands do nothing, coloured by the
// pane's line rules, with a context menu of reading commands and Save As.
#include "simulation/TOutputEditView.h"

#include "tests/platform/FrameworkTestSupport.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class OutputEditView : public ::testing::Test {
protected:
    // Resource 503 gets its template string before the template is built from it, and the frame
    // loads with id 500. Opening a document with a null path creates a new empty document whose
    // first view must be the output view.
    void SetUp() override {
        test::gEnsureQtApplication();
        mfc::gSetString(503, "\nLog\nLog\n\n\n\nLog");
        mpApp = new CWinApp("OutputEditViewTest");
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        mpTemplate = new CMultiDocTemplate(503, RUNTIME_CLASS(qedit::TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                           RUNTIME_CLASS(TOutputEditView));
        mpApp->AddDocTemplate(mpTemplate);
        mpDoc = dynamic_cast<qedit::TEditDocument*>(mpTemplate->OpenDocumentFile(nullptr));
        ASSERT_NE(mpDoc, nullptr);
        mpView = dynamic_cast<TOutputEditView*>(mpDoc->GetFirstView());
        ASSERT_NE(mpView, nullptr);
    }
    void TearDown() override {
        // The modified flag is cleared so closing the documents does not depend on saving the log;
        // mpDoc is null when SetUp stopped early.
        if (mpDoc) mpDoc->SetModifiedFlag(FALSE);
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }
    std::string Text() { return std::string(mpDoc->GetText()); }

    CWinApp* mpApp = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    CMultiDocTemplate* mpTemplate = nullptr;
    qedit::TEditDocument* mpDoc = nullptr;
    TOutputEditView* mpView = nullptr;
};

TEST_F(OutputEditView, EditingCommandsLeaveTheLogAsItWas) {
    EXPECT_TRUE(mpView->IsReadOnly());
    mpView->AppendTextAndScroll("Warning : \"a.sp\" line 7 x\nSimulation completed\n", FALSE, FALSE);
    const std::string before = Text();
    ASSERT_NE(before.find("Simulation completed"), std::string::npos);
    // Five characters of the first line are selected so cut and delete have text to act on. Each
    // command then goes through the normal command routing and must leave the text unchanged.
    mpView->SetSelection(CPoint(0, 0), CPoint(5, 0));
    for (UINT id : {ID_EDIT_REPLACE, ID_EDIT_PASTE, ID_EDIT_CUT, ID_EDIT_UNDO, ID_EDIT_REDO, qedit::ID_EDIT_DELETE_BACK,
                    qedit::ID_EDIT_DELETE_WORD_BACK, qedit::ID_EDIT_DELETE_BACK_SHIFT, qedit::ID_EDIT_DELETE,
                    qedit::ID_EDIT_TAB, qedit::ID_EDIT_UNTAB}) {
        mpView->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(Text(), before) << id;
    }
    // Typed characters and Backspace change nothing either (Return is the log's own line break).
    mpView->OnChar('x', 1, 0);
    mpView->OnChar(8, 1, 0);
    EXPECT_EQ(Text(), before);
    // Appending still works: the log grows at its end.
    mpView->AppendTextAndScroll("more\n", FALSE, FALSE);
    EXPECT_NE(Text().find("more"), std::string::npos);
}

TEST_F(OutputEditView, LinesAreColouredByTheLogRules) {
    struct TCase {
        const char* line;
        int colour;
    };
    const TCase cases[] = {{"plain", 2}, {"Warning : w", 6}, {"Error : e", 9}, {"Simulation completed", 6}};
    for (const TCase& c : cases) {
        qedit::TEXTBLOCK blocks[4] = {};
        int count = 0;
        // Start state 0 and line index 0 are passed; blocks gives the parser four slots, and count
        // returns how many it filled.
        mpView->ParseLine(c.line, static_cast<int>(std::strlen(c.line)), 0, 0, blocks, count);
        ASSERT_GE(count, 1) << c.line;
        EXPECT_EQ(blocks[count - 1].m_nColorIndex, c.colour) << c.line;
    }
}

TEST_F(OutputEditView, TheCursorLineGivesTheSourceLocation) {
    mpView->AppendTextAndScroll("plain\nError : \"sub.inc\" line 12 unknown\n", FALSE, FALSE);
    CString file("none");
    int line = -1;
    // CPoint holds the column first and then the line, so (0,0) is on "plain", which has no
    // location, and (3,1) lies inside the error line.
    mpView->SetCursorPos(CPoint(0, 0));
    EXPECT_FALSE(mpView->GetErrorLocation(file, line));
    mpView->SetCursorPos(CPoint(3, 1));
    ASSERT_TRUE(mpView->GetErrorLocation(file, line));
    EXPECT_STREQ(file.GetString(), "sub.inc");
    EXPECT_EQ(line, 12);
}

TEST_F(OutputEditView, MoveCursorToEndGoesAfterTheLastCharacter) {
    mpView->AppendTextAndScroll("one\ntwo three", FALSE, FALSE);
    mpView->SetCursorPos(CPoint(0, 0));
    gMoveCursorToEnd(mpView);
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(9, 1));
    gMoveCursorToEnd(nullptr);
}

TEST_F(OutputEditView, ContextMenuKeepsReadingCommandsAndOffersSaveAs) {
    // The returned menu belongs to the test, which frees it through unique_ptr.
    std::unique_ptr<CMenu> menu(mpView->CreateContextMenu(true));
    ASSERT_NE(menu, nullptr);
    std::vector<UINT> ids;
    // The ID of each item is collected by position; a separator reads as 0, which the check at
    // index 3 relies on.
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) ids.push_back(menu->GetMenuItemID(static_cast<int>(i)));
    auto has = [&](UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    for (UINT id : {ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_CUT, ID_EDIT_PASTE}) EXPECT_FALSE(has(id)) << id;
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_SELECT_ALL, ID_FILE_SAVE_AS}) EXPECT_TRUE(has(id)) << id;
    ASSERT_GE(ids.size(), 4u);
    // Save As must be the third item, with & before the A as its keyboard mnemonic, and a
    // separator must follow it.
    EXPECT_EQ(ids[2], ID_FILE_SAVE_AS);
    CString text;
    menu->GetMenuString(2, text, MF_BYPOSITION);
    EXPECT_STREQ(text.GetString(), "Save &As...");
    EXPECT_EQ(ids[3], 0u); // a separator
}

} // namespace
