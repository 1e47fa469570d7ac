// The per-user registration in a registry folder, data home and home of the test's own: the keys
// of a first start, a second start that writes and tells nothing, the user's classes key missing,
// a moved program, and the freedesktop files checked with the desktop's own tools.
#include "tests/app/RegistryDump.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/FifoGuard.h"

#include "app/documents/ChildFrame.h"
#include "app/documents/DocumentTemplates.h"
#include "app/documents/EditViews.h"
#include "app/documents/FileTypeRegistration.h"
#include "foundation/RegistryAccess.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Dump;

// The whole file as bytes. A path that cannot be opened gives an empty string, so a missing file
// compares as empty.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the lines by value and sorts that copy. An exact expected list built with it equals
// Classes() only if Dump lists its lines in sorted order.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Matches a whole line exactly. A value line such as "key|=value" must therefore carry the full
// value, not a prefix of it.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets a registry folder, data home and home under one root. TearDown deletes the root
// and puts the environment back, so no test sees another's keys or freedesktop files.
class FileTypeRegistrationTest : public ::testing::Test {
protected:
    // The Qt application and the document strings come first because the templates added below use
    // them. The previous XDG_DATA_HOME and HOME are saved before being replaced.
    void SetUp() override {
        test::gEnsureQtApplication();
        documents::gRegisterDocumentStrings();
        mRoot = fs::path(std::getenv("TMPDIR")) / "FileTypeRegistrationTest";
        fs::create_directories(mRoot / "registry");
        fs::create_directories(mRoot / "data");
        fs::create_directories(mRoot / "home");
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value ? value : "");
        }
        // Pointing XDG_DATA_HOME and HOME into the root sends the desktop entry, MIME cache and
        // icons to mRoot/data, where the tests read them.
        setenv("XDG_DATA_HOME", (mRoot / "data").c_str(), 1);
        setenv("HOME", (mRoot / "home").c_str(), 1);
        // The registry then keeps its hive under mRoot/registry.
        // SecondStartWritesNothingAndTellsNobody reads user.reg from there.
        win::gSetRegistryFolder((mRoot / "registry").string());
        // The application carries an in-memory profile store, the document manager and the
        // document templates. gRegisterPerUserFileTypes is handed this application in every test.
        mpApp = new CWinApp("FileTypeRegistrationTest");
        mpApp->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
        mpApp->m_pDocManager = new TVarkonDocManager;
        documents::gAddDocTemplates(*mpApp, RUNTIME_CLASS(TPlainTextView), RUNTIME_CLASS(CChildFrame));
        // Sets the module path every test starts from. Tests that need another location call
        // MoveProgramTo again.
        MoveProgramTo("Quorin EDA");
    }
    // Undoes SetUp: the application is deleted before the module path override and registry folder
    // are cleared, then the environment is restored and the whole root removed.
    void TearDown() override {
        delete mpApp;
        documents::gSetModulePathForTesting(nullptr);
        win::gSetRegistryFolder("");
        for (const auto& [name, value] : mSaved)
            setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(mRoot);
    }
    // The program in a folder of that name, with its nine icon groups beside it.
    void MoveProgramTo(const std::string& folder) {
        // The program lives at <root>/<folder>/bin/varkon.exe, with icons/<id>.png beside it.
        const fs::path bin = mRoot / folder / "bin";
        fs::create_directories(bin / "icons");
        // Hue rises by 35 for each icon (35, 70, … 315 for the ninth), so every PNG has its own
        // colour. That lets a copied icon be matched to its source, as the check against 11.png
        // does.
        int hue = 0;
        for (int id : {1, 2, 4, 5, 7, 8, 9, 10, 11}) {
            QImage icon(48, 48, QImage::Format_ARGB32);
            icon.fill(QColor::fromHsv(hue += 35, 200, 200));
            // An ASSERT here leaves only MoveProgramTo, not the test; the caller goes on with
            // whatever module path was set before.
            ASSERT_TRUE(icon.save(QString::fromStdString((bin / "icons" / (std::to_string(id) + ".png")).string())));
        }
        msModule = (bin / "varkon.exe").string();
        documents::gSetModulePathForTesting(msModule.c_str());
    }
    // Lines take the form "key|" for a key and "key|name=value" for a value, with an empty name
    // meaning the default value.
    std::vector<std::string> Classes() { return Dump(HKEY_CURRENT_USER, "Software\\Classes"); }
    // For example "\"/tmp/…/bin/varkon.exe\" \"%1\"": the module and the file argument, each in
    // double quotes.
    std::string Command() const { return "\"" + msModule + "\" \"%1\""; }

    CWinApp* mpApp = nullptr;
    fs::path mRoot;
    std::string msModule;
    // Name and prior value of each overridden environment variable. An unset variable is held as
    // an empty string.
    std::vector<std::pair<std::string, std::string>> mSaved;
};

TEST_F(FileTypeRegistrationTest, FirstStartOnAFreshProfileWritesThePartsKeys) {
    // On a first start all three report flags are expected true: the classes key opened, icons
    // changed and the change notice sent.
    const documents::TRegistrationReport report = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_TRUE(report.classesOpened); // a new profile has the user's classes key
    EXPECT_TRUE(report.iconsChanged);
    EXPECT_TRUE(report.noticeSent);
    const std::vector<std::string> lines = Classes();
    const std::string c = "Software\\Classes\\";
    for (const std::string& line : {
             c + "Varkon.Document|=SPICE Netlist",
             c + "Varkon.Document\\DefaultIcon|=" + msModule + ",1",
             c + "Model.Document\\DefaultIcon|=" + msModule + ",6",
             c + "Verilog.Document\\DefaultIcon|=" + msModule + ",8",
             c + "Varkon.Document\\shell\\open\\command|=" + Command(),
             c + "Model.Document\\shell\\open\\command|=" + Command(),
             c + "Verilog.Document\\shell\\open\\ddeexec|=[open(\"%1\")]",
             c + "Varkon.Document\\shell\\open\\DropTarget|CLSID={F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}",
             c + "CLSID\\{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}\\LocalServer32|=\"" + msModule + "\"",
             c + ".sp|=Varkon.Document",
             c + ".verilog|=Verilog.Document",
             c + ".lib|=Model.Document",
         })
        EXPECT_TRUE(Has(lines, line)) << line;
    // The user's classes hold no "Applications": the merged view cannot take the command.
    EXPECT_FALSE(Has(lines, c + "Applications|"));
    // The program's own Path values go under the user's key, outside Software\Classes.
    CString path;
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\varkon64\\", "Path", &path));
    EXPECT_EQ(std::string(path), msModule);
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\ondrel64\\", "Path", &path));
    // The viewer's path is not given anywhere; it is derived as ondrel64.exe in the same bin
    // folder as the module.
    EXPECT_EQ(std::string(path), (fs::path(msModule).parent_path() / "ondrel64.exe").string());
    // Registration also sets the desktop file name, matching the varkon.desktop entry written
    // under the data home.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("varkon"));
}

TEST_F(FileTypeRegistrationTest, ApplicationsCommandWhereTheUserMayWriteIt) {
    // An empty Applications key in the user's classes is the condition under which the
    // Applications command gets written.
    ASSERT_TRUE(testsupport::SetString(HKEY_CURRENT_USER, "Software\\Classes\\Applications", "", ""));
    documents::gRegisterPerUserFileTypes(*mpApp);
    CString command;
    // Read through HKEY_CLASSES_ROOT, the merged view, and below through the user's classes
    // directly, so both views must hold the command.
    ASSERT_TRUE(gRegGetString(HKEY_CLASSES_ROOT, "Applications\\varkon.exe\\shell\\open\\command", "", &command));
    EXPECT_EQ(std::string(command), Command());
    EXPECT_TRUE(Has(Classes(), "Software\\Classes\\Applications\\varkon.exe\\shell\\open\\command|=" + Command()));
}

TEST_F(FileTypeRegistrationTest, SecondStartWritesNothingAndTellsNobody) {
    documents::gRegisterPerUserFileTypes(*mpApp);
    const fs::path hive = mRoot / "registry" / "user.reg";
    // Both the hive's bytes and its modification time are kept. A rewrite with identical content
    // would still fail the time check.
    const std::string hiveBefore = Read(hive);
    const auto hiveTime = fs::last_write_time(hive);
    const std::vector<std::string> before = Classes();
    const documents::TRegistrationReport again = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_FALSE(again.iconsChanged);
    EXPECT_FALSE(again.noticeSent);
    EXPECT_TRUE(again.written.empty());
    EXPECT_EQ(Classes(), before);
    EXPECT_EQ(Read(hive), hiveBefore);
    EXPECT_EQ(fs::last_write_time(hive), hiveTime);
}

// A FIFO in the desktop entry's place is not read: the registration ends and puts a file there.
TEST_F(FileTypeRegistrationTest, AFifoInTheDataFolderHoldsNothingUp) {
    const fs::path entry = mRoot / "data" / "applications" / "varkon.desktop";
    fs::create_directories(entry.parent_path());
    // The FIFO sits where the desktop entry will go. Opening it for reading would block with no
    // writer present.
    ASSERT_TRUE(testsupport::gMakeFifo(entry.string()));
    documents::TRegistrationReport report;
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(entry.string(), [&] {
        report = documents::gRegisterPerUserFileTypes(*mpApp);
    }));
    // The FIFO has been replaced by a regular file holding a desktop entry, and the report names
    // that path as written.
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_NE(Read(entry).find("[Desktop Entry]"), std::string::npos);
    EXPECT_TRUE(Has(report.written, entry.string()));
}

TEST_F(FileTypeRegistrationTest, MovedProgramRewritesIconsAndPathsOnce) {
    documents::gRegisterPerUserFileTypes(*mpApp);
    // The machine's key holds the new path in other letter case: not written for the user.
    MoveProgramTo("elsewhere");
    const documents::TRegistrationReport moved = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_TRUE(moved.iconsChanged);
    EXPECT_TRUE(moved.noticeSent);
    EXPECT_TRUE(Has(Classes(), "Software\\Classes\\Verilog.Document\\DefaultIcon|=" + msModule + ",8"));
    CString path;
    ASSERT_TRUE(gRegGetString(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\varkon64\\", "Path", &path));
    EXPECT_EQ(std::string(path), msModule);
    // A third call with nothing changed sends no notice, which is the "once" in the name.
    EXPECT_FALSE(documents::gRegisterPerUserFileTypes(*mpApp).noticeSent);
}

TEST_F(FileTypeRegistrationTest, PathTheMachineHoldsInOtherCaseIsNotWrittenForTheUser) {
    const char* key = "Software\\Quorin EDA\\Plexar\\2019.02\\varkon64\\";
    // The machine hive is writable only around this one write, and is set back before registration
    // runs.
    win::gSetMachineRegistryWritable(true);
    std::string upper = msModule;
    // Letter case is all that differs between the machine's Path and the module path, yet no user
    // Path is written: the comparison ignores case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    ASSERT_TRUE(gRegSetString(HKEY_LOCAL_MACHINE, key, "Path", upper.c_str()));
    win::gSetMachineRegistryWritable(false);
    documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, key, "Path"));
    // The viewer's path, which the machine does not hold, is written.
    EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\ondrel64\\", "Path"));
}

TEST_F(FileTypeRegistrationTest, WithoutTheUsersClassesTheLaterStepsStillRun) {
    // Without the classes key the icons step reports no change. The keys below are still written,
    // recreating Software\Classes.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes"), ERROR_SUCCESS);
    const documents::TRegistrationReport report = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_FALSE(report.classesOpened);
    EXPECT_FALSE(report.iconsChanged);
    const std::string c = "Software\\Classes\\";
    // Each key shows as "key|" and each of its values as a further line. Only the netlist document
    // type and the CLSID server come back, with no DefaultIcon and no extension keys.
    EXPECT_EQ(Classes(), Sorted({
                             "Software\\Classes|",
                             c + "CLSID|",
                             c + "CLSID\\{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}|",
                             c + "CLSID\\{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}\\LocalServer32|",
                             c + "CLSID\\{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}\\LocalServer32|=\"" + msModule + "\"",
                             c + "Varkon.Document|",
                             c + "Varkon.Document\\shell|",
                             c + "Varkon.Document\\shell\\open|",
                             c + "Varkon.Document\\shell\\open\\DropTarget|",
                             c + "Varkon.Document\\shell\\open\\DropTarget|CLSID={F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}",
                             c + "Varkon.Document\\shell\\open\\command|",
                             c + "Varkon.Document\\shell\\open\\command|=" + Command(),
                         }));
    EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Plexar\\2019.02\\ondrel64\\", "Path"));
}

TEST_F(FileTypeRegistrationTest, ProgramThatCannotBeFoundIsNotNamed) {
    // An empty module path: only the bare classes key remains, and no applications folder is
    // created under the data home.
    documents::gSetModulePathForTesting("");
    const documents::TRegistrationReport report = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_FALSE(report.noticeSent);
    EXPECT_EQ(Classes(), std::vector<std::string>{"Software\\Classes|"});
    EXPECT_FALSE(fs::exists(mRoot / "data" / "applications"));
}

TEST_F(FileTypeRegistrationTest, DesktopFilesPassTheDesktopsOwnTools) {
    if (QStandardPaths::findExecutable("update-mime-database").isEmpty() ||
        QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "the desktop's tools are not installed (scripts/setup installs them)";
    // The folder name holds a space, %, $, a backtick and a backslash, so every escape of the Exec
    // line is exercised in a real file.
    MoveProgramTo("odd folder 50% $PATH `x` back\\slash");
    const documents::TRegistrationReport report = documents::gRegisterPerUserFileTypes(*mpApp);
    EXPECT_TRUE(report.noticeSent);
    const fs::path data = mRoot / "data";
    const fs::path desktop = data / "applications" / "varkon.desktop";
    QProcess validate;
    validate.start("desktop-file-validate", {QString::fromStdString(desktop.string())});
    ASSERT_TRUE(validate.waitForFinished(60000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_EQ(validate.readAllStandardOutput().toStdString(), "");
    const std::string entry = Read(desktop);
    // In the file % is doubled, while $ and ` take two backslashes and a backslash takes four. %F
    // then passes the files.
    EXPECT_NE(entry.find("Exec=\"" + std::string(mRoot.string()) +
                         "/odd folder 50%% \\\\$PATH \\\\`x\\\\` back\\\\\\\\slash/bin/varkon.exe\" %F\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=text/x-varkon-netlist;text/x-varkon-model;text/x-varkon-verilog;text/x-verilog;"),
              std::string::npos);
    // The MIME cache built by the real tool names our globs, not those another type owns.
    const std::string globs = Read(data / "mime" / "globs2");
    for (const char* glob : {"text/x-varkon-netlist:*.sp", "text/x-varkon-netlist:*.cir", "text/x-varkon-verilog:*.va",
                             "text/x-varkon-verilog:*.vams", "text/x-varkon-model:*.lib"})
        EXPECT_NE(globs.find(glob), std::string::npos) << glob;
    // "*.v\n" includes the line end so that the wanted "*.vams" entry cannot match it as a prefix.
    for (const char* glob : {"text/x-varkon-model:*.md", "text/x-varkon-verilog:*.v\n", "text/x-varkon-model:*.mod",
                             "text/x-varkon-netlist:*.spc"})
        EXPECT_EQ(globs.find(glob), std::string::npos) << glob;
    for (const char* icon : {"apps/varkon.png", "mimetypes/text-x-varkon-netlist.png",
                             "mimetypes/text-x-varkon-model.png", "mimetypes/text-x-varkon-verilog.png"})
        EXPECT_TRUE(fs::is_regular_file(data / "icons" / "hicolor" / "48x48" / icon)) << icon;
    // The Verilog MIME icon must be the bytes of icon 11, and its hue makes it distinguishable
    // from the others.
    EXPECT_EQ(Read(data / "icons/hicolor/48x48/mimetypes/text-x-varkon-verilog.png"),
              Read(fs::path(msModule).parent_path() / "icons" / "11.png"));

    // A second start changes no file.
    const auto time = fs::last_write_time(desktop);
    EXPECT_TRUE(documents::gRegisterPerUserFileTypes(*mpApp).written.empty());
    EXPECT_EQ(fs::last_write_time(desktop), time);

    // Unregistering takes our types out of the user's MIME cache.
    documents::gUnregisterDesktopFiles();
    // Unregistering removes the entry and rebuilds globs2 with no varkon types in it.
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_EQ(Read(data / "mime" / "globs2").find("text/x-varkon-"), std::string::npos);
}

TEST(DesktopTextTest, ExecPathAndXmlEscapes) {
    struct TCase {
        const char* path;
        const char* exec;
    };
    // Expected values are C++ literals. "\"/a\\\\$b\"" is the text "/a\\$b" in quotes, and a tab
    // comes out as the two characters \t.
    const TCase cases[] = {
        {"/opt/varkon/bin/varkon.exe", "\"/opt/varkon/bin/varkon.exe\""},
        {"/a b/v", "\"/a b/v\""},
        {"/a%b", "\"/a%%b\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""}, // one backslash is four in the file
        {"/a\tb", "\"/a\\tb\""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(documents::gDesktopExecQuoted(c.path), c.exec) << c.path;
    // All five XML special characters are replaced, the apostrophe included.
    EXPECT_EQ(documents::gXmlEscaped("A&B <c> \"d\" 'e'"), "A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos;");
}

} // namespace
