// Incremental search in an editor view: typed characters narrow the match from where the search
// began, Ctrl+I goes on to the next match, Backspace steps back, Esc returns to the start, Enter
// or another key ends it where it is; the prompt stands in the main window's message pane.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/IncrementalSearch.h"
#include "platform/qedit/TextEditWidget.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace qedit;

class TPromptFrame : public CMDIFrameWnd {
public:
    void SetMessageText(LPCSTR lpszText) override { mTexts.emplace_back(lpszText ? lpszText : ""); }
    std::vector<std::string> mTexts;
};

class IncrementalSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        mfc::gSetString(9502, "\nText\nText\nText Files (*.txt)\n.txt\n\nText Document");
        mpApp = new CWinApp("IncrementalSearchTest");
        mpFrame = new TPromptFrame;
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        mpFrame->ShowWindow(SW_SHOW);
        auto* t = new CMultiDocTemplate(9502, RUNTIME_CLASS(TEditDocument), RUNTIME_CLASS(CMDIChildWnd),
                                        RUNTIME_CLASS(TEditView));
        mpApp->AddDocTemplate(t);
        mpDoc = dynamic_cast<TEditDocument*>(t->OpenDocumentFile(nullptr));
        ASSERT_NE(mpDoc, nullptr);
        mpView = dynamic_cast<TEditView*>(mpDoc->GetFirstView());
        ASSERT_NE(mpView, nullptr);
        mpDoc->GetTextBuffer().LoadFromBuffer("alpha beta\nbetter bet\nalphabet\n");
        mpView->SetCursorPos(CPoint(0, 0));
    }
    void TearDown() override {
        mpDoc->SetModifiedFlag(FALSE);
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(mpView->GetEditWidget(), key, mods);
    }
    void Type(const char* text) { QTest::keyClicks(mpView->GetEditWidget(), text); }
    CPoint SelectionStart() {
        CPoint s, e;
        mpView->GetSelection(s, e);
        return s;
    }
    CPoint SelectionEnd() {
        CPoint s, e;
        mpView->GetSelection(s, e);
        return e;
    }

    CWinApp* mpApp = nullptr;
    TPromptFrame* mpFrame = nullptr;
    TEditDocument* mpDoc = nullptr;
    TEditView* mpView = nullptr;
};

TEST_F(IncrementalSearchTest, StepsForwardAndBackWithThePrompt) {
    ASSERT_TRUE(mpView->OnCmdMsg(ID_EDIT_INCREMENTAL_SEARCH, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(mpFrame->mTexts.back(), "Incremental Search: ");
    struct TStep {
        const char* type;        // typed text, or null for the key
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        CPoint start;
        const char* prompt;
    };
    const TStep steps[] = {
        {"b", Qt::Key_unknown, {}, {6, 0}, "Incremental Search: b"},
        {"ett", Qt::Key_unknown, {}, {0, 1}, "Incremental Search: bett"},
        {nullptr, Qt::Key_Backspace, {}, {6, 0}, "Incremental Search: bet"}, // back to its match
        {nullptr, Qt::Key_I, Qt::ControlModifier, {0, 1}, "Incremental Search: bet"},
        {nullptr, Qt::Key_I, Qt::ControlModifier, {7, 1}, "Incremental Search: bet"},
        {"z", Qt::Key_unknown, {}, {7, 1}, "Failing Incremental Search: betz"},
        {nullptr, Qt::Key_Backspace, {}, {7, 1}, "Incremental Search: bet"},
        {nullptr, Qt::Key_Backspace, {}, {0, 1}, "Incremental Search: bet"},
    };
    for (const TStep& s : steps) {
        if (s.type)
            Type(s.type);
        else
            Key(s.key, s.mods);
        EXPECT_EQ(SelectionStart(), s.start) << s.prompt;
        EXPECT_EQ(mpView->GetIncrementalSearch()->GetPrompt().toStdString(), s.prompt);
        // The frame may show its own texts too (idle updates); the prompt was among the latest.
        mpFrame->mTexts.erase(std::remove(mpFrame->mTexts.begin(), mpFrame->mTexts.end(),
                                          std::string(mfc::gLoadString(AFX_IDS_IDLEMESSAGE))),
                              mpFrame->mTexts.end());
        ASSERT_FALSE(mpFrame->mTexts.empty());
        EXPECT_EQ(mpFrame->mTexts.back(), s.prompt);
    }
    EXPECT_EQ(std::string(mpDoc->GetText()), "alpha beta\nbetter bet\nalphabet\n"); // nothing typed in
    // Esc: back where the search began, the prompt gives way to the idle text.
    Key(Qt::Key_Escape);
    EXPECT_EQ(SelectionStart(), CPoint(0, 0));
    EXPECT_EQ(SelectionEnd(), CPoint(0, 0));
    EXPECT_EQ(mpFrame->mTexts.back(), std::string(mfc::gLoadString(AFX_IDS_IDLEMESSAGE)));
    EXPECT_FALSE(mpView->GetIncrementalSearch()->IsActive());
}

TEST_F(IncrementalSearchTest, EnterOrAnotherKeyEndsWhereItIs) {
    mpView->OnCmdMsg(ID_EDIT_INCREMENTAL_SEARCH, CN_COMMAND, nullptr, nullptr);
    Type("alphab");
    EXPECT_EQ(SelectionStart(), CPoint(0, 2));
    Key(Qt::Key_Return);
    EXPECT_FALSE(mpView->GetIncrementalSearch()->IsActive());
    EXPECT_EQ(SelectionEnd(), CPoint(6, 2));
    Type("x"); // typing edits again
    EXPECT_EQ(std::string(mpDoc->GetText()), "alpha beta\nbetter bet\nxet\n");

    mpView->SetCursorPos(CPoint(0, 0));
    mpView->OnCmdMsg(ID_EDIT_INCREMENTAL_SEARCH, CN_COMMAND, nullptr, nullptr);
    Type("bet");
    Key(Qt::Key_Right); // ends the search, then moves the caret as usual
    EXPECT_FALSE(mpView->GetIncrementalSearch()->IsActive());
    EXPECT_EQ(mpView->GetCursorPos(), CPoint(9, 0));
}

} // namespace
