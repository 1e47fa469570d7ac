// Runs of the examples leave their results beside the netlists, in the source tree when a person
// tries them there: git ignores all of it. The examples and the source tree's ignore files are
// copied into a repository of the test's own, the real program runs the examples there as F5 and
// the command line do, and git must list nothing new.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

// What git prints on its standard output; nullopt when it could not run or failed.
std::optional<std::string> Git(const fs::path& repository, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"git", "-C", repository.string()});
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; error == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    if (error != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

TEST(ExampleResultsTest, WhatRunsOfTheExamplesLeaveIsIgnoredByGit) {
    const fs::path source = fs::path(VARKON_EXAMPLES_DIR).parent_path();
    if (!fs::exists(source / ".git")) GTEST_SKIP() << "the sources are not a git checkout";
    TRealWorkbench workbench;
    const fs::path tree = workbench.Work() / "tree";
    fs::create_directories(tree);
    ASSERT_TRUE(Git(tree, {"init", "-q"})) << "git cannot make a repository";
    fs::copy_file(source / ".gitignore", tree / ".gitignore");
    fs::copy(VARKON_EXAMPLES_DIR, tree / "examples", fs::copy_options::recursive);
    const std::vector<std::string> status{"status", "--porcelain", "--untracked-files=all"};
    const std::optional<std::string> before = Git(tree, status);
    ASSERT_TRUE(before);

    // The command line's run writes its log beside the netlist; F5's, a folder named after it.
    const fs::path examples = tree / "examples";
    ASSERT_TRUE(workbench.Start({"-s", (examples / "operating_point.sp").string()}))
        << workbench.Output();
    for (const char* name : {"rc_transient", "operating_point"}) {
        SCOPED_TRACE(name);
        const std::string id =
            workbench.Submit("netlist=" + (examples / name).string() +
                             ".sp\ndatabase=" + (examples / name).string() + "\n");
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(workbench.WaitForJobEnd(id), "finished") << workbench.Output();
    }
    EXPECT_TRUE(WaitUntil([&] {
        return workbench.Get("?status&id=0").body.find("<tr><td>finished</td><td>#3:") !=
               std::string::npos;
    })) << "the command line's run did not finish: "
        << workbench.Get("?status&id=0").body;
    EXPECT_TRUE(fs::exists(examples / "rc_transient")) << "no results to ignore";
    EXPECT_EQ(Git(tree, status), before) << "git lists what the runs left";
}

} // namespace
