// The application bases: the framework command line, the single-instance lock, a form view and
// a dialog bar made from templates.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Dialog.h"
#include "platform/qapp/App.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case feeds its parameters to a fresh parser in order and then checks the shell command, the
// file name and the splash flag that result.
TEST(FrameworkAppTest, CommandLineFlagsAndFileNames) {
    struct TCase {
        // Each pair holds the text of one parameter and whether it arrived as a flag (a switch)
        // rather than a file name.
        std::vector<std::pair<const char*, bool>> params; // text, is a flag
        int command;
        const char* file;
        BOOL splash;
    };
    const TCase cases[] = {
        {{}, CCommandLineInfo::FileNew, "", TRUE},
        {{{"a.sp", false}}, CCommandLineInfo::FileOpen, "a.sp", TRUE},
        {{{"a.sp", false}, {"b.sp", false}},
         CCommandLineInfo::FileOpen,
         "b.sp",
         TRUE}, // the last file counts
        {{{"p", true}, {"a.sp", false}}, CCommandLineInfo::FilePrint, "a.sp", TRUE},
        {{{"Embedding", true}}, CCommandLineInfo::FileNew, "", FALSE},
        {{{"unregister", true}}, CCommandLineInfo::AppUnregister, "", TRUE},
        {{{"dde", true}}, CCommandLineInfo::FileDDE, "", TRUE},
    };
    for (const TCase& c : cases) {
        CCommandLineInfo info;
        // The third argument is true only on the last parameter: with two parameters, i = 0 passes
        // false and i = 1 passes true.
        for (std::size_t i = 0; i < c.params.size(); ++i)
            info.ParseParam(c.params[i].first, c.params[i].second, i + 1 == c.params.size());
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(std::string(info.m_strFileName), c.file);
        // With no parameters ParseParam is never called, so the splash field keeps whatever the
        // constructor gave it, and the cases do not pin that value.
        if (!c.params.empty()) {
            EXPECT_EQ(info.m_bShowSplash, c.splash);
        }
    }
}

// Every instance returns the same mutex name, so all of them in this process contend for one lock.
class TSingleApp : public TApp {
public:
    TSingleApp() : TApp("SingleTest") {}
    const char* GetInstanceMutexName() override { return "VarkonTestInstanceMutex"; }
    BOOL IsSingleInstance() override { return TRUE; }
};

// The lock is held by the first start that finds it free; later starts still succeed but report
// the holder.
TEST(FrameworkAppTest, SecondInstanceSeesTheFirst) {
    test::gEnsureQtApplication();
    // Made on the heap so that it can be exited and deleted halfway through, before the third
    // start.
    auto* first = new TSingleApp;
    ASSERT_TRUE(first->InitInstance());
    EXPECT_FALSE(first->IsAnotherInstanceRunning());
    // Asking again for a lock it already holds answers true.
    EXPECT_TRUE(first->TakeInstanceLockIfFree()) << "it holds it already";
    {
        // Scoped so that it is destroyed while the first still holds the lock.
        TSingleApp second;
        EXPECT_TRUE(second.InitInstance()); // it still starts
        EXPECT_TRUE(second.IsAnotherInstanceRunning());
        EXPECT_FALSE(second.TakeInstanceLockIfFree()) << "the first still holds it";
        EXPECT_TRUE(second.IsAnotherInstanceRunning());
    }
    first->ExitInstance();
    delete first;
    TSingleApp third;
    third.InitInstance();
    EXPECT_FALSE(third.IsAnotherInstanceRunning()); // the lock went with the first
    EXPECT_EQ(std::string(TOsInfo::GetOsName()), "Linux");

    // A start that found the lock held takes it once the holder lets it go, and holds it then.
    TSingleApp fourth;
    // The third holds the lock here, so the fourth starts without it.
    fourth.InitInstance();
    EXPECT_TRUE(fourth.IsAnotherInstanceRunning());
    third.ExitInstance();
    // The lock is free once the third exits, so the fourth takes it and then counts as the holder
    // for the fifth.
    EXPECT_TRUE(fourth.TakeInstanceLockIfFree());
    EXPECT_FALSE(fourth.IsAnotherInstanceRunning());
    TSingleApp fifth;
    fifth.InitInstance();
    EXPECT_TRUE(fifth.IsAnotherInstanceRunning());
    fourth.ExitInstance();
}

// Built from template 950, with control 1001 bound to msStage by the exchange.
class TFormView : public CFormView {
public:
    TFormView() : CFormView(950) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1001, msStage); }
    CString msStage = "Parsing";
};

// The bar names its template only when it is created; the exchange turns the integer into the text
// of control 1001.
class TBar : public CDialogBar {
public:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1001, mnCount); }
    int mnCount = 3;
};

TEST(FrameworkAppTest, FormViewAndDialogBarAreMadeFromTemplates) {
    test::gEnsureQtApplication();
    CWinApp app("FormTest");
    mfc::TDialogTemplate t("Status", 200, 60);
    t.Static(IDC_STATIC, "Stage:", 7, 7, 40, 8).Edit(1001, 50, 5, 100, 12);
    // Registered under 950 before any Create that names it; both the view and the bar are built
    // from this one template.
    mfc::gSetDialogTemplate(950, t);
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0));
    auto* view = new TFormView;
    ASSERT_TRUE(
        view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(), frame, AFX_IDW_PANE_FIRST));
    // The initial update writes msStage into the edit control, which is why it reads "Parsing"
    // before anything is typed.
    view->OnInitialUpdate();
    auto* edit = qobject_cast<QLineEdit*>(view->GetDlgItem(1001)->GetWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "Parsing");
    edit->setText("Transient");
    // TRUE reads the controls back into the members.
    ASSERT_TRUE(view->UpdateData(TRUE));
    EXPECT_EQ(std::string(view->msStage), "Transient");

    TBar bar;
    frame->EnableDocking(CBRS_ALIGN_ANY);
    ASSERT_TRUE(bar.Create(frame, 950, CBRS_ALIGN_BOTTOM, 0xE821));
    // No template is registered under 9999, so Create fails.
    EXPECT_FALSE(bar.Create(frame, 9999, CBRS_ALIGN_BOTTOM, 0xE822)); // no template
    // FALSE writes the members into the controls: mnCount 3 becomes the text "3".
    bar.UpdateData(FALSE);
    EXPECT_EQ(qobject_cast<QLineEdit*>(bar.GetDlgItem(1001)->GetWidget())->text().toStdString(),
              "3");
    EXPECT_EQ(bar.GetDockBarID(), AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(frame->GetControlBar(0xE821), &bar);
    frame->DestroyWindow();
    test::gFlushDeletes();
}

} // namespace
