#include "standins/simulator/host/ResultColumns.h"

#include "standins/simulator/host/ScientificText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace standin::host {

namespace {

std::string WriteError(const std::string& path, int number) {
    return "Cannot write the result file \"" + path + "\": " + std::strerror(number);
}

} // namespace

std::string gWriteResultColumns(const TNgspice& ngspice, const std::string& path) {
    // What ngspice says of a vector it cannot give ("multidimensional") is no part of the run.
    const TNgspice::TQuiet quiet(ngspice);
    std::string plot;
    for (const std::string& name : ngspice.Plots())
        if (name.compare(0, 2, "op") != 0 && name.compare(0, 5, "const") != 0) {
            plot = name;
            break;
        }
    if (plot.empty()) return std::string();
    // ngspice keeps a plot's vectors newest first: the netlist's order is the reverse; the scale
    // is the plot's first vector.
    std::vector<std::string> names = ngspice.Vectors(plot);
    if (names.empty()) return std::string();
    std::vector<std::string> order{names.back()};
    for (std::size_t i = names.size() - 1; i-- > 0;)
        order.push_back(names[i]);
    std::vector<TNgspice::TVector> vectors;
    std::vector<std::string> columns;
    int rows = -1;
    for (const std::string& name : order) {
        TNgspice::TVector vector;
        if (!ngspice.Vector(plot + "." + name, vector)) continue;
        // A column has a value at each point of the scale: a vector of another length (one a
        // control block made, a measure's) has no place in the file.
        if (rows >= 0 && vector.mnLength != rows) continue;
        rows = vector.mnLength;
        vectors.push_back(vector);
        columns.push_back(vector.mpReal || vectors.size() == 1 ? name
                                                               : name + ".re," + name + ".im");
    }
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return WriteError(path, errno);
    int error = 0;
    const auto writeAll = [&](const char* data, std::size_t size) {
        while (error == 0 && size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    };
    std::string header;
    for (const std::string& column : columns)
        header += (header.empty() ? "" : ",") + column;
    header += '\n';
    writeAll(header.data(), header.size());
    // Rows are written into one buffer and go out in large writes: a long transient has
    // hundreds of thousands of them.
    std::size_t widest = 1;
    for (std::size_t v = 0; v < vectors.size(); ++v)
        widest += (vectors[v].mpReal || v == 0 ? 1 : 2) * (kScientificTextSize + 1);
    std::vector<char> buffer(std::max<std::size_t>(std::size_t{1} << 16, 2 * widest));
    std::size_t used = 0;
    for (int r = 0; error == 0 && r < rows; ++r) {
        if (used + widest > buffer.size()) {
            writeAll(buffer.data(), used);
            used = 0;
        }
        char* at = buffer.data() + used;
        const char* const start = at;
        const auto add = [&](double value) {
            if (at != start) *at++ = ',';
            at = gScientificText(value, at);
        };
        for (std::size_t v = 0; v < vectors.size(); ++v) {
            const TNgspice::TVector& vector = vectors[v];
            if (vector.mpReal) {
                add(vector.mpReal[r]);
            } else {
                add(vector.mpComplex[2 * r]);
                // The scale of a small-signal analysis is the frequency: its real part.
                if (v > 0) add(vector.mpComplex[2 * r + 1]);
            }
        }
        *at++ = '\n';
        used = static_cast<std::size_t>(at - buffer.data());
    }
    writeAll(buffer.data(), used);
    if (close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? std::string() : WriteError(path, error);
}

} // namespace standin::host
