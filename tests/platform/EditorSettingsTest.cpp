// The editor's settings: the editor page in a sheet (values read, validated, stored), the style
// page (colours changed, saved and read back by the next style, defaults restored), and the
// check lists' reload callback.
#include "FrameworkTestSupport.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"
#include "platform/qedit/SettingsPages.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using namespace qedit;

// Expects a registry with nothing saved for this application name: save options 0 and auto-load 1
// before any page stores a value.
TEST(EditorSettingsTest, EditorPageValidatesAndStoresItsValues) {
    test::gEnsureQtApplication();
    CWinApp app("EditorSettingsTest");
    EXPECT_EQ(GetRegistrySaveOptions(), 0);
    EXPECT_EQ(GetRegistryAutoLoad(), 1);
    TTextEditorPage page;
    EXPECT_EQ(page.mnTabSize, 4);
    EXPECT_EQ(page.mnShowLineNumbers, 1);
    CPropertySheet sheet("Setup Application");
    sheet.AddPage(&page);
    test::TMessageBoxRecorder boxes;
    // DoModal blocks, so the key presses are queued to run once its event loop starts.
    QTimer::singleShot(0, [&]() {
        auto* tab = qobject_cast<QLineEdit*>(page.GetDlgItem(1001)->GetWidget());
        tab->setText("40");
        // A tab size of 40 is out of range, so Return is refused with one message box and the
        // sheet stays open for the next attempt.
        QTest::keyClick(sheet.GetWidget(), Qt::Key_Return); // refused: out of range
        tab->setText("8");
        // The settings checked below come out as save options 2 (from 1005 and 1003) and auto-load
        // 0 (from 1006 and 1007).
        page.CheckDlgButton(1005, 1); // save nothing
        page.CheckDlgButton(1003, 0);
        page.CheckDlgButton(1006, 1); // reload
        page.CheckDlgButton(1007, 0);
        QTest::keyClick(sheet.GetWidget(), Qt::Key_Return);
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(boxes.mTexts.size(), 1u);
    // The registry is read only after SaveSettings has run.
    page.SaveSettings();
    EXPECT_EQ(GetRegistryTabSize(), 8);
    EXPECT_EQ(GetRegistrySaveOptions(), 2);
    EXPECT_EQ(GetRegistryAutoLoad(), 0);
}

TEST(EditorSettingsTest, StylePageChangesAreSavedAndReadBack) {
    test::gEnsureQtApplication();
    CWinApp app("StylePageTest");
    TTextDocumentMgr manager;
    // Pages are indexed in the order documents are added, so the SPICE entry is index 0.
    manager.AddDocument("SPICE Netlist", RUNTIME_CLASS(TSpiceEditView));
    manager.AddDocument("Text Document", RUNTIME_CLASS(TEditView));
    TTextStylePage page(manager);
    ASSERT_EQ(page.GetDocumentCount(), 2);
    ASSERT_NE(page.GetStyle(0), nullptr);
    EXPECT_EQ(std::string(page.GetGroupName(0, TTextStylePage::GroupKeywordFirst)),
              "SPICE Commands");
    // The original comment colour is kept so the check after ResetStyle can compare against it.
    const COLORREF green = page.GetGroupColor(0, TTextStylePage::GroupComments, 1);
    page.SetGroupColor(0, TTextStylePage::GroupComments, 1, RGB(200, 0, 100));
    // ApplyChanges returns how many styles it wrote. Only the SPICE style changed, so the answer
    // is 1.
    EXPECT_EQ(page.ApplyChanges(), 1); // only the changed style is written

    // A freshly built style picks up the colours saved under its profile.
    TSpiceStyle next; // the next SPICE view reads the saved colours
    EXPECT_EQ(next.GetCommentsColor(1, 0), RGB(200, 0, 100));

    // ResetStyle counts as a change, so ApplyChanges writes the default colour back and the next
    // style reads green again.
    page.ResetStyle(0);
    EXPECT_EQ(page.GetGroupColor(0, TTextStylePage::GroupComments, 1), green);
    EXPECT_EQ(page.ApplyChanges(), 1);
    EXPECT_EQ(TSpiceStyle().GetCommentsColor(1, 0), green);
}

TEST(EditorSettingsTest, ReloadCallbackReadsTickedDocumentsAgain) {
    test::gEnsureQtApplication();
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.txt").toStdString();
    std::ofstream(path) << "one\n";
    mfc::gSetString(902, "\nText\nText\nText Files (*.txt)\n.txt\n\n");
    auto* app = new CWinApp("ReloadTest");
    auto* frame = new CMDIFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(900));
    app->m_pMainWnd = frame;
    auto* tmpl = new CMultiDocTemplate(902, RUNTIME_CLASS(TEditDocument),
                                       RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TEditView));
    app->AddDocTemplate(tmpl);
    auto* doc = dynamic_cast<TEditDocument*>(app->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    // The edit marks the document modified, so the reload below has unsaved text to drop.
    dynamic_cast<TEditView*>(doc->GetFirstView())->InsertText("edited ");
    std::ofstream(path) << "two\n";

    UpdateDocumentView(1, path.c_str(), 1); // a save list: not a reload
    UpdateDocumentView(0, path.c_str(), 0); // not ticked
    EXPECT_EQ(std::string(doc->GetText()), "edited one\n");
    UpdateDocumentView(0, path.c_str(), 1); // ticked: the user chose to reload
    // The ticked reload replaces the edited text with the new contents on disk and clears the
    // modified flag.
    EXPECT_EQ(std::string(doc->GetText()), "two\n");
    EXPECT_FALSE(doc->IsModified());

    // The teardown order matches the fixture: documents first, then the frame, pending deletes,
    // and the application.
    app->CloseAllDocuments(TRUE);
    frame->DestroyWindow();
    test::gFlushDeletes();
    delete app;
}

} // namespace
