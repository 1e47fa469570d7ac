/*
 * Splits a command line into arguments, maps "Z:" paths to host paths, and reads the arguments
 * into one TSimulatorOptions record. gParseSimulatorOptions resets the record, walks the arguments
 * once and lets each option take its value from the next argument. After that walk it picks the
 * netlist from the positional arguments and converts the folder and file paths with gHostPath. Its
 * last step is a check that a netlist was given.
 */
#include "standins/simulator/core/SimulatorOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace standin {

std::vector<std::string> gSplitCommandLine(const std::string& line, bool hasProgram) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };

    // With `hasProgram` an empty or all-blank line still yields one empty program name; without
    // it, such a line yields no arguments.
    if (hasProgram) {
        while (i < n && isBlank(line[i]))
            ++i;
        std::string program;
        bool quoted = false;
        // In the program name a quote only switches quoting and is never kept, and a backslash is
        // copied as it stands.
        for (; i < n; ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && isBlank(c)) break;
            program += c;
        }
        out.push_back(program);
    }

    // Each round skips blanks first, so trailing blanks add no argument, while a bare "" still
    // yields one empty argument.
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            // Example: three backslashes and a quote give slashes = 3, so one backslash and a
            // literal quote are appended and the quote is consumed; four backslashes give two
            // backslashes and leave the quote.
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                    // An even count leaves the quote for the next round to open or close.
                } else {
                    argument.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Only inside a quoted part does a doubled quote give a literal quote; outside
                // one, the first quote opens quoting.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c)) break;
            argument += c;
            ++i;
        }
        out.push_back(argument);
    }
    return out;
}

// Only the Z or z drive followed by a separator is mapped. Example: "Z:\dir\file" drops "Z:" to
// give "\dir\file", then every backslash becomes "/" to give "/dir/file"; a bare "Z:" is too short
// and is returned unchanged.
std::string gHostPath(const std::string& path) {
    if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/')) {
        std::string host = path.substr(2);
        std::replace(host.begin(), host.end(), '\\', '/');
        return host;
    }
    return path;
}

namespace {

// The digit check rejects signs and spaces that strtoull would accept. The 20-character cap,
// together with errno, rejects values above 18446744073709551615.
bool ParseUnsigned(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

} // namespace

bool gParseSimulatorOptions(const std::vector<std::string>& arguments, TSimulatorOptions& options,
                            std::string& error) {
    // Reset first so no value from an earlier record survives; on failure the record is left
    // partly filled.
    options = TSimulatorOptions();
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The value is always the next argument, even one that starts with "-": "-uri -job_id"
        // makes "-job_id" the URI.
        const auto value = [&](std::string& target) {
            if (i + 1 >= arguments.size()) {
                error = "The option " + a + " needs a value";
                return false;
            }
            target = arguments[++i];
            return true;
        };
        const auto number = [&](std::uint64_t& target) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseUnsigned(text, target)) {
                error = "The option " + a + " needs a number, not \"" + text + "\"";
                return false;
            }
            return true;
        };

        // The last database option wins, and the Verilog flag follows whichever one came last.
        if (a == "-database" || a == "-verilog_database") {
            if (!value(options.msDatabase)) return false;
            options.mbVerilogDatabase = a == "-verilog_database";
        } else if (a == "-header_file") {
            // Each repeated "-header_file" moves the previous file to the earlier list, so the
            // last one given stays in msHeaderFile.
            if (!options.msHeaderFile.empty()) options.mEarlierHeaderFiles.push_back(options.msHeaderFile);
            if (!value(options.msHeaderFile)) return false;
        } else if (a == "-uri") {
            if (!value(options.msUri)) return false;
        } else if (a == "-job_id") {
            if (!number(options.mnJobId)) return false;
        } else if (a == "-output_folder") {
            if (!value(options.msOutputFolder)) return false;
        } else if (a == "-working_folder") {
            if (!value(options.msWorkingFolder)) return false;
        } else if (a == "-probe_target") {
            if (!number(options.mnProbeTarget)) return false;
        } else if (a == "-threadhint") {
            std::uint64_t hint = 0;
            if (!number(hint)) return false;
            // Capped at 1024 so the conversion to int cannot overflow: 5000 becomes 1024.
            options.mnThreadHint = static_cast<int>(std::min<std::uint64_t>(hint, 1024));
        } else if (a == "-archive") {
            options.mbArchive = true;
        } else if (a == "-archive_include_all_files") {
            options.mbArchiveAllFiles = true;
        } else if (a == "-archive_include_local_files") {
            options.mbArchiveLocalFiles = true;
        } else if (a == "-archive_folder") {
            if (!value(options.msArchiveFolder)) return false;
        } else if (a == "-archive_append_text") {
            if (!value(options.msArchiveAppendText)) return false;
        } else if (a == "-archive_append_date") {
            options.mbArchiveAppendDate = true;
        } else if (a == "-archive_append_time") {
            options.mbArchiveAppendTime = true;
        } else if (a == "-verilog_file" || a == "-v") {
            std::string file;
            if (!value(file)) return false;
            options.mVerilogFiles.push_back(gHostPath(file));
        } else if (a == "-vasettings") {
            if (!value(options.msVerilogSettings)) return false;
        } else if (a == "--initialize") {
            options.mbInitialize = true;
        } else if (a == "-version") {
            options.mbVersion = true;
        } else if (a == "-remote") {
            options.mbRemote = true;
        } else if (a == "-param_mode") {
            options.mbParamMode = true;
        } else if (a == "-em_checker") {
            options.mbEmChecker = true;
        } else if (a == "-plexar_messages") {
            options.mbPlexarMessages = true;
        } else if (a == "--ams") {
            // The mixed-signal settings run up to "--ams_end"; this simulator has no use for them.
            options.mIgnored.push_back(a);
            // Without "--ams_end" the rest of the line is swallowed, the netlist included, and the
            // run then fails for having no netlist.
            while (i + 1 < arguments.size() && arguments[i + 1] != "--ams_end")
                options.mIgnored.push_back(arguments[++i]);
            if (i + 1 < arguments.size()) options.mIgnored.push_back(arguments[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            options.mIgnored.push_back(a);
        } else {
            positional.push_back(a);
        }
    }
    // Every positional argument but the last is only noted as ignored.
    for (std::size_t i = 0; i + 1 < positional.size(); ++i)
        options.mIgnored.push_back(positional[i]);
    if (!positional.empty()) options.msNetlist = gHostPath(positional.back());
    // Paths are converted after the loop, so the option order does not matter; Verilog files were
    // already converted as they were read.
    options.msDatabase = gHostPath(options.msDatabase);
    options.msHeaderFile = gHostPath(options.msHeaderFile);
    for (std::string& header : options.mEarlierHeaderFiles)
        header = gHostPath(header);
    options.msOutputFolder = gHostPath(options.msOutputFolder);
    options.msWorkingFolder = gHostPath(options.msWorkingFolder);
    options.msArchiveFolder = gHostPath(options.msArchiveFolder);

    // Only the initialization and version requests may go without a netlist.
    if (options.msNetlist.empty() && !options.mbInitialize && !options.mbVersion) {
        error = "No netlist was given";
        return false;
    }
    return true;
}

} // namespace standin
