// The shell's open verb: the three classes (effects, aggregation, interfaces, counts), and the
// hand-over through the bus from varkonopen and from a second start's argument vector.
#include "control/handover/DropTarget.h"
#include "platform/win/Bus.h"
#include "platform/win/Com.h"
#include "platform/win/Messages.h"
#include "platform/win/Registry.h"
#include "tests/platform/PeerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <sys/wait.h>

namespace {

using control::TProcessReference;
using control::TSimpleClassFactory;

// The files of the drops the test callback saw, one entry per drop.
std::vector<std::vector<std::string>> sDrops;
// The callback given to every factory in this file. It records the paths taken from each dropped
// data object as one entry in sDrops, which SetUp clears.
void RecordDrop(IDataObject* pData) {
    sDrops.push_back(control::gDroppedFiles(pData));
}

// Installs a process reference for the test's duration.
class HandOverTest : public ::testing::Test {
protected:
    // SetUp installs the fixture's reference as the global process reference, which targets,
    // LockServer and the bus count on. TearDown clears it so that no later test reaches a member
    // of a destroyed fixture.
    void SetUp() override {
        sDrops.clear();
        control::gpProcessReference = &mReference;
    }
    void TearDown() override { control::gpProcessReference = nullptr; }
    TProcessReference mReference;
};

TEST_F(HandOverTest, TheDropTargetOffersOnlyCopying) {
    struct TCase {
        DWORD offered;
        DWORD effect;
    };
    // Of the offered effects, only copy is kept. Any offer without copy, including none, yields
    // DROPEFFECT_NONE.
    const TCase cases[] = {{DROPEFFECT_COPY, DROPEFFECT_COPY},
                           {DROPEFFECT_MOVE, DROPEFFECT_NONE},
                           {DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_COPY},
                           {DROPEFFECT_LINK, DROPEFFECT_NONE},
                           {DROPEFFECT_NONE, DROPEFFECT_NONE}};
    TSimpleClassFactory factory(RecordDrop);
    IDropTarget* pTarget = nullptr;
    ASSERT_EQ(factory.CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&pTarget)), S_OK);
    IDataObject* pData = win::gCreateFileDataObject({"/d/a.sp"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.offered);
        // The effect is reset to the offer before each of the three calls, because each call
        // writes its answer into the same variable.
        DWORD effect = c.offered;
        EXPECT_EQ(pTarget->DragEnter(pData, 0, POINTL{1, 2}, &effect), S_OK);
        EXPECT_EQ(effect, c.effect);
        effect = c.offered;
        EXPECT_EQ(pTarget->DragOver(0, POINTL{1, 2}, &effect), S_OK);
        EXPECT_EQ(effect, c.effect);
        effect = c.offered;
        EXPECT_EQ(pTarget->Drop(pData, 0, POINTL{1, 2}, &effect), S_OK);
        EXPECT_EQ(effect, c.effect);
    }
    EXPECT_EQ(pTarget->DragLeave(), S_OK);
    // A drop answered with DROPEFFECT_NONE still reaches the callback, so all five drops are
    // recorded.
    EXPECT_EQ(sDrops.size(), std::size(cases)) << "every drop reaches the callback";
    EXPECT_EQ(sDrops.back(), std::vector<std::string>{"/d/a.sp"});
    pData->Release();
    // Release returning 0 shows that the target held only the reference CreateInstance gave it.
    EXPECT_EQ(pTarget->Release(), 0u);
}

TEST_F(HandOverTest, InterfacesAggregationAndCounts) {
    TSimpleClassFactory factory(RecordDrop);
    void* pObject = reinterpret_cast<void*>(1);
    struct TCase {
        const char* what;
        IUnknown* pOuter;
        const IID* iid;
        HRESULT result;
        bool bObject;
    };
    const TCase cases[] = {
        {"drop target", nullptr, &IID_IDropTarget, S_OK, true},
        {"unknown", nullptr, &IID_IUnknown, S_OK, true},
        {"aggregation", &mReference, &IID_IDropTarget, CLASS_E_NOAGGREGATION, false},
        {"another interface", nullptr, &IID_IDataObject, E_NOINTERFACE, false},
        {"the factory's own", nullptr, &IID_IClassFactory, E_NOINTERFACE, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ULONG before = mReference.GetCount();
        // The non-null value set here must be overwritten with null by every failing
        // CreateInstance, which is how bObject is checked.
        pObject = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory.CreateInstance(c.pOuter, *c.iid, &pObject), c.result);
        EXPECT_EQ(pObject != nullptr, c.bObject);
        // A created target adds one reference to the process reference, and releasing the target
        // takes it back. A failed creation leaves the count unchanged.
        EXPECT_EQ(mReference.GetCount(), before + (c.bObject ? 1 : 0)) << "a living target holds the process";
        if (pObject) static_cast<IUnknown*>(pObject)->Release();
        EXPECT_EQ(mReference.GetCount(), before) << "restored";
    }
    // The factory counts nothing.
    EXPECT_EQ(factory.AddRef(), 2u);
    EXPECT_EQ(factory.Release(), 1u);
    // Asking the factory for IClassFactory returns the factory itself. Any other interface gives
    // E_NOINTERFACE and nulls the out pointer.
    EXPECT_EQ(factory.QueryInterface(IID_IClassFactory, &pObject), S_OK);
    EXPECT_EQ(pObject, static_cast<IClassFactory*>(&factory));
    EXPECT_EQ(factory.QueryInterface(IID_IDropTarget, &pObject), E_NOINTERFACE);
    EXPECT_EQ(pObject, nullptr);
    // LockServer takes and gives a reference, and fails without one to take.
    EXPECT_EQ(factory.LockServer(TRUE), S_OK);
    // The count starts at 1, the reference's own, then goes to 2 under the lock and back to 1
    // after the unlock.
    EXPECT_EQ(mReference.GetCount(), 2u);
    EXPECT_EQ(factory.LockServer(FALSE), S_OK);
    EXPECT_EQ(mReference.GetCount(), 1u);
    // With no global reference installed, LockServer(TRUE) fails and the fixture's count stays
    // unchanged.
    control::gpProcessReference = nullptr;
    EXPECT_EQ(factory.LockServer(TRUE), E_FAIL);
    EXPECT_EQ(mReference.GetCount(), 1u);
    // The process reference: only IUnknown; its last release wakes the owner thread.
    EXPECT_EQ(mReference.QueryInterface(IID_IDropTarget, &pObject), E_NOINTERFACE);
    EXPECT_EQ(pObject, nullptr);
    EXPECT_EQ(mReference.QueryInterface(IID_IUnknown, &pObject), S_OK);
    EXPECT_EQ(mReference.GetCount(), 2u);
    MSG msg;
    // Drains this thread's queue first, so the later WM_NULL checks see only what a release posts.
    // An HWND of -1 makes PeekMessage look only at thread messages.
    while (PeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
    }
    // A release that leaves the count at 1 posts nothing, while the release that reaches 0 posts
    // the WM_NULL found after it.
    EXPECT_EQ(mReference.Release(), 1u);
    EXPECT_FALSE(PeekMessage(&msg, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL, PM_REMOVE));
    EXPECT_EQ(mReference.Release(), 0u);
    EXPECT_TRUE(PeekMessage(&msg, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL, PM_REMOVE));
}

TEST_F(HandOverTest, AFailedPostToTheMainWindowGivesTheDataObjectBack) {
    IDataObject* pData = win::gCreateFileDataObject({"/d/a.sp"});
    // With no main window the post fails. The reference taken for the callback is then released,
    // so AddRef afterwards reads 2, this call's reference plus the caller's own.
    control::gHandOverDroppedData(pData); // no main window in this test
    EXPECT_EQ(pData->AddRef(), 2u) << "the callback's reference was released";
    pData->Release();
    EXPECT_EQ(pData->Release(), 0u);
}

// Pumps the thread's queue until the predicate holds.
bool PumpUntil(const std::function<bool()>& predicate) {
    // On every poll, all messages queued for this thread are dispatched, because hand-overs from
    // the bus are delivered through this thread's queue. WaitUntil bounds how long the polling
    // lasts.
    return testsupport::WaitUntil([&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        return predicate();
    });
}

TEST_F(HandOverTest, VarkonopenHandsItsFilesToThePublishedClass) {
    TSimpleClassFactory factory(RecordDrop);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &factory, CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // Giving the bus the process reference lets each client connection hold the process. The count
    // check after the child exits depends on this.
    SHSetInstanceExplorer(&mReference);
    DWORD second = 0;
    // A second registration of the same class fails with E_FAIL while the first is still
    // registered.
    EXPECT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &factory, CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &second),
              E_FAIL)
        << "one living class object per class";

    const std::string tmp = std::getenv("TMPDIR");
    // The child runs in this folder, so its relative "a.sp" resolves to folder + "/a.sp", while
    // "/d/b.sp" stays as given.
    const std::string folder = tmp + "/open";
    std::filesystem::create_directory(folder);
    std::vector<std::string> argv{"varkonopen", "a.sp", "/d/b.sp"};
    pid_t pid = 0;
    {
        // The program's full path replaces argv[0], the remaining arguments follow, and the list
        // ends with the null pointer that posix_spawn requires.
        std::vector<char*> args;
        const std::string program = std::string(VARKON_BIN_DIR) + "/varkonopen";
        args.push_back(const_cast<char*>(program.c_str()));
        for (std::size_t i = 1; i < argv.size(); ++i)
            args.push_back(argv[i].data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    int status = -1;
    // Polls with WNOHANG while pumping, because the child's hand-over is only delivered while this
    // thread dispatches messages. Waiting without pumping could leave both sides waiting on each
    // other.
    ASSERT_TRUE(PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(sDrops.size(), 1u) << "one drop of both files";
    EXPECT_EQ(sDrops[0], (std::vector<std::string>{folder + "/a.sp", "/d/b.sp"}));
    // The bus let its client's reference go.
    EXPECT_TRUE(PumpUntil([&] { return mReference.GetCount() == 1; }));

    // A second start's argument vector on the same connection kind.
    std::vector<std::string> handled;
    // The handler's return value, 7, comes back as gHandOver's result. This shows the second start
    // receives the running instance's answer.
    win::gSetCommandLineHandler([&](const std::vector<std::string>& arguments) {
        handled = arguments;
        return 7;
    });
    // gHandOver blocks until it is answered, and the answer needs this thread to pump, so it runs
    // on another thread while PumpUntil dispatches here.
    auto answer = std::async(std::launch::async, [] {
        return win::gHandOver(win::gClassEndpointPath(control::kDropTargetClassId), win::kBusKindCommandLine,
                              {"varkon", "-run", "/d/a.sp"}, 30000);
    });
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 7);
    EXPECT_EQ(handled, (std::vector<std::string>{"varkon", "-run", "/d/a.sp"}));
    win::gSetCommandLineHandler(nullptr);

    // Too many entries never leave the client.
    EXPECT_EQ(win::gHandOver(win::gClassEndpointPath(control::kDropTargetClassId), win::kBusKindOpenFiles,
                             std::vector<std::string>(1001, "/x"), 1000),
              -1);
    // Clearing the instance reference and revoking the class are the exit's steps. A second revoke
    // reports CO_E_OBJNOTREG, and the endpoint's path is then empty or no longer on disk.
    SHSetInstanceExplorer(nullptr);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_TRUE(win::gClassEndpointPath(control::kDropTargetClassId).empty() ||
                !std::filesystem::exists(win::gClassEndpointPath(control::kDropTargetClassId)));
}

// What the class endpoint refuses closes the connection and reaches nobody.
TEST_F(HandOverTest, MalformedHandOversAreDropped) {
    TSimpleClassFactory factory(RecordDrop);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &factory, CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    const std::string endpoint = win::gClassEndpointPath(control::kDropTargetClassId);
    // Builds a raw record: a header holding the magic, the kind and the payload size, copied as
    // bytes, followed by the payload itself.
    auto packet = [](std::uint32_t kind, const std::string& payload) {
        win::TBusRecordHeader header{win::kBusMagic, kind, 0, static_cast<std::uint32_t>(payload.size()), 0, 0, 0};
        return std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
    };
    std::string many;
    // 1,001 names, each terminated by NUL; the test's client refuses a list of the same size with
    // -1.
    for (int i = 0; i < 1001; ++i)
        many += std::string("/x") + '\0';
    struct TCase {
        const char* what;
        std::string packet;
    };
    // The cases are too many names, an empty list, a last name with no NUL, a message-kind record
    // sent to this endpoint, and four bytes, which are fewer than a header.
    const TCase cases[] = {
        {"1,001 files", packet(win::kBusKindOpenFiles, many)},
        {"no files", packet(win::kBusKindOpenFiles, "")},
        {"an unterminated name", packet(win::kBusKindOpenFiles, "/a.sp")},
        {"a message record", packet(win::kBusKindMessage, std::string("/a.sp") + '\0')},
        {"short", std::string("VKB1")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a fresh connection, because every refusal closes the one it came on.
        const int fd = win::gBusConnect(endpoint, false);
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a write to an already closed peer into an error instead of a SIGPIPE
        // that would end the test process.
        send(fd, c.packet.data(), c.packet.size(), MSG_NOSIGNAL);
        char byte;
        // The 30-second receive limit makes a server that neither answers nor closes fail recv
        // with -1 instead of hanging. A result of 0 means an orderly close with no bytes sent.
        timeval limit{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed without an answer";
        close(fd);
    }
    // A good one afterwards still arrives.
    auto answer = std::async(std::launch::async, [&] {
        return win::gHandOver(endpoint, win::kBusKindOpenFiles, {"/d/good.sp"}, 30000);
    });
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // An accepted open-files record is answered with 0. sDrops holding only this list shows that
    // none of the refused records reached the callback.
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(sDrops, (std::vector<std::vector<std::string>>{{"/d/good.sp"}}));
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// A client that keeps its connection open holds the process only until the connection's time is
// up, so that the exit's wait for the last reference ends.
TEST_F(HandOverTest, AnIdleClientLetsTheProcessGo) {
    TSimpleClassFactory factory(RecordDrop);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(control::kDropTargetClassId, &factory, CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    SHSetInstanceExplorer(&mReference);
    const int fd = win::gBusConnect(win::gClassEndpointPath(control::kDropTargetClassId), false);
    ASSERT_GE(fd, 0);
    // A second start's arguments, answered (no handler: 1), then the client says nothing more.
    const std::string payload = std::string("varkon") + '\0';
    // A command-line record whose payload is the single NUL-terminated argument "varkon".
    win::TBusRecordHeader header{win::kBusMagic, win::kBusKindCommandLine, 0,
                                 static_cast<std::uint32_t>(payload.size()), 0, 0, 0};
    const std::string packet = std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
    ASSERT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
    win::TBusRecordHeader answer{};
    // Polls a non-blocking recv between pumps until a whole answer header has arrived, since the
    // answer is produced only while this thread dispatches.
    ASSERT_TRUE(PumpUntil([&] { return recv(fd, &answer, sizeof answer, MSG_DONTWAIT) == sizeof answer; }));
    EXPECT_EQ(answer.kind, win::kBusKindAnswer);
    EXPECT_EQ(answer.wParam, 1u);
    // The count is 2: the reference's own plus the one held for the open connection.
    EXPECT_EQ(mReference.GetCount(), 2u) << "the connection holds the process";
    SHSetInstanceExplorer(nullptr); // the exit takes the reference back; the client stays
    // The count returns to 1 once the connection's time is up, even though the client stays idle.
    // This lets an exit that waits for the last reference finish.
    EXPECT_TRUE(PumpUntil([&] { return mReference.GetCount() == 1; }));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed by the workbench";
    close(fd);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// The registration's server command, as a start writes it.
void RegisterServer(const std::string& command) {
    // Writes the default REG_SZ value of the class's LocalServer32 key under HKEY_CURRENT_USER,
    // with the size including the terminating NUL. It uses ASSERT in a void function, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    const std::string key =
        "Software\\Classes\\CLSID\\" + win::gGuidText(control::kDropTargetClassId) + "\\LocalServer32";
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// varkonopen with the file, to its end: its exit code.
int OpenWithVarkonopen(const std::string& file) {
    const std::string program = std::string(VARKON_BIN_DIR) + "/varkonopen";
    std::vector<char*> args{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    // Spawns varkonopen with one file and waits without pumping, since no class is registered in
    // this process for these cases. It returns the exit code, or -1 when the spawn fails or the
    // child does not exit normally.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With no workbench running, varkonopen starts the program the class registration names, with
// the files after its own arguments.
TEST_F(HandOverTest, WithoutAWorkbenchTheRegisteredServerIsStarted) {
    const std::string log = std::string(std::getenv("TMPDIR")) + "/server.log";
    // The started peer writes its lifecycle to the log named by VARKON_PEER_LOG. The test waits
    // for its exit line and then looks for its arguments: the registered ones followed by the
    // file, joined by '|'. The blank in "a b.sp" stays inside one argument.
    setenv("VARKON_PEER_LOG", log.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(
        RegisterServer("\"" + std::string(VARKON_BIN_DIR) + "/gravlin64.exe\" --no-window --lifetime 0"));
    EXPECT_EQ(OpenWithVarkonopen("/d/a b.sp"), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return testsupport::ReadWholeFile(log).find("exit") != std::string::npos;
    })) << testsupport::ReadWholeFile(log);
    EXPECT_NE(testsupport::ReadWholeFile(log).find("args=--no-window|--lifetime|0|/d/a b.sp\n"), std::string::npos)
        << testsupport::ReadWholeFile(log);
}

// An unquoted command, as older starts registered it, names its program as a whole: a program
// planted where a cut at the folder's blank would lead is never started.
TEST_F(HandOverTest, AnUnquotedRegisteredProgramIsTakenWholeAndNeverCutAtABlank) {
    namespace fs = std::filesystem;
    // A real peer is copied into "installed/my apps", and a different program is copied to
    // "installed/my". That second path is where an unquoted command would lead if it were split at
    // the blank after "my".
    const fs::path installed = fs::path(std::getenv("TMPDIR")) / "installed";
    const fs::path apps = installed / "my apps";
    fs::create_directories(apps);
    fs::copy_file(fs::path(VARKON_BIN_DIR) / "gravlin64.exe", apps / "gravlin64.exe");
    fs::copy_file(fs::path(VARKON_BIN_DIR) / "plexar64.exe", installed / "my");
    const struct {
        const char* program;
        int exitCode;
        const char* started; // the start line it logs; null: nothing starts
    } cases[] = {
        {"gravlin64.exe", 0, "start layout "},
        {"missing.exe", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // Each case gets its own log, so an empty log can only mean that nothing started for that
        // case.
        const std::string log = (installed / (std::string(c.program) + ".log")).string();
        setenv("VARKON_PEER_LOG", log.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(RegisterServer((apps / c.program).string()));
        EXPECT_EQ(OpenWithVarkonopen("/d/a.sp"), c.exitCode);
        if (c.started) {
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                return testsupport::ReadWholeFile(log).find("start ") != std::string::npos;
            }));
            // rfind with position 0 matches only at the start, so this checks that the log begins
            // with the expected start line.
            EXPECT_EQ(testsupport::ReadWholeFile(log).rfind(c.started, 0), 0u) << testsupport::ReadWholeFile(log);
            testsupport::KillLoggedPeers(log);
        } else {
            // For the missing program, varkonopen exits with 1 and the log stays empty, so the
            // program planted at "installed/my" did not log a start.
            EXPECT_EQ(testsupport::ReadWholeFile(log), "");
        }
    }
}

} // namespace
