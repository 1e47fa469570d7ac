// The params file: where the models file lives, and the functions that write a model to a file
// or read it back. A file is written whole to a temporary file beside it and then renamed over
// it, so a failed write leaves the old file as it was.
#pragma once

#include "params/TCircuitParams.h"
#include "platform/win/WinTypes.h"

#include <exception>

namespace vknapi {

// A params file that could not be opened: "Cannot open file", the path in double quotes, ". "
// and the system's text for the error code.
class FileOpenException : public virtual std::exception {
public:
    FileOpenException(const CStringU& path, DWORD errorCode);
    const char* what() const noexcept override { return msMessage.GetText(); }
    const CStringU& GetPath() const { return msPath; }
    DWORD GetErrorCode() const { return mnErrorCode; }

private:
    CStringU msPath;
    DWORD mnErrorCode;
    CStringU msMessage;
};

} // namespace vknapi

// The extension of the params file that a run in parameter mode leaves beside its netlist.
inline constexpr const char* kParamsFileExtension = "qparams";

// The netlist's (or output file's) path with its extension replaced by "qparams".
CStringU gGetParamsFilePath(const CStringU& basePath);

// "%sModels_v%d.%d64.%s" with the prefix, 2019, 2 and the extension, in the per-user data
// folder. Empty, with the reason in `pError` when given, when there is no data folder.
CStringU gGetModelsCacheFilePath(const CStringU& prefix, const CStringU& extension,
                                 CStringU* pError = nullptr);

// Raise vknapi::FileOpenException when the file cannot be opened (or, for writing, not put in
// place), and pass on Boost's archive exceptions.
void WriteTextArchive(const CStringU& path, const TCircuitParams& model);
void WriteXmlArchive(const CStringU& path, const TCircuitParams& model);
void ReadTextArchive(CStringU path, TCircuitParams& model);
void ReadXmlArchive(CStringU path, TCircuitParams& model);
