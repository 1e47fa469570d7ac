#include "standins/simulator/host/ResultColumns.h"

#include "standins/simulator/host/ScientificText.h"

#include <cerrno>
#include <cstdio>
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
        rows = rows < 0 ? vector.mnLength : std::min(rows, vector.mnLength);
        vectors.push_back(vector);
        columns.push_back(vector.mpReal || vectors.size() == 1 ? name
                                                               : name + ".re," + name + ".im");
    }
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int number = errno;
        if (fd >= 0) close(fd);
        return WriteError(path, number);
    }
    std::string row;
    for (const std::string& column : columns)
        row += (row.empty() ? "" : ",") + column;
    row += '\n';
    bool good = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    char number[kScientificTextSize];
    const auto add = [&](double value) {
        if (!row.empty()) row += ',';
        row.append(number, gScientificText(value, number));
    };
    for (int r = 0; good && r < rows; ++r) {
        row.clear();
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
        row += '\n';
        good = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    int written = good ? 0 : errno;
    if (std::fclose(file) != 0 && good) written = errno;
    return good && written == 0 ? std::string() : WriteError(path, written);
}

} // namespace standin::host
