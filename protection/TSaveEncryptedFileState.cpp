/*
 * Does the work behind the Encrypt dialog: encrypts the protected segments, writes them through a
 * replacement file, tells whether a chosen name is the document's own file, and runs the OK
 * failure table. OnOK checks the counts, then the password if one is needed, then encrypts every
 * segment in memory, then asks for a name if there is none, and only then writes. Each failure
 * either closes the dialog with IDCANCEL or shows an error and returns, which leaves the dialog
 * open. WipeSecrets overwrites the password and its confirmation when the dialog closes and again
 * on destruction.
 */
#include "protection/TSaveEncryptedFileState.h"

#include "foundation/WineBridge.h"
#include "platform/mfc/AfxRes.h"
#include "platform/qctrl/Translator.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ReplacementFile.h"
#include "protection/TAesCipher.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

CString Translate(const char* literal) { return qlang::gTranslate(literal); }

// The host's name of a path as the user gave it (ANSI, Windows or Unix form).
std::optional<std::string> HostPath(const CString& path) {
    // An empty path, a failed translation and an empty host name all give nullopt, so callers
    // treat each of them as a failure.
    if (path.IsEmpty()) return std::nullopt;
    const std::optional<std::string> host =
        win::gHostPath(gToDosPath(path.GetString()).ToStdWString());
    if (!host || host->empty()) return std::nullopt;
    return host;
}

// A compiler may drop a plain fill of memory that is freed next; this one stays.
void Wipe(char* p, std::size_t n) {
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0;
}

// GetBuffer(n) exposes the n characters for overwriting, and ReleaseBuffer(0) sets the length to
// zero before Empty.
void WipeText(CString& text) {
    if (text.IsEmpty()) return;
    const int n = text.GetLength();
    Wipe(text.GetBuffer(n), static_cast<std::size_t>(n));
    text.ReleaseBuffer(0);
    text.Empty();
}

} // namespace

// Only the kind and the text are copied, so the output never carries a key. For example, a block
// keyed "k1" is armoured under "k1", while a block with no key is armoured under `password`.
std::vector<TProtectedSegment> EncryptProtectedSegments(const std::vector<TProtectedSegment>& segments,
                                                        CString password) {
    std::vector<TProtectedSegment> out;
    out.reserve(segments.size());
    for (const TProtectedSegment& s : segments) {
        TProtectedSegment e;
        e.mnKind = s.mnKind;
        e.msText = s.mnKind == SegmentToEncrypt
                       ? EncryptText(s.msText, s.msKey.IsEmpty() ? password : s.msKey)
                       : s.msText;
        out.push_back(std::move(e));
    }
    return out;
}

bool WriteProtectedSegmentsFile(const CString& path, const std::vector<TProtectedSegment>& segments) {
    try {
        const std::optional<std::string> host = HostPath(path);
        if (!host) return false;
        win::TReplacementFile file(*host);
        if (!file.IsOpen()) return false;
        for (const TProtectedSegment& s : segments)
            for (std::string_view piece : FormattedSegmentPieces(s))
                if (!piece.empty() && !file.Append(piece)) return false;
        // The && stops before the rename when the sync fails.
        return file.SyncAndClose() && file.RenameOverTarget();
    } catch (const std::bad_alloc&) {
        return false; // the replacement file, if made, went with its object
    }
}

// The comparison of text comes first, so it matches even when neither file exists yet; the device
// and inode test needs both paths to exist on the host.
bool IsSameFilePath(const CString& documentPath, const CString& candidate) {
    if (CStringU().FromAnsi(documentPath).CompareNoCase(CStringU().FromAnsi(candidate)) == 0)
        return true;
    const std::optional<std::string> a = HostPath(documentPath);
    const std::optional<std::string> b = HostPath(candidate);
    struct stat sa {};
    struct stat sb {};
    return a && b && ::stat(a->c_str(), &sa) == 0 && ::stat(b->c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// mCounts is declared before mSegments, so it is set from `segments` before the vector is moved
// away; reordering those members would count an empty vector.
TSaveEncryptedFileState::TSaveEncryptedFileState(std::vector<TProtectedSegment> segments,
                                                 CString documentPath)
    : mCounts(CountProtectedSegments(segments)), mSegments(std::move(segments)),
      msDocumentPath(std::move(documentPath)) {}

TSaveEncryptedFileState::~TSaveEncryptedFileState() { WipeSecrets(); }

void TSaveEncryptedFileState::WipeSecrets() {
    WipeText(msPassword);
    WipeText(msConfirmation);
}

void TSaveEncryptedFileState::OnOK(TSaveEncryptedFilePort& port) {
    // Nothing left to encrypt: the user gets the reason and the dialog closes as cancelled.
    if (mCounts.mnNeedingPassword == 0 && mCounts.mnOwnPassword == 0) {
        port.ShowError(Translate(
            mCounts.mnEncrypted > 0
                ? "__$$Translatable$$_Cannot encrypt.\nThe file is already encrypted."
                : "__$$Translatable$$_Cannot encrypt.\nThe file does not contain any "
                  ".PROTECT/.UNPROTECT command blocks."));
        port.Close(IDCANCEL);
        return;
    }
    // Blocks with their own key need no password, so with only such blocks (mnNeedingPassword 0)
    // nothing here is checked.
    if (mbUseDefaultPassword == FALSE && mCounts.mnNeedingPassword > 0) {
        if (!IsValidLocalPassword(msPassword)) {
            port.ShowError(Translate("__$$Translatable$$_The password must contain alpha-numeric "
                                     "characters only and should not be empty."));
            return;
        }
        if (msPassword != msConfirmation) {
            port.ShowError(Translate("__$$Translatable$$_Passwords don't match"));
            return;
        }
    }

    // While the default box is ticked the password member is normally empty, which selects the
    // default password; text typed before the box was ticked again is used as it is.
    std::vector<TProtectedSegment> encrypted;
    bool complete = true;
    try {
        // Encryption runs before the name is asked for, so an allocation failure is reported
        // without asking for a file name.
        encrypted = EncryptProtectedSegments(mSegments, msPassword);
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    // An empty block would lose the text it stands for.
    for (const TProtectedSegment& s : encrypted)
        complete = complete && !(s.mnKind == SegmentToEncrypt && s.msText.IsEmpty());
    if (!complete) {
        port.ShowError(Translate("__$$Translatable$$_Saving failed"));
        return;
    }

    // A name kept from an earlier failed write is used again, so a repeated OK writes to it
    // without asking.
    if (msSavePath.IsEmpty()) {
        msSavePath = port.PromptFileName(msDocumentPath);
        if (msSavePath.IsEmpty()) {
            port.Close(IDCANCEL);
            return;
        }
    }
    if (!WriteProtectedSegmentsFile(msSavePath, encrypted)) {
        port.ShowError(Translate("__$$Translatable$$_Saving failed"));
        return;
    }
    port.Close(IDOK);
}

void TSaveEncryptedFileState::OnCancel(TSaveEncryptedFilePort& port) { port.Close(IDCANCEL); }
