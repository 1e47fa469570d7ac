// What the test runs read of the sanitizers: an option as the sanitizers read their options, and
// the UBSan runtime a program has loaded, which GCC keeps apart from AddressSanitizer's.
#pragma once

#include <algorithm>
#include <link.h>
#include <string>

namespace testsupport {

// The value of the last option `name` in a sanitizer's options, as the sanitizers part them: by
// blanks, commas, colons or line ends, a value in quotes taken whole. Empty when there is none.
inline std::string gSanitizerOption(const std::string& options, const std::string& name) {
    constexpr char kSeparators[] = " ,:\n\t\r";
    std::string found;
    for (std::size_t at = options.find_first_not_of(kSeparators); at != std::string::npos;
         at = options.find_first_not_of(kSeparators, at)) {
        const std::size_t equals = options.find('=', at);
        if (equals == std::string::npos) break;
        const char quote = equals + 1 < options.size() ? options[equals + 1] : '\0';
        std::size_t end = 0;
        std::string value;
        if (quote == '\'' || quote == '"') {
            end = options.find(quote, equals + 2);
            if (end == std::string::npos) break; // the sanitizers refuse it
            value = options.substr(equals + 2, end - equals - 2);
            ++end;
        } else {
            end = std::min(options.find_first_of(kSeparators, equals + 1), options.size());
            value = options.substr(equals + 1, end - equals - 1);
        }
        if (options.compare(at, equals - at, name) == 0) found = value;
        at = end;
    }
    return found;
}

// The path of the UBSan runtime library the process has loaded; empty when it has none.
inline std::string gLoadedUbsanRuntime() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::size_t slash = name.rfind('/');
            if (name.compare(slash == std::string::npos ? 0 : slash + 1, 11, "libubsan.so") != 0)
                return 0;
            *static_cast<std::string*>(found) = name;
            return 1;
        },
        &path);
    return path;
}

} // namespace testsupport
