// The shell's settings tests: a Qt application, an application object named as the program's
// over a registry of its own in a temporary folder (removed afterwards), and the hooks of the
// message boxes and file dialogs.
#pragma once

#include "tests/platform/FrameworkTestSupport.h"

#include "foundation/RegistryAccess.h"
#include "platform/mfc/WinApp.h"
#include "platform/qcore/Wine.h"
#include "platform/win/Registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace test {

// The profile key of every value: "Software\Quorin EDA\Varkon\<section>".
inline std::string ProfileKey(const char* section) {
    return std::string("Software\\Quorin EDA\\Varkon\\") + section;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class TSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gEnsureQtApplication();
        ASSERT_TRUE(mRegistry.isValid());
        win::gSetRegistryFolder(mRegistry.path().toStdString());
        mpApp = std::make_unique<CWinApp>("Varkon");
        mpApp->SetRegistryKey("Quorin EDA");
    }
    void TearDown() override {
        qcore::gSetWineForTesting(true);
        mpApp.reset();
        win::gSetRegistryFolder("");
    }
    CWinApp& App() { return *mpApp; }

    QTemporaryDir mRegistry;
    std::unique_ptr<CWinApp> mpApp;
};

} // namespace test
