// The stand-in simulator's parameter mode as the browsers depend on it: the params file beside
// the output log describes each subcircuit definition's models and devices, models from included
// files, continuation lines and "name = value" with blanks, devices linked to the model they
// name (a subcircuit's own first, else the top level's), and the bias point as state values. A
// params file that cannot be written fails the run.
#include "tests/support/TempFolder.h"

#include "params/ParamsFile.h"
#include "params/ReadCircuitParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The stand-in's exit code; -1 when it could not be started or did not exit.
int RunSimulator(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(VARKON_BIN_DIR) + "/vkncmd64.exe");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

double Number(const TParamValueMap& values, const char* name) {
    const auto it = values.find(CStringU(name));
    if (it == values.end() || it->second.which() != 2) {
        ADD_FAILURE() << "no number " << name;
        return 0;
    }
    return boost::get<double>(it->second);
}

class ParamModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        std::ofstream(mFolder / "models.lib") << "* shared models\n"
                                                 ".model qfast NPN(BF=150 VAF=80)\n"
                                                 ".model nch NMOS(LEVEL=1 VTO=0.7 KP=1e-4)\n";
        std::ofstream(mFolder / "rich.sp") << "Parameter mode sample\n"
                                               ".include \"models.lib\"\n"
                                               "Vcc vcc 0 DC 5\n"
                                               "Vin in 0 dc 0.7 ac 1\n"
                                               "R1 vcc c 1k ; the load\n"
                                               "Q1 c in 0 0 qfast 2\n"
                                               "X1 c out buf\n"
                                               ".subckt buf a y\n"
                                               ".model dloc D(IS=2e-15)\n"
                                               "R1 a y\n"
                                               "+ 2k\n"
                                               "D1 y 0 dloc\n"
                                               "M1 y a 0 0 nch L=1u W = 2u\n"
                                               ".ends\n"
                                               ".op\n"
                                               ".end\n";
    }
    testsupport::TTempFolder mFolder;
};

TEST_F(ParamModeTest, TheParamsFileDescribesEachSubcircuitsModelsAndDevices) {
    const std::string database = mFolder / "db";
    ASSERT_EQ(RunSimulator({"-param_mode", "-database", database, mFolder / "rich.sp"}), 0);
    const vknwiz::TModelReadResult read = vknwiz::gReadCircuitParameters(CStringU((database + "/rich.qparams").c_str()));
    ASSERT_EQ(std::string(read.msError.GetString()), "");
    const TCircuitParams& p = *read.mpModel;

    EXPECT_EQ(p.GetSubcktIndex(""), 0);
    EXPECT_EQ(p.GetSubcktIndex("buf"), 1);
    const auto& top = p.mCircuitModelDatasets.at(0);
    const auto& buf = p.mCircuitModelDatasets.at(1);
    ASSERT_EQ(top.size(), 2u); // from the included file
    ASSERT_EQ(buf.size(), 1u);
    const TModelData& qfast = top.at("qfast");
    EXPECT_EQ(std::string(qfast.mModelHeader.msClass.GetString()), "bjt");
    EXPECT_EQ(std::string(qfast.mModelHeader.msType.GetString()), "npn");
    EXPECT_EQ(Number(qfast.mModelParamValues, "bf"), 150);
    EXPECT_EQ(Number(qfast.mModelParamValues, "vaf"), 80);
    ASSERT_NE(qfast.mpModelClassDef, nullptr);
    EXPECT_EQ(qfast.mpModelClassDef, &p.mModelClasses.at("bjt"));
    EXPECT_EQ(std::string(top.at("nch").mModelHeader.msClass.GetString()), "mos1");
    EXPECT_DOUBLE_EQ(Number(top.at("nch").mModelParamValues, "kp"), 1e-4);
    EXPECT_DOUBLE_EQ(Number(buf.at("dloc").mModelParamValues, "is"), 2e-15);

    const auto& devices = p.mCircuitDeviceDatasets.at(0);
    EXPECT_EQ(devices.count("x1"), 0u); // a subcircuit instance is no device
    EXPECT_EQ(Number(devices.at("vcc").mDeviceParamValues, "dc"), 5);
    EXPECT_DOUBLE_EQ(Number(devices.at("vin").mDeviceParamValues, "dc"), 0.7);
    EXPECT_EQ(Number(devices.at("vin").mDeviceParamValues, "acmag"), 1);
    const TDeviceData& q1 = devices.at("q1");
    EXPECT_EQ(q1.mpModelData, &qfast);
    EXPECT_EQ(Number(q1.mDeviceParamValues, "area"), 2);
    // The bias point: the base is held at 0.7 V; the load's drop and current agree.
    EXPECT_NEAR(Number(q1.mStateParamValues, "vbe"), 0.7, 1e-9);
    const TDeviceData& r1 = devices.at("r1");
    EXPECT_EQ(Number(r1.mDeviceParamValues, "r"), 1000);
    const double drop = Number(r1.mStateParamValues, "v");
    EXPECT_GT(drop, 0.1);
    EXPECT_NEAR(Number(r1.mStateParamValues, "i"), drop / 1000, 1e-12);

    const auto& inside = p.mCircuitDeviceDatasets.at(1);
    EXPECT_EQ(Number(inside.at("r1").mDeviceParamValues, "r"), 2000); // on a continuation line
    EXPECT_TRUE(inside.at("r1").mStateParamValues.empty());
    EXPECT_EQ(inside.at("d1").mpModelData, &buf.at("dloc"));
    const TDeviceData& m1 = inside.at("m1"); // its model lives at the top level
    EXPECT_EQ(m1.mpModelData, &top.at("nch"));
    EXPECT_DOUBLE_EQ(Number(m1.mDeviceParamValues, "l"), 1e-6);
    EXPECT_DOUBLE_EQ(Number(m1.mDeviceParamValues, "w"), 2e-6);
}

TEST_F(ParamModeTest, WithoutTheOptionNoParamsFileAndAnUnwritableOneFailsTheRun) {
    const std::string database = mFolder / "db";
    ASSERT_EQ(RunSimulator({"-database", database, mFolder / "rich.sp"}), 0);
    EXPECT_FALSE(fs::exists(database + "/rich.qparams"));

    // A folder in the way: the run fails and leaves no partial file behind.
    fs::create_directories(database + "/rich.qparams");
    EXPECT_EQ(RunSimulator({"-param_mode", "-database", database, mFolder / "rich.sp"}), 1);
    EXPECT_TRUE(fs::is_directory(database + "/rich.qparams"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(database))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rich.log", "rich.op", "rich.qparams"}));
}

} // namespace
