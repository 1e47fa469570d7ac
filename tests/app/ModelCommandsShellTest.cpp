// The parameter commands and the electromigration checker through the started window: Evaluate
// Models runs the open example in parameter mode through the stand-in simulator on both local
// engines, the two browsers then show that run's model once the status view shows the job, and
// Models Supported shows the simulator's classes. An electromigration check is prepared from a
// real run's database in the checker's dialog, queued, and run by the stand-in.
#include "tests/app/ShellFixture.h"

#include "app/ParamCommands.h"
#include "app/dialogs/TEMcheckerDialog.h"
#include "platform/mfc/CmdTarget.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTreeWidget>

#include <algorithm>

namespace {

using namespace testshell;

class ModelCommandsShellTest : public ShellFixture {
protected:
    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }
    bool Enabled(UINT id) {
        mfc::TCmdUIState state(id);
        state.DoUpdate(Frame(), FALSE);
        return state.mbEnabled;
    }
    bool RunToEnd(TSimStruct* job) {
        return WaitFor([&] {
            const TeSimState state = job->meState.load();
            return state == SimStateFinished || state == SimStateFailed || state == SimStateStopped;
        });
    }

    // Sends the command and reads the browser it shows: every row as the path of texts from its
    // top-level row ("(top level)/dclamp/Model parameters/is = 1e-14 A"); empty when none shows.
    std::vector<std::string> Browse(UINT id) {
        auto rows = std::make_shared<std::vector<std::string>>();
        auto armed = std::make_shared<bool>(true);
        ReadBrowserWhenShown(armed, rows);
        Frame()->SendMessage(WM_COMMAND, id, 0);
        *armed = false;
        return *rows;
    }
    static void ReadBrowserWhenShown(std::shared_ptr<bool> armed, std::shared_ptr<std::vector<std::string>> rows) {
        QTimer::singleShot(0, [armed, rows]() {
            if (!*armed) return;
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QTreeWidget* tree = dialog ? dialog->findChild<QTreeWidget*>() : nullptr;
            if (tree == nullptr) return ReadBrowserWhenShown(armed, rows);
            *armed = false;
            std::function<void(QTreeWidgetItem*, const std::string&)> walk = [&](QTreeWidgetItem* item,
                                                                                const std::string& above) {
                const std::string path = above + item->text(0).toStdString();
                rows->push_back(path);
                for (int i = 0; i < item->childCount(); ++i)
                    walk(item->child(i), path + "/");
            };
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                walk(tree->topLevelItem(i), "");
            dialog->reject();
        });
    }
    static bool HasRowStarting(const std::vector<std::string>& rows, const std::string& start) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    }
};

class ModelCommandsOnEngineTest : public ModelCommandsShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModelCommandsOnEngineTest, EvaluateModelsThenTheBrowsersShowTheRunsModelAndTheSupportedClasses) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    const fs::path netlist = CopyExample("operating_point.sp");
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    // Nothing evaluated yet: only Evaluate Models and Models Supported are offered.
    EXPECT_TRUE(Enabled(app::ID_EVALUATE_MODELS));
    EXPECT_FALSE(Enabled(app::ID_LIBRARY_MODELS));
    EXPECT_FALSE(Enabled(app::ID_DEVICE_PARAMETERS));

    Frame()->SendMessage(WM_COMMAND, app::ID_EVALUATE_MODELS, 0);
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = Jobs().front();
    EXPECT_EQ(std::string(job->msUserArguments.GetString()), " -param_mode");
    ASSERT_TRUE(RunToEnd(job));
    ASSERT_EQ(job->meState.load(), SimStateFinished) << (mpBoxes->mTexts.empty() ? "" : mpBoxes->mTexts.front());
    const fs::path params = mFolder / "operating_point" / "operating_point.qparams";
    EXPECT_TRUE(fs::is_regular_file(params));

    // The params file lies beside the run's results, not beside the edited netlist: the browsers
    // read it once the status view shows the job.
    if (!Frame()->IsStatusViewActive()) Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    ASSERT_TRUE(Frame()->IsStatusViewActive());
    EXPECT_TRUE(Enabled(app::ID_LIBRARY_MODELS));
    EXPECT_TRUE(Enabled(app::ID_DEVICE_PARAMETERS));

    const std::vector<std::string> models = Browse(app::ID_LIBRARY_MODELS);
    EXPECT_TRUE(HasRowStarting(models, "(top level)/dclamp/Model parameters/is = 1e-14 A"))
        << ::testing::PrintToString(models);
    const std::vector<std::string> devices = Browse(app::ID_DEVICE_PARAMETERS);
    EXPECT_TRUE(HasRowStarting(devices, "(top level)/r1/Device parameters/r = 1000 Ohm"))
        << ::testing::PrintToString(devices);
    // The bias point of the run: the clamped node sits a diode drop above ground.
    EXPECT_TRUE(HasRowStarting(devices, "(top level)/d1/State parameters/vd = 0."))
        << ::testing::PrintToString(devices);

    // The models file is made by the simulator on first use, in this profile's data folder.
    const std::vector<std::string> supported = Browse(app::ID_MODELS_SUPPORTED);
    EXPECT_TRUE(HasRowStarting(supported, "diode/Model parameters/is = 1e-14 A")) << ::testing::PrintToString(supported);
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelCommandsOnEngineTest, ::testing::Values(0, 1));

TEST_F(ModelCommandsShellTest, AnElectromigrationCheckIsPreparedFromARunsDatabaseQueuedAndRun) {
    ASSERT_TRUE(Start());
    const fs::path netlist = mFolder / "clamp.sp";
    {
        const std::string text = ReadFile(fs::path(VARKON_EXAMPLES_DIR) / "operating_point.sp");
        const std::size_t lineEnd = text.find('\n') + 1;
        std::ofstream(netlist) << text.substr(0, lineEnd) << ".options EMsetup\n" << text.substr(lineEnd);
    }
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_RUN, 0);
    ASSERT_EQ(Jobs().size(), 1u);
    ASSERT_TRUE(RunToEnd(Jobs().front()));
    ASSERT_EQ(Jobs().front()->meState.load(), SimStateFinished);
    const fs::path database = mFolder / "clamp.qsim";
    ASSERT_TRUE(fs::is_regular_file(database));
    ASSERT_TRUE(fs::is_regular_file(mFolder / "clamp" / "clamp.db"));

    // The user names the database and asks for the text report.
    bool shown = false;
    TModalAnswer<TEMcheckerDialog> answer([&](TEMcheckerDialog& dialog) {
        shown = true;
        dialog.SetDlgItemText(TEMcheckerDialog::kDatabase, database.string().c_str());
        dialog.CheckDlgButton(TEMcheckerDialog::kLogReport, BST_CHECKED);
        for (QAbstractButton* button : dialog.GetWidget()->findChildren<QAbstractButton*>())
            if (button->text() == "Run") return button->click();
        dialog.EndDialog(IDCANCEL);
    });
    Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_EM_CHECKER, 0);
    ASSERT_TRUE(shown);
    ASSERT_EQ(Jobs().size(), 2u);
    TSimStruct* check = Jobs().back();
    const fs::path input = mFolder / "clamp" / "clamp_EM.sp";
    EXPECT_EQ(fs::path(check->msNetlist.GetString()), input);
    EXPECT_EQ(std::string(check->msUserArguments.GetString()), "-em_checker ");
    EXPECT_EQ(ReadFile(input), "* Varkon electro-migration checker input file\r\n"
                               ".EMcheck function=maximum limit=10 GenerateLogReport\r\n");

    ASSERT_TRUE(RunToEnd(check));
    EXPECT_EQ(check->meState.load(), SimStateFinished);
    const std::string report = ReadFile(mFolder / "clamp" / "clamp_EM.log");
    EXPECT_NE(report.find("Electro-migration check: .EMcheck function=maximum limit=10 GenerateLogReport"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Violations: 0"), std::string::npos) << report;
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

} // namespace
