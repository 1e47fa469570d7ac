// A small ini file kept whole in memory as its trimmed lines: "[Section]" headers, "key = value"
// lines, "#" comments and empty lines stay in their order. Section names count case, keys do
// not. Texts and paths are in the ANSI code page.
//
// Loading reads at most about 16384 characters and no line beyond 1022 characters (the line
// that crosses either limit is the last one kept). Saving writes a new file beside the old one
// and renames it over it, so a failed save leaves the old file whole.
//
// Thread rule: one object is used by one thread at a time.
#pragma once

#include "platform/mfc/CStringArray.h"
#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

class TIniFile {
public:
    TIniFile();
    virtual ~TIniFile();

    // Replaces the lines with the file's. A file that cannot be opened gives no lines and still
    // answers true; a file that ends with a line end gives a last, empty line.
    bool Load(const char* path);
    // Every line followed by CR LF. False, with the last error set, when the file could not be
    // written; the old file is then unchanged.
    bool Save(const char* path);

    // The index of the first line "[name]", or -1.
    INT_PTR FindSection(const char* name);
    // The header's index; a missing section is appended as the last line. -1 for a null name.
    INT_PTR AddSection(const char* name);
    // Searches the lines from `first` up to the next section header for the key (no case,
    // blanks around it ignored); the line's index with the text after "=" in `value`, or -1.
    INT_PTR FindKey(INT_PTR first, const char* key, CString& value);
    bool IsSectionHeader(INT_PTR index);
    bool IsBlankOrComment(INT_PTR index);
    // Removes the header and every line up to the next header; true also when it is missing.
    bool DeleteSection(const char* name);

    // Setters replace the key's line in place or insert "key = value" right after the section's
    // header, appending the section when it is missing. False for a null section or key.
    bool SetBool(const char* section, const char* key, bool value);
    bool SetInt(const char* section, const char* key, int value);
    bool SetInt(const char* section, const char* key, unsigned int value);
    bool SetString(const char* section, const char* key, const char* value);
    // Written so that reading gives the same value back.
    bool SetDouble(const char* section, const char* key, double value);
    bool SetFloat(const char* section, const char* key, float value);
    bool SetRect(const char* section, const char* key, const RECT* value);
    bool SetPoint(const char* section, const char* key, POINT value);

    // Getters answer whether the key was found and leave the result untouched when it was not.
    // A found value is converted whatever it holds ("abc" reads as 0).
    // True for "true" or "yes" in any case, false for anything else.
    bool GetBool(const char* section, const char* key, bool* result);
    bool GetInt(const char* section, const char* key, int* result);
    bool GetInt(const char* section, const char* key, unsigned int* result);
    bool GetString(const char* section, const char* key, CString* result);
    bool GetDouble(const char* section, const char* key, double* result);
    bool GetFloat(const char* section, const char* key, float* result);
    // "RECT(left,top,right,bottom)"; numbers that are not there read as 0. Like GetPoint, it
    // appends the section when it is missing.
    bool GetRect(const char* section, const char* key, RECT* result);
    // "POINT(x,y)"; numbers that are not there read as 0.
    bool GetPoint(const char* section, const char* key, POINT* result);

    const CStringArray& GetLines() const { return mLines; }

private:
    bool SetLine(const char* section, const char* key, const CString& line);
    // The value of the key in the section, found through `sectionIndex` (FindSection or
    // AddSection); false when either is missing.
    bool FindValue(INT_PTR sectionIndex, const char* key, CString& value);

    CStringArray mLines;
    CString msSeparator;
};
