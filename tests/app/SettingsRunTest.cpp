// The runs the settings make, end to end through the stand-in simulator: the compile list's
// arguments (every setting the Verilog-AMS page lists included) compile into the database, and
// the packager's options put the archive into the chosen folder under the previewed name. The
// command lines are split by the Windows rules, as the engines start the simulator.
#include "SettingsTestSupport.h"

#include "app/Settings.h"
#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSaveArchiveDlg.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "platform/win/CommandLine.h"

#include <QDir>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class SettingsRunTest : public test::TSettingsFixture {
protected:
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
    }
    // Runs the simulator with the arguments of a Windows command line; its exit code.
    int RunSimulator(const std::string& arguments) {
        const std::u16string line = u"vkncmd64.exe" + CStringU(arguments.c_str()).ToStdWString();
        QStringList list;
        const auto split = win::TCommandLine::Split(line);
        for (std::size_t i = 1; i < split.size(); ++i)
            list << QString::fromStdU16String(split[i]);
        QProcess simulator;
        simulator.setWorkingDirectory(mWork.path());
        simulator.start(QString(VARKON_BIN_DIR) + "/vkncmd64.exe", list);
        if (!simulator.waitForFinished(-1) || simulator.exitStatus() != QProcess::NormalExit) return -1;
        return simulator.exitCode();
    }

    QTemporaryDir mWork;
    std::string mDir;
};

TEST_F(SettingsRunTest, CompileListCompilesWithEverySettingThePageLists) {
    // One use of each setting the page lists, with an argument where it names one.
    TSimVerilogPage page;
    std::istringstream lines(page.msSupportedSettings.GetString());
    std::string line, options;
    int settings = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.empty() || line.back() == '\r' || lines.eof()) << "lines end in CR LF";
        std::istringstream words(line.substr(0, line.find('\t')));
        std::string option, argument;
        words >> option >> argument;
        options += (options.empty() ? "" : " ") + option + (argument.empty() ? "" : " \"x;y z\"");
        ++settings;
    }
    EXPECT_GE(settings, 4);

    for (const char* name : {"a.va", "b \"q\".vams"})
        std::ofstream(mDir + "/" + name) << "module m; endmodule\n";
    const std::string database = mDir + "/db \"1\"";
    const TCompileRun run = gMakeCompileRun(options.c_str(), database.c_str(),
                                            {(mDir + "/a.va").c_str(), (mDir + "/b \"q\".vams").c_str()});
    // The engine adds the database and the netlist after the run's arguments.
    const std::string arguments = std::string(run.msArguments) + " -verilog_database \"" +
                                  mDir + "/db \\\"1\\\"\" \"" + run.msNetlist.GetString() + "\"";
    ASSERT_EQ(RunSimulator(arguments), 0) << arguments;
    std::string log = test::ReadFile(database + "/a.log");
    while (!log.empty() && log.back() == '\n') log.pop_back();
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), "Verilog-AMS compiler completed");
    const std::string record = test::ReadFile(database + "/varkon_vams.record");
    EXPECT_NE(record.find("source " + mDir + "/b \"q\".vams\n"), std::string::npos) << record;
    EXPECT_NE(record.find("setting -top x;y z\n"), std::string::npos) << record;
}

TEST_F(SettingsRunTest, PackagerPutsTheArchiveWhereThePreviewSays) {
    std::ofstream(mDir + "/amp.sp") << "Amp\nV1 a 0 DC 1\nR1 a 0 1k\n.op\n.end\n";
    const std::string folder = mDir + "/cases \"x\"\\";
    using namespace settings;
    App().WriteProfileString(kArchiveSettings, kDestinationFolder, folder.c_str());
    App().WriteProfileString(kArchiveSettings, kAppendText, "_v\"2");
    App().WriteProfileInt(kArchiveSettings, kAppendDate, 1);
    App().WriteProfileInt(kArchiveSettings, kAppendTime, 0);
    App().WriteProfileInt(kArchiveSettings, kStorageMode, 2);

    TSaveArchiveDlg before;
    before.msInput = (mDir + "/amp.sp").c_str();
    const std::string arguments =
        std::string(BuildArchiveOptions()) + " \"" + before.msInput.GetString() + "\"";
    ASSERT_EQ(RunSimulator(arguments), 0) << arguments;
    TSaveArchiveDlg after; // the day may have turned while the simulator ran
    after.msInput = before.msInput;

    // The folder's name ends with a backslash, which is a plain character in a host path.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0] == std::string(before.BuildFileName()) + ".zip" ||
                names[0] == std::string(after.BuildFileName()) + ".zip")
        << names[0];
    EXPECT_EQ(names[0].rfind("amp_v\"2_20", 0), 0u);
}

} // namespace
