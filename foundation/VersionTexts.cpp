/*
 * Composes the product's version, platform and build texts from one version record. The record is
 * held in an atomic pointer that tests may swap; otherwise it points at the record built from the
 * project's version numbers and the compiler's date and time. Table lookups are bounds-checked and
 * give an empty text for an out-of-range index or a null entry, and a release kind or edition
 * beginning with a blank is left out. The build date is reordered into year, month number and day,
 * with the month found by its place in gMonthTable.
 */
#include "foundation/VersionTexts.h"

#include "foundation/Format.h"
#include "platform/qcore/Wine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

// The project's version, given by foundation/CMakeLists.txt.
#if !defined(VARKON_VERSION_MAJOR) || !defined(VARKON_VERSION_MINOR)
#error "VARKON_VERSION_MAJOR and VARKON_VERSION_MINOR come from the project's version"
#endif

namespace {

const TVersionRecord kBuildRecord = {
    "Varkon",
    1,
    VARKON_VERSION_MAJOR,
    VARKON_VERSION_MINOR,
    0,
    3,
    __DATE__,
    __TIME__,
    {"Internal", "Alpha", "Beta", " "},
    {" ", "Demo", "Student", "NOT FOR RELEASE"},
    {"Win32", "Win64"},
};

std::atomic<const TVersionRecord*> sRecord{&kBuildRecord};

const TVersionRecord& Record() {
    // Acquire pairs with the release store in gSetVersionRecordForTesting, so a swapped record is
    // seen fully filled in.
    return *sRecord.load(std::memory_order_acquire);
}

template <std::size_t N>
const char* Entry(const char* const (&table)[N], int index) {
    // An index outside the table or a null entry gives an empty text, so callers never receive
    // null.
    return index >= 0 && static_cast<std::size_t>(index) < N && table[index] ? table[index] : "";
}

const char* ReleaseKind() {
    return Entry(Record().apszReleaseKinds, Record().nReleaseKind);
}
const char* Edition() {
    return Entry(Record().apszEditions, Record().nEdition);
}

// A text beginning with a blank stands for "none"; so does an empty one.
bool IsPresent(const char* text) {
    // The text must not be null; Entry and Text never return null.
    return *text != '\0' && *text != ' ';
}

const char* Text(const char* text) {
    return text ? text : "";
}

// The characters of `text` from `first`, at most `count`, where there are any.
void Slice(const char* text, std::size_t first, std::size_t count, char* out) {
    // out must hold count + 1 characters; a start past the end leaves it empty.
    const std::size_t length = std::strlen(text);
    std::size_t n = 0;
    if (first < length) {
        n = std::min(count, length - first);
        std::memcpy(out, text + first, n);
    }
    out[n] = '\0';
}

} // namespace

const char gMonthTable[] = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";

CString gVersionText;
CString gProductVersionText;
CString gBuildVersionText;

const TVersionRecord& gGetVersionRecord() {
    return Record();
}

void gSetVersionRecordForTesting(const TVersionRecord* record) {
    sRecord.store(record ? record : &kBuildRecord, std::memory_order_release);
}

CString gGetVersionText() {
    const TVersionRecord& r = Record();
    CString text = gFormatA(CStringU("Version %d.%d"), r.nMajor, r.nMinor);
    if (IsPresent(ReleaseKind())) text += gFormatA(CStringU(" %s"), ReleaseKind());
    return text;
}

CString gGetProductVersionText() {
    const TVersionRecord& r = Record();
    CString text = gFormatA(CStringU("%s %s"), Text(r.pszProductName), gGetPlatformText());
    if (IsPresent(Edition())) text += gFormatA(CStringU(" %s"), Edition());
    text += gFormatA(CStringU(" %d.%d"), r.nMajor, r.nMinor);
    return text;
}

CString gGetBuildVersionText() {
    CString text = gGetProductVersionText();
    if (IsPresent(ReleaseKind())) text += gFormatA(CStringU(".%s"), ReleaseKind());
    text += gFormatA(CStringU(".%s.%s"), gGetBuildDateText(), Text(Record().pszBuildTime));
    return text;
}

CString gGetProductVersionReleaseText() {
    CString text = gGetProductVersionText();
    if (IsPresent(ReleaseKind())) text += gFormatA(CStringU(".%s"), ReleaseKind());
    return text;
}

CString gGetReleaseKindSuffix() {
    return IsPresent(ReleaseKind()) ? gFormatA(CStringU(".%s"), ReleaseKind()) : CString();
}

CString gGetBuildStampText() {
    return gFormatA(CStringU("%s.%s"), gGetBuildDateText(), Text(Record().pszBuildTime));
}

CString gGetBuildDateText() {
    const char* date = Text(Record().pszBuildDate);
    char year[8];
    char month[8];
    char day[8];
    // The compiler's date form puts the month at 0, the day at 4 and the year at 7.
    Slice(date, 7, 4, year);
    Slice(date, 0, 3, month);
    Slice(date, 4, 2, day);
    // The compiler pads a one-digit day with a blank, which becomes a leading zero here.
    if (day[0] == ' ') day[0] = '0';
    const char* found = std::strstr(gMonthTable, month);
    // strstr gives the name's offset in the table; a missing name gives -1 and so month 0.
    const int monthNumber = gMonthNumber(found ? found - gMonthTable : -1);
    char text[128];
    std::snprintf(text, sizeof text, "%s%02d%s", year, monthNumber, day);
    return CString(text);
}

int gMonthNumber(std::ptrdiff_t position) {
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(sizeof gMonthTable - 1);
    // Every name takes four places, so "Feb" at position 4 gives 4 / 4 + 1 = 2. Position 1 falls
    // inside "Jan", where position + 3 is not a blank, so it gives 0.
    if (position < 0 || position + 3 >= length) return 0;
    return gMonthTable[position + 3] == ' ' ? static_cast<int>(position / 4 + 1) : 0;
}

CString gGetProductReleaseLine() {
    const TVersionRecord& r = Record();
    CString text = gFormatA(CStringU("%s "), Text(r.pszProductName));
    if (IsPresent(Edition())) text += gFormatA(CStringU(" %s"), Edition());
    text += gFormatA(CStringU(" %d.%d"), r.nMajor, r.nMinor);
    if (IsPresent(ReleaseKind())) text += gFormatA(CStringU(".%s"), ReleaseKind());
    return text;
}

CString gGetProductAndVersionText() {
    const TVersionRecord& r = Record();
    return gFormatA(CStringU(u"%s %d.%d"), Text(r.pszProductName), r.nMajor, r.nMinor);
}

CString gGetVersionNumberText() {
    const TVersionRecord& r = Record();
    return gFormatA(CStringU("%d.%d"), r.nMajor, r.nMinor);
}

CString gGetPlatformText() {
    // Wine is checked first, so the record's platform index has no effect there.
    if (qcore::gIsWine()) return CString("Linux");
    return CString(Entry(Record().apszPlatforms, Record().nPlatform));
}

CString gGetProductName() {
    return CString(Text(Record().pszProductName));
}

CString gGetEditionText() {
    return CString(Edition());
}

CString gGetEmptyVersionText() {
    return CString();
}

bool gIsEvaluationVersion() {
    return false;
}

bool gIsVersionExpired() {
    return false;
}
