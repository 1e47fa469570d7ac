/*
 * Serves AfxLoadString from a process-wide map of resource ids to texts. The map is seeded with
 * English defaults on first use and guarded by one lock. The formatting helpers load a string and
 * substitute its %1 and %2 placeholders. Both statics are function-local, so they are built on
 * first call whatever the order of static set-up.
 */
#include "platform/mfc/StringTable.h"

#include "platform/mfc/AfxRes.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::map<UINT, std::string>& Table() {
    static std::map<UINT, std::string> table = {
        {AFX_IDS_UNTITLED, "Untitled"},
        {AFX_IDS_OPENFILE, "Open"},
        {AFX_IDS_SAVEFILE, "Save As"},
        {AFX_IDS_SAVEFILECOPY, "Save As"},
        {AFX_IDS_ALLFILTER, "All Files (*.*)"},
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        {AFX_IDP_INVALID_FILENAME, "Invalid filename."},
        {AFX_IDP_FAILED_TO_OPEN_DOC, "Failed to open document."},
        {AFX_IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
        {AFX_IDP_ASK_TO_SAVE, "Save changes to %1?"},
        {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
        {AFX_IDP_PARSE_INT, "Please enter an integer."},
        {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
        {AFX_IDP_PARSE_REAL, "Please enter a number."},
        {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
        {AFX_IDP_PARSE_REAL_RANGE, "Please enter a number between %1 and %2."},
        {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
        {AFX_IDP_PARSE_RADIO_BUTTON, "Please select a button."},
        {AFX_IDP_UNREG_DONE, "The file types of the application have been unregistered."},
        {AFX_IDP_UNREG_FAILURE, "The file types of the application could not be unregistered."},
    };
    return table;
}

} // namespace

void mfc::gSetString(UINT nID, const char* lpszText) {
    std::lock_guard<std::mutex> guard(Lock());
    // A null text stores an empty string, so the id is still found afterwards, unlike an id that
    // was never set.
    Table()[nID] = lpszText ? lpszText : "";
}

CString mfc::gLoadString(UINT nID) {
    CString s;
    AfxLoadString(nID, s);
    return s;
}

BOOL AfxLoadString(UINT nID, CString& rString) {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Table().find(nID);
    if (it == Table().end()) {
        rString.Empty();
        return FALSE;
    }
    // Copies while still holding the lock, since gSetString may replace the entry from another
    // thread.
    rString = CString(it->second.c_str(), static_cast<int>(it->second.size()));
    return TRUE;
}

CString mfc::gFormatMessageText(const CString& format, LPCSTR lpsz1, LPCSTR lpsz2) {
    CString out;
    const char* p = format.GetString();
    const int n = format.GetLength();
    for (int i = 0; i < n; ++i) {
        // Only %1 and %2 are placeholders; any other '%' and a trailing '%' are copied as they
        // stand. "Save changes to %1?" with "a.txt" gives "Save changes to a.txt?"; a null
        // argument drops its placeholder.
        if (p[i] == '%' && i + 1 < n && (p[i + 1] == '1' || p[i + 1] == '2')) {
            const char* arg = p[i + 1] == '1' ? lpsz1 : lpsz2;
            if (arg) out += arg;
            // Skips the digit that follows the '%'.
            ++i;
            continue;
        }
        out += p[i];
    }
    return out;
}

void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1) {
    // An unknown id loads an empty text, so the result is empty as well.
    rString = mfc::gFormatMessageText(mfc::gLoadString(nIDS), lpsz1);
}

void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2) {
    rString = mfc::gFormatMessageText(mfc::gLoadString(nIDS), lpsz1, lpsz2);
}
