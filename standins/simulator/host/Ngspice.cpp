#include "standins/simulator/host/Ngspice.h"

#include <ngspice/sharedspice.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace standin::host {

// ngspice's C callbacks: each takes the adapter from its user argument and forwards.
struct TNgspiceTrampolines {
    static TNgspice& Of(void* user) { return *static_cast<TNgspice*>(user); }
    static bool Foreign(void* user) { return std::this_thread::get_id() != Of(user).mOwner; }

    static int SendCharText(char* text, int, void* user) {
        if (!text || Foreign(user)) return 0;
        std::string_view line(text);
        bool error = false;
        if (line.substr(0, 7) == "stdout ") {
            line.remove_prefix(7);
        } else if (line.substr(0, 7) == "stderr ") {
            line.remove_prefix(7);
            error = true;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        TNgspice& ngspice = Of(user);
        if (ngspice.mbQuiet) {
            if (ngspice.mpSaid) ngspice.mpSaid->emplace_back(line);
            return 0;
        }
        ngspice.mListener.OnOutput(line, error);
        return 0;
    }
    static int SendStatText(char* text, int, void* user) {
        if (text && !Foreign(user)) Of(user).mListener.OnStatus(text);
        return 0;
    }
    static int Exit(int status, NG_BOOL, NG_BOOL quit, int, void* user) {
        if (Foreign(user)) return 0;
        Of(user).mbExited = true;
        Of(user).mListener.OnExit(status, quit);
        return 0;
    }
    static int InitData(pvecinfoall info, int, void* user) {
        if (!info || Foreign(user)) return 0;
        std::vector<std::string> vectors;
        vectors.reserve(static_cast<std::size_t>(std::max(info->veccount, 0)));
        std::string_view scale;
        for (int i = 0; i < info->veccount; ++i) {
            const pvecinfo vector = info->vecs[i];
            if (!vector || !vector->vecname) continue;
            vectors.emplace_back(vector->vecname);
            if (vector->pdvec == vector->pdvecscale) scale = vector->vecname;
        }
        Of(user).mListener.OnAnalysis(info->type ? info->type : "", vectors, scale);
        return 0;
    }
    static int BackgroundRunning(NG_BOOL, int, void*) { return 0; }
};

namespace {

// ngspice's reader of command lines gathers a word in a buffer of 64 bytes, doubled as it fills,
// and copies a word that fills it exactly with one byte more than the buffer holds: a read past a
// heap block, whose byte is then overwritten (AddressSanitizer reports it). A path of such a
// length is given with "/." before its file name, which names the same file from the same folder.
std::string PastFullWordBuffer(std::string path) {
    for (std::size_t full = 64; full <= path.size(); full *= 2) {
        if (path.size() != full) continue;
        const std::size_t slash = path.rfind('/');
        path.insert(slash == std::string::npos ? 0 : slash,
                    slash == std::string::npos ? "./" : "/.");
        break;
    }
    return path;
}

} // namespace

void TNgspice::Init() {
    mOwner = std::this_thread::get_id();
    ngSpice_Init(&TNgspiceTrampolines::SendCharText, &TNgspiceTrampolines::SendStatText,
                 &TNgspiceTrampolines::Exit, nullptr, &TNgspiceTrampolines::InitData,
                 &TNgspiceTrampolines::BackgroundRunning, this);
}

bool TNgspice::Source(const std::string& path) {
    // In single quotes nothing of the path is read as a variable, a glob or a command separator.
    for (const char c : path)
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20) return false;
    Command("source '" + PastFullWordBuffer(path) + "'");
    return true;
}

void TNgspice::Command(const std::string& command) {
    if (mbExited) return;
    std::string text = command;
    ngSpice_Command(text.data());
}

std::vector<std::string> TNgspice::Plots() const {
    std::vector<std::string> plots;
    if (mbExited) return plots;
    if (char** names = ngSpice_AllPlots())
        for (; *names; ++names)
            plots.emplace_back(*names);
    return plots;
}

std::string TNgspice::CurrentPlot() const {
    if (mbExited) return std::string();
    const char* name = ngSpice_CurPlot();
    return name ? name : "";
}

std::vector<std::string> TNgspice::HiddenVectors(const std::string& plot) const {
    std::vector<std::string> vectors;
    if (mbExited || !mHidden) return vectors;
    std::string name = plot;
    if (char** names = ngSpice_AllVecs(name.data()))
        for (; *names; ++names)
            if (mHidden(*names)) vectors.emplace_back(*names);
    return vectors;
}

std::vector<std::string> TNgspice::Vectors(const std::string& plot) const {
    std::vector<std::string> vectors;
    if (mbExited) return vectors;
    std::string name = plot;
    if (char** names = ngSpice_AllVecs(name.data()))
        for (; *names; ++names)
            if (!mHidden || !mHidden(*names)) vectors.emplace_back(*names);
    return vectors;
}

namespace {

// What ngspice tells of a vector, false when it has no data.
bool FromInfo(const pvector_info info, TNgspice::TVector& vector) {
    vector.mnType = info->v_type;
    vector.mnLength = info->v_length;
    if (info->v_length < 1) return false;
    vector.mpReal = info->v_realdata;
    vector.mpComplex = info->v_compdata ? &info->v_compdata[0].cx_real : nullptr;
    return vector.mpReal || vector.mpComplex;
}

} // namespace

bool TNgspice::Vector(const std::string& name, TVector& vector) const {
    if (mbExited || (mHidden && mHidden(name))) return false;
    std::string text = name;
    const pvector_info info = ngGet_Vec_Info(text.data());
    return info && FromInfo(info, vector);
}

void TNgspice::ForEachVector(const std::string& plot,
                             const std::function<void(std::string_view name, bool found,
                                                      const TVector& vector)>& visit) const {
    if (mbExited) return;
    std::string name = plot;
    char** names = ngSpice_AllVecs(name.data());
    if (!names) return;
    std::string full = plot + ".";
    const std::size_t prefix = full.size();
    for (; *names; ++names) {
        if (mHidden && mHidden(*names)) continue;
        full.resize(prefix);
        full += *names;
        TVector vector;
        const pvector_info info = ngGet_Vec_Info(full.data());
        const bool found = info && FromInfo(info, vector);
        visit(*names, found, vector);
    }
}

} // namespace standin::host
