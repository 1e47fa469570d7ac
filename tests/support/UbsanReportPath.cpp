// Built into every program and library of the asan preset (UbsanReportPath.cmake). GCC keeps
// UBSan's runtime in a library of its own beside AddressSanitizer's, each with its own report
// file; both export the call that names that file, and UBSan's start reaches AddressSanitizer's,
// which is found first. So UBSan's reports stay on the standard error whatever its log_path says,
// where a test that drops a program's output, or takes it for the program's own, never sees them.
// Here UBSan's runtime is given the report file its options name.
#include "tests/support/SanitizerOptions.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

__attribute__((constructor)) void NameUbsanReportFile() {
    const char* options = std::getenv("UBSAN_OPTIONS");
    const std::string path = testsupport::gSanitizerOption(options ? options : "", "log_path");
    const std::string runtime = testsupport::gLoadedUbsanRuntime();
    if (path.empty() || runtime.empty()) return;
    void* ubsan = dlopen(runtime.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!ubsan) return;
    // Looked up in that library, not in the first that has the name.
    using TSetReportPath = void (*)(const char*);
    if (const auto set = reinterpret_cast<TSetReportPath>(dlsym(ubsan, "__sanitizer_set_report_path")))
        set(path.c_str());
    dlclose(ubsan);
}

} // namespace
