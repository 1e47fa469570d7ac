// Folders of the user's own where others can reach the parent: the temporary folder's, the
// instance lock's and the crash records' fallback. One check serves them all.
#include "FrameworkTestSupport.h"

#include "platform/qapp/App.h"
#include "platform/qctrl/CrashReport.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The variables a test changes, put back as they were.
class TEnvironment {
public:
    ~TEnvironment() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mTemp.Path().empty());
        mTmp = mTemp / "tmp";
        ASSERT_EQ(mkdir(mTmp.c_str(), 0777), 0);
        mOwn = mTmp + "/varkon-" + std::to_string(getuid());
        mElsewhere = mTemp / "elsewhere";
        ASSERT_EQ(mkdir(mElsewhere.c_str(), 0777), 0);
        mEnvironment.Set("TMPDIR", mTmp.c_str());
    }
    void TearDown() override { qctrl::gSetCrashReportFolder(""); }

    // What another user could have left at the place of our folder.
    void PlantLink() const { ASSERT_EQ(symlink(mElsewhere.c_str(), mOwn.c_str()), 0); }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }
    bool ElsewhereIsEmpty() const { return fs::is_empty(mElsewhere); }

    testsupport::TTempFolder mTemp; // made before TMPDIR changes
    TEnvironment mEnvironment;
    std::string mTmp, mOwn, mElsewhere;
};

TEST_F(PrivateFolder, IsMadeNarrowedOrRefused) {
    // Made when missing.
    ASSERT_EQ(win::gPrivateTempFolder(), std::optional<std::string>(mOwn));
    EXPECT_EQ(Mode(mOwn), 0700u);
    // Others' rights are taken away.
    ASSERT_EQ(chmod(mOwn.c_str(), 0777), 0);
    EXPECT_EQ(win::gPrivateTempFolder(), std::optional<std::string>(mOwn));
    EXPECT_EQ(Mode(mOwn), 0700u);
    // A link or a file is refused.
    ASSERT_EQ(rmdir(mOwn.c_str()), 0);
    PlantLink();
    errno = 0;
    EXPECT_EQ(win::gPrivateTempFolder(), std::nullopt);
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(unlink(mOwn.c_str()), 0);
    ASSERT_EQ(close(open(mOwn.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
    EXPECT_EQ(win::gPrivateTempFolder(), std::nullopt);
    EXPECT_FALSE(win::gEnsurePrivateFolder(mOwn));
}

class TSingleApp : public TApp {
public:
    TSingleApp() : TApp("PrivateFolderTest") {}
    const char* GetInstanceMutexName() override { return "VarkonPrivateFolderTest"; }
    BOOL IsSingleInstance() override { return TRUE; }
};

TEST_F(PrivateFolder, TheInstanceLockOutsideTheRuntimeFolderIsCheckedToo) {
    mEnvironment.Set("XDG_RUNTIME_DIR", nullptr);
    ASSERT_EQ(mkdir(mOwn.c_str(), 0777), 0);
    ASSERT_EQ(chmod(mOwn.c_str(), 0777), 0); // whatever the umask let through
    EXPECT_EQ(std::string(TApp::LockPath("Name/with\\slashes")), mOwn + "/Name_with_slashes.lock");
    EXPECT_EQ(Mode(mOwn), 0700u);

    ASSERT_EQ(rmdir(mOwn.c_str()), 0);
    PlantLink();
    EXPECT_EQ(std::string(TApp::LockPath("Name")), "");
    test::gEnsureQtApplication();
    TSingleApp app;
    EXPECT_TRUE(app.InitInstance()); // it starts, without a lock
    EXPECT_FALSE(app.IsAnotherInstanceRunning());
    app.ExitInstance();
    EXPECT_TRUE(ElsewhereIsEmpty());
}

TEST_F(PrivateFolder, CrashRecordsWithoutAHomeGoToTheUsersOwnFolder) {
    mEnvironment.Set("HOME", nullptr);
    mEnvironment.Set("XDG_DATA_HOME", nullptr);
    qctrl::gSetCrashReportFolder("");
    const std::string folder = mOwn + "/Quorin_EDA";
    // Checked first, so that a wrong folder is never written to.
    ASSERT_EQ(std::string(qctrl::gGetCrashReportFolder()), folder);
    EXPECT_EQ(Mode(mOwn), 0700u);
    EXCEPTION_POINTERS pointers;
    pointers.exception = std::make_exception_ptr(std::runtime_error("no home"));
    static std::string reported;
    auto report = [](const char* path) { reported = path; };
    gRecordExceptionInfo(&pointers, "Varkon", nullptr, nullptr, report);
    EXPECT_EQ(reported.rfind(folder + "/Varkon_", 0), 0u) << reported;
    EXPECT_TRUE(fs::is_regular_file(reported));

    // A link in place of the user's folder: no folder, and no record anywhere.
    fs::remove_all(mOwn);
    PlantLink();
    qctrl::gSetCrashReportFolder("");
    EXPECT_EQ(std::string(qctrl::gGetCrashReportFolder()), "");
    gRecordExceptionInfo(&pointers, "Varkon", nullptr, nullptr, report);
    EXPECT_EQ(reported, "");
    EXPECT_TRUE(ElsewhereIsEmpty());
}

} // namespace
