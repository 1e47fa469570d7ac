// The headless browser that shows the command server's pages in the tests, as a person's browser
// would: Debian's chromium-headless-shell.
//
// As root it runs without its sandbox, which refuses the superuser. Another account needs the
// sandbox: user namespaces, which containers and chroots may refuse, or else the setuid helper of
// chromium-sandbox, which a process started with "no new privileges" cannot use. Where neither
// works the browser shows no page at all, which says nothing about the server: the tests then
// learn why and skip it.
#pragma once

#include "tests/support/Patience.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

inline constexpr char kHeadlessBrowser[] = "/usr/bin/chromium-headless-shell";

// The browser and its options before the page's own, with its profile in the folder `profile`.
inline std::vector<std::string> HeadlessBrowserCommand(const std::string& profile) {
    std::vector<std::string> argv{kHeadlessBrowser, "--user-data-dir=" + profile, "--disable-gpu",
                                  "--no-first-run"};
    if (geteuid() == 0) argv.emplace_back("--no-sandbox");
    return argv;
}

// Why the browser cannot show a page on this machine and account; empty when it can, and when it
// fails for another reason than its sandbox, which the test then shows itself. Asks the browser
// for a page of its own once, within the patience.
inline std::string HeadlessBrowserUnusable(const std::string& profile) {
    if (access(kHeadlessBrowser, X_OK) != 0)
        return "no headless browser (scripts/setup installs chromium-headless-shell)";
    if (geteuid() == 0) return {};
    std::vector<std::string> argv = HeadlessBrowserCommand(profile);
    argv.emplace_back("--dump-dom");
    argv.emplace_back("data:text/html,<p>shown</p>");
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (error == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (error == 0) {
        // Ended with its output, or too slow: none of it outlives the question.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (error != 0 || output.find("<p>shown</p>") != std::string::npos) return {};
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("sandbox") != std::string::npos)
            return "the browser's sandbox cannot start for this account here (user namespaces "
                   "refused, and "
                   "chromium-sandbox's helper missing or unusable): " +
                   line;
    }
    return {};
}

} // namespace testsupport
