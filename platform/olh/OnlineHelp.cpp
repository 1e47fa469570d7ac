#include "platform/olh/OnlineHelp.h"

#include "platform/win/FileSystem.h"
#include "platform/win/ShellExecute.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

std::string& DocPath() {
    static std::string path = "docs";
    return path;
}

// The folder comes in its Windows form ("Z:\...\docs"), which the file system knows only in its
// host form.
bool IsRegularFile(const std::string& ansiPath) {
    const std::optional<std::string> host = win::gHostPathOfAnsi(ansiPath.c_str());
    struct stat status;
    return host && ::stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A name is a file name, not a way out of the documentation folder.
bool IsPlainName(const char* name) {
    if (name == nullptr || *name == 0) return false;
    const std::string text(name);
    return text.find('/') == std::string::npos && text.find('\\') == std::string::npos &&
           text != "." && text != "..";
}

int Open(const std::string& path) {
    if (!IsRegularFile(path)) return 1;
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        win::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, 1));
    return result > 32 ? 0 : 2;
}

} // namespace

void OlhSetDocPath(const char* lpszFolder) { DocPath() = lpszFolder ? lpszFolder : ""; }

const char* OlhGetDocPath() { return DocPath().c_str(); }

int OlhHelpCall(const char* lpszName, int, int) {
    if (!IsPlainName(lpszName)) return 1;
    return Open(DocPath() + "/" + lpszName);
}

int OlhKelvadoc(const char* lpszName, const char* lpszSubfolder) {
    if (!IsPlainName(lpszName)) return 1;
    const std::string page = std::string(lpszName) + ".html";
    if (IsPlainName(lpszSubfolder) && Open(DocPath() + "/" + lpszSubfolder + "/" + page) == 0) return 0;
    return Open(DocPath() + "/" + page);
}
