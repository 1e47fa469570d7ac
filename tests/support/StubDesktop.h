// A desktop whose opener (the real xdg-open) knows only the programs a test gives it: its own data
// and configuration folders, no system-wide desktop entries, stand-ins for the mailcap and
// mimeopen roads that fail, and a browser list of one program. No real desktop program is ever
// started. The folder is removed with the object.
//
// A program given with Handle is a script that appends its arguments, one per line, to
// "<name>.args" in the folder and ends with its exit status; Hold makes it wait first until the
// test calls Release or the folder is gone.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TStubDesktop {
public:
    TStubDesktop() {
        for (const char* folder : {"bin", "data/applications", "config", "system"})
            std::filesystem::create_directories(mFolder / folder);
        Script("run-mailcap", "exit 1");
        Script("mimeopen", "exit 1");
        mVariables = {
            {"PATH", mFolder / "bin" + ":/usr/bin:/bin"},
            {"XDG_DATA_HOME", mFolder / "data"},
            {"XDG_DATA_DIRS", mFolder / "system"},
            {"XDG_CONFIG_HOME", mFolder / "config"},
            {"XDG_CONFIG_DIRS", mFolder / "system"},
            {"XDG_CURRENT_DESKTOP", "X-Generic"}, // xdg-open's own road, as on a bare X session
            {"DISPLAY", ":stub"},                 // the opener looks for programs only with a display
            {"BROWSER", "false"},                 // the last road: a browser that fails
        };
    }
    ~TStubDesktop() { Restore(); }
    TStubDesktop(const TStubDesktop&) = delete;
    TStubDesktop& operator=(const TStubDesktop&) = delete;

    // A program that the browser road tries on any path.
    void HandleAsBrowser(const std::string& name, int status = 0) {
        Handle(name, status);
        Set("BROWSER", name);
    }
    // The next program given waits until Release.
    void Hold() { mbHold = true; }
    void Release() { std::ofstream(mFolder / "released").close(); }

    // The lines a program was given; empty when it never ran.
    std::vector<std::string> Arguments(const std::string& name) const {
        std::ifstream in(mFolder / (name + ".args"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The variables that make the opener see this desktop, for a program the test starts.
    const std::vector<std::pair<std::string, std::string>>& Variables() const { return mVariables; }
    // Puts them into this process until the object goes.
    void Apply() {
        for (const auto& [name, value] : mVariables) {
            const char* old = std::getenv(name.c_str());
            mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    void Set(const std::string& name, const std::string& value) {
        for (auto& variable : mVariables)
            if (variable.first == name) variable.second = value;
        if (!mSaved.empty()) setenv(name.c_str(), value.c_str(), 1);
    }
    void Handle(const std::string& name, int status) {
        const std::string wait =
            mbHold ? "while [ -d '" + mFolder.Path() + "' ] && [ ! -e '" + (mFolder / "released") +
                         "' ]; do sleep 0.05; done\n"
                   : std::string();
        Script(name, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (mFolder / (name + ".args")) + "'; done\n" +
                         wait + "exit " + std::to_string(status));
    }
    void Script(const std::string& name, const std::string& body) {
        const std::string path = mFolder / ("bin/" + name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
    }
    void Restore() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        mSaved.clear();
    }

    TTempFolder mFolder;
    std::vector<std::pair<std::string, std::string>> mVariables;
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
    bool mbHold = false;
};

} // namespace testsupport
