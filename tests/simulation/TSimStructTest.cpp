/*
 * Tests for the job record: its defaults and state predicates, state names, an assignment that
 * keeps the target's run, elapsed and stamp texts, and the byte layout Serialize writes to and
 * reads from an MFC archive. Strings in the archive use the CString length prefix. That is one
 * byte below 255, then FF followed by a 16-bit length. The layout test writes a record with a
 * status page and checks every byte, then reads the record back into a fresh job.
 */
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using testsupport::Hex;
using testsupport::TTempFolder;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes so that no newline translation changes the count.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SimStruct, DefaultsAndPredicates) {
    // After reset and one advance the counter holds 1, which the new job takes without advancing
    // it again.
    gResetSimulationIdCounterForTesting();
    gAdvanceSimulationIdCounter();
    const TSimStruct job;
    EXPECT_EQ(job.meState, SimStateNone);
    EXPECT_EQ(job.mnWaveformOption, 2u);
    EXPECT_EQ(job.mnExitCode, 0x80000001u);
    EXPECT_EQ(job.mnSimulationId, 1u); // the counter's current value, not advanced
    EXPECT_EQ(gGetSimulationIdCounter(), 1u);
    EXPECT_EQ(job.msCreatedTimeText, "...");
    EXPECT_EQ(job.msStartTimeText, "...");
    EXPECT_EQ(job.msElapsedTimeText, "...");

    struct TCase {
        TeSimState state;
        std::uint32_t exitCode;
        bool active, queued, unfinished;
    } cases[] = {
        {SimStateQueued, kNoExitCode, false, true, true},   {SimStateFailed, kNoExitCode, true, false, false},
        {SimStateRunning, kNoExitCode, true, false, true},  {SimStateFinished, 0, false, false, false},
        {SimStateStopped, 0xFFFFFFFF, false, false, false}, {SimStateRemoving, kNoExitCode, true, false, true},
    };
    for (const TCase& c : cases) {
        TSimStruct j;
        j.meState = c.state;
        j.mnExitCode = c.exitCode;
        EXPECT_EQ(j.IsActive(), c.active) << c.state;
        EXPECT_EQ(j.IsQueued(), c.queued) << c.state;
        EXPECT_EQ(j.IsUnfinished(), c.unfinished) << c.state;
    }
    TSimStruct waves;
    waves.mnWaveformOption = 0;
    // Waveform option 0 shows waveforms during a local run. A remote engine moves the showing to
    // the end of the run.
    EXPECT_TRUE(waves.ShowsWaveformsDuringRun());
    EXPECT_FALSE(waves.ShowsWaveformsAtEnd());
    waves.meEngineType = EngineTypeRemote;
    EXPECT_FALSE(waves.ShowsWaveformsDuringRun());
    EXPECT_TRUE(waves.ShowsWaveformsAtEnd());
    waves.mnWaveformOption = 3;
    EXPECT_TRUE(waves.IsDesignFlowSimulation());
    waves.mnWaveformOption = 1;
    EXPECT_FALSE(waves.IsDesignFlowSimulation());
}

TEST(SimStruct, StateNames) {
    // Indices 0 and 10 are out of range and give an empty name.
    EXPECT_EQ(GetSimStateName(0), "");
    EXPECT_EQ(GetSimStateName(10), "");
    EXPECT_EQ(GetSimStateName(1), "queued");
    EXPECT_EQ(GetSimStateName(9), "removing");
}

TEST(SimStruct, AssignmentKeepsTheRunOfTheTarget) {
    TSimStruct source;
    source.msNetlist = "a.sp";
    source.meEngineType = EngineTypeRemote;
    source.msRemoteComputer = "far";
    source.mnEngineJobId = 77;
    TSimStruct target;
    target.meEngineType = EngineTypeLocalProcess;
    target.msRemoteComputer = "near";
    target.mProcessInfo.dwProcessId = 42;
    // Assignment copies the job's own fields, such as the netlist. It keeps the target's engine
    // type, remote computer and process info, and leaves the engine job id as it was, not 77.
    target = source;
    EXPECT_EQ(target.msNetlist, "a.sp");
    EXPECT_EQ(target.meEngineType, EngineTypeLocalProcess);
    EXPECT_EQ(target.msRemoteComputer, "near");
    EXPECT_EQ(target.mProcessInfo.dwProcessId, 42u);
    EXPECT_EQ(target.mnEngineJobId, 0u);
}

TEST(SimStruct, TimeTexts) {
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds. Whole days are written ahead of the clock.
    EXPECT_EQ(gFormatElapsedTime(3723), "01:02:03");
    EXPECT_EQ(gFormatElapsedTime(2 * 86400 + 5), "2 Days, 00:00:05");
    const CString stamp = gFormatJobTime(0);
    // Only ", 19" is checked. Time 0 gives that whether the local date comes out as 1969 or 1970.
    EXPECT_NE(CStringU().FromAnsi(stamp).ToStdWString().find(u", 19"), std::u16string::npos) << stamp.GetString();
}

// The stored job list's record: a job and its status record, field by field.
TEST(SimStruct, ArchiveRecordBytes) {
    TTempFolder folder;
    TOutputPage page;
    page.msStage = "S";
    page.mnNodeCount = 5;
    TSimStruct job(&page);
    job.msDatabase = "db";
    job.msOutputFile = "o";
    job.meState = SimStateFinished;
    // Eight distinct bytes, so the little-endian order shows in the output: 08 first, 01 last.
    job.mnSimulationId = 0x0102030405060708ull;
    job.msNetlist = "n";
    job.mnKind = 1;
    job.mnWaveformOption = 2;
    job.mbKeepAllResults = true;
    job.mbParameterMode = false;
    job.mnExitCode = 0;
    // Fixed times and texts make the expected bytes the same on every run.
    job.mnCreatedTime = job.mnStartTime = job.mnEndTime = 0;
    job.mnPercent = 100;
    job.msCreatedTimeText = "c";
    job.msElapsedTimeText = "e";
    job.mnOrigin = 2;
    const std::string path = folder / "job.dat";
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        job.Serialize(ar);
        ar.Close();
    }
    const std::string zeros8 = "00 00 00 00 00 00 00 00 ";
    // Each string is a length byte then its bytes, so "db" is 02 64 62. Numbers are little-endian,
    // so percent 100 is 64 followed by seven zeros.
    const std::string expected = "02 64 62 01 6F "                 // database, output file
                                 "07 00 00 00 "                    // state
                                 "08 07 06 05 04 03 02 01 "        // simulation id
                                 "01 6E "                          // netlist
                                 "01 00 00 00 02 00 00 00 "        // kind, waveform option
                                 "01 00 "                          // keep-all-results, parameter mode
                                 "00 00 00 00 00 00 00 00 00 00 00 00 " // viewer requested, posted, exit code
                                 "00 00 " +                        // user arguments, header file
                                 zeros8 + zeros8 + zeros8 +        // created, start, end time
                                 "64 00 00 00 00 00 00 00 "        // percent
                                 "00 01 63 01 65 "                 // status, created-time, elapsed-time texts
                                 "00 02 00 00 00 "                 // started flag, origin
                                 "01 53 00 00 "                    // stage, progress text, output log
                                 "05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // counts
                                 "00";                             // temperature
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(Hex(bytes.data(), bytes.size()), expected);

    TOutputPage loadedPage;
    TSimStruct loaded(&loadedPage);
    job.mbStarted = false;
    CFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&in, CArchive::load);
    loaded.Serialize(ar);
    EXPECT_EQ(loaded.msDatabase, "db");
    EXPECT_EQ(loaded.mnSimulationId, job.mnSimulationId);
    EXPECT_EQ(loaded.meState, SimStateFinished);
    EXPECT_TRUE(loaded.mbKeepAllResults);
    EXPECT_EQ(loaded.mnPercent, 100u);
    EXPECT_EQ(loaded.mnOrigin, 2u);
    // The started flag is 0, so no start-time text was written, and the loaded job keeps its
    // default.
    EXPECT_EQ(loaded.msStartTimeText, "..."); // not started: the text is not stored
    EXPECT_EQ(loadedPage.msStage, "S");
    EXPECT_EQ(loadedPage.mnNodeCount, 5u);
}

TEST(SimStruct, LongStringsUseTheEscalatedLength) {
    TTempFolder folder;
    for (int length : {254, 255, 300}) {
        TSimStruct job;
        job.msDatabase = CString('x', length);
        const std::string path = folder / ("len" + std::to_string(length));
        {
            CFile file;
            ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
            CArchive ar(&file, CArchive::store);
            job.Serialize(ar);
            ar.Close();
        }
        const std::string bytes = ReadBytes(path);
        if (length < 255) {
            EXPECT_EQ(static_cast<unsigned char>(bytes[0]), length);
        } else {
            // 255 and 300 need the escape: FF then the length as 16 bits, so 255 is FF 00 and 300
            // (0x12C) is 2C 01.
            EXPECT_EQ(Hex(bytes.data(), 3), length == 255 ? "FF FF 00" : "FF 2C 01");
        }
    }
}

TEST(SimStruct, TruncatedRecordFailsWithTheArchiveException) {
    TTempFolder folder;
    const std::string path = folder / "cut.dat";
    // "db" is complete, but the next string claims one byte and the file ends there.
    std::ofstream(path, std::ios::binary) << std::string("\x02" "db\x01", 4);
    CFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&in, CArchive::load);
    TSimStruct job;
    EXPECT_THROW(job.Serialize(ar), CArchiveException);
}

} // namespace
