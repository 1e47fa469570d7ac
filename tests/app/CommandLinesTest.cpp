// The two command-line forms: framework flags and files, and the batch options.
#include "app/CommandLines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TArgv {
    explicit TArgv(std::vector<std::string> arguments) : mArguments(std::move(arguments)) {
        for (std::string& a : mArguments) mPointers.push_back(a.data());
        mPointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(mArguments.size()); }
    char** argv() { return mPointers.data(); }

    std::vector<std::string> mArguments;
    std::vector<char*> mPointers;
};

TEST(FrameworkCommandLine, FlagsSetRunModeRegistrationAndSplash) {
    struct TCase {
        std::vector<std::string> args;
        UINT runMode;
        BOOL registration;
        BOOL splash;
        int shellCommand;
        const char* file;
    };
    const TCase cases[] = {
        {{"varkon"}, 0, FALSE, TRUE, CCommandLineInfo::FileNew, ""},
        {{"varkon", "/S", "a.sp"}, 1, FALSE, TRUE, CCommandLineInfo::FileOpen, "a.sp"},
        {{"varkon", "-w", "a.sp"}, 2, FALSE, TRUE, CCommandLineInfo::FileOpen, "a.sp"},
        {{"varkon", "/N", "a.sp"}, 0, FALSE, FALSE, CCommandLineInfo::FileOpen, "a.sp"},
        // Any flag word beginning with N is the no-splash flag.
        {{"varkon", "-nosplash", "a.sp"}, 0, FALSE, FALSE, CCommandLineInfo::FileOpen, "a.sp"},
        // The framework never sees the registration flag, so its splash field stays as it was;
        // the process-wide switch is off all the same.
        {{"varkon", "/Register"}, 0, TRUE, TRUE, CCommandLineInfo::FileNew, ""},
        {{"varkon", "-r", "a.sp"}, 0, TRUE, FALSE, CCommandLineInfo::FileOpen, "a.sp"},
        // An absolute path is a file, not a flag.
        {{"varkon", "/home/u/a.sp"}, 0, FALSE, TRUE, CCommandLineInfo::FileOpen, "/home/u/a.sp"},
        {{"varkon", "/S", "/home/u/a.sp"}, 1, FALSE, TRUE, CCommandLineInfo::FileOpen, "/home/u/a.sp"},
    };
    for (const TCase& c : cases) {
        gbSplashAllowed = true;
        TArgv argv(c.args);
        TVarkonCommandInfo info;
        mfc::gParseCommandLine(info, argv.argc(), argv.argv());
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(info.mnRunMode, c.runMode) << line;
        EXPECT_EQ(info.mbRegister, c.registration) << line;
        EXPECT_EQ(info.m_bShowSplash, c.splash) << line;
        EXPECT_EQ(info.m_nShellCommand, c.shellCommand) << line;
        EXPECT_STREQ(info.m_strFileName.GetString(), c.file) << line;
        EXPECT_EQ(gbSplashAllowed, c.splash && !c.registration) << line;
    }
    gbSplashAllowed = true;
}

TEST(FrameworkCommandLine, SlashIsAFlagOnlyWhenItNamesNoPath) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(mfc::gIsCommandLineFlag("/S"));
    EXPECT_TRUE(mfc::gIsCommandLineFlag("/pt"));
    EXPECT_TRUE(mfc::gIsCommandLineFlag("-x"));
    EXPECT_FALSE(mfc::gIsCommandLineFlag("a.sp"));
    EXPECT_FALSE(mfc::gIsCommandLineFlag("/home/u/a.sp"));
    EXPECT_FALSE(mfc::gIsCommandLineFlag(folder.path().toUtf8().constData()));
    // A path at the root with no second "/" that exists.
    EXPECT_FALSE(mfc::gIsCommandLineFlag("/tmp"));
}

class BatchCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.isValid());
        msInput = File("in.sp");
        std::ofstream(msInput) << "* netlist\n";
    }
    std::string File(const char* name) const { return mFolder.path().toStdString() + "/" + name; }

    TBatchCommandLine Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "varkon");
        TArgv argv(std::move(args));
        return gParseBatchCommandLine(argv.argc(), argv.argv());
    }

    QTemporaryDir mFolder;
    std::string msInput;
};

TEST_F(BatchCommandLine, OptionsInAnyOrderGiveTheSameJob) {
    const std::string out = File("out.log");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-S", msInput, "-W", "-O", out, "-P", "a", "-P", "b"},
             {"-P", "a", "-O", out, "-w", "-P", "b", "-s", msInput},
             {"-S" + msInput, "-O" + out, "-Pa", "-W", "-Pb"},
         }) {
        const TBatchCommandLine line = Parse(args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_TRUE(line.IsHandled()) << shown;
        EXPECT_EQ(std::string(line.msInput), msInput) << shown;
        EXPECT_EQ(std::string(line.msOutput), out) << shown;
        EXPECT_EQ(std::string(line.msArguments), "a b") << shown;
        EXPECT_EQ(line.mnWaveformOption, 0u) << shown;
    }
}

TEST_F(BatchCommandLine, DefaultsMissingValuesAndUnknownLetters) {
    // No -O, a missing -O value: the input with the extension "log".
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-S", msInput}, {"-S", msInput, "-O"}, {"-x", "-S", msInput}, {"-", "-S", msInput}}) {
        const TBatchCommandLine line = Parse(args);
        EXPECT_TRUE(line.mbHasInput) << ::testing::PrintToString(args);
        EXPECT_EQ(std::string(line.msOutput), File("in.log")) << ::testing::PrintToString(args);
        EXPECT_EQ(line.mnWaveformOption, 2u);
        EXPECT_TRUE(line.msArguments.IsEmpty());
    }
    // A value that begins with "-" ends parsing without that option.
    EXPECT_FALSE(Parse({"-O", "-S", msInput}).IsHandled());
    // Lower-case p names no option.
    EXPECT_TRUE(Parse({"-S", msInput, "-p", "x"}).msArguments.IsEmpty());
    // Parsing ends at the first argument that is no option.
    EXPECT_FALSE(Parse({"file.sp", "-S", msInput}).IsHandled());
}

TEST_F(BatchCommandLine, InputMustOpenAndDocumentsCountAsHandled) {
    EXPECT_FALSE(Parse({"-S", File("missing.sp")}).IsHandled());
    EXPECT_FALSE(Parse({}).IsHandled());
    // A later -S replaces an earlier one.
    EXPECT_FALSE(Parse({"-S", msInput, "-S", File("missing.sp")}).mbHasInput);
    EXPECT_TRUE(Parse({"-S", File("missing.sp"), "-S", msInput}).mbHasInput);

    const TBatchCommandLine documents = Parse({"-F", File("notes.txt"), "-f", File("b.txt")});
    EXPECT_TRUE(documents.IsHandled()); // opened or not
    EXPECT_FALSE(documents.mbHasInput);
    ASSERT_EQ(documents.mDocuments.size(), 2u);
    EXPECT_EQ(std::string(documents.mDocuments[1]), File("b.txt"));
}

// Only a regular file is an input; anything else is treated as a missing file. A FIFO is held
// open for writing here, so that a plain open would return at once and take it.
TEST_F(BatchCommandLine, AnInputThatIsNoRegularFileCountsAsMissing) {
    const std::string fifo = File("pipe.sp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string folder = File("folder.sp");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string& input : {fifo, folder, std::string("/dev/null")}) {
        const TBatchCommandLine line = Parse({"-S", input});
        EXPECT_FALSE(line.mbHasInput) << input;
        EXPECT_FALSE(line.IsHandled()) << input;
    }
    ::close(writer);
}

TEST_F(BatchCommandLine, FlagValuesAndQuotedValuesAcrossArguments) {
    struct TCase {
        std::vector<std::string> args;
        bool keepAll, paramMode;
        const char* arguments;
    };
    const TCase cases[] = {
        {{"-K", "TRUE", "-B", "true"}, true, true, ""},
        {{"-k", "yes", "-b", "1"}, false, false, ""},
        {{"-D", "whatever", "-K", "True"}, true, false, ""},
        {{"-P", "\"-o", "x", "y\""}, false, false, "-o x y"},
        {{"-P\"a b\""}, false, false, "a b"},
        // An unclosed quote takes what there is.
        {{"-P", "\"a", "b"}, false, false, "a b"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{"-S", msInput};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TBatchCommandLine line = Parse(args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_TRUE(line.mbHasInput) << shown;
        EXPECT_EQ(line.mbKeepAll, c.keepAll) << shown;
        EXPECT_EQ(line.mbParamMode, c.paramMode) << shown;
        EXPECT_EQ(std::string(line.msArguments), c.arguments) << shown;
    }
}

TEST_F(BatchCommandLine, QuotedProgramPathIsSkipped) {
    TArgv split({"\"C:\\Program", "Files\\varkon.exe\"", "-S", msInput});
    EXPECT_TRUE(gParseBatchCommandLine(split.argc(), split.argv()).mbHasInput);
    // The closing quote on the last argument, or none at all: nothing to parse.
    TArgv last({"\"C:\\Program", "Files\\varkon.exe\""});
    EXPECT_FALSE(gParseBatchCommandLine(last.argc(), last.argv()).IsHandled());
    TArgv unclosed({"\"C:\\Program", "-S", msInput});
    EXPECT_FALSE(gParseBatchCommandLine(unclosed.argc(), unclosed.argv()).IsHandled());
}

} // namespace
