// The product's name, version, platform and build, and the texts composed from them. Every text
// comes from one version record fixed when the program is built: the version numbers are the
// project's, the build date and time the compiler's. A release kind or edition whose text begins
// with a blank counts as absent and is left out of the texts. Under Wine the platform is "Linux".
//
// Texts are narrow, in the ANSI code page. Safe on any thread as long as no test swaps the record.
#pragma once

#include "platform/win/CStringT.h"

#include <cstddef>

struct TVersionRecord {
    const char* pszProductName;
    int nPlatform; // index into apszPlatforms
    int nMajor;
    int nMinor;
    int nEdition;             // index into apszEditions
    int nReleaseKind;         // index into apszReleaseKinds
    const char* pszBuildDate; // "May 14 2019", the day padded with a blank
    const char* pszBuildTime; // "20:26:45"
    const char* apszReleaseKinds[4];
    const char* apszEditions[4];
    const char* apszPlatforms[2];
};

// The record of this build.
const TVersionRecord& gGetVersionRecord();
// For tests: the record the texts are composed from (null: this build's again).
void gSetVersionRecordForTesting(const TVersionRecord* record);

// Set at start-up from gGetVersionText, gGetProductVersionText and gGetBuildVersionText.
extern CString gVersionText;
extern CString gProductVersionText;
extern CString gBuildVersionText;

// "Version 2019.2", then " Beta" when there is a release kind.
CString gGetVersionText();
// "Varkon Win64 2019.2" ("Varkon Linux 2019.2" under Wine), the edition before the numbers.
CString gGetProductVersionText();
// The product version text, ".Beta" when there is a release kind, then ".20190514.20:26:45".
CString gGetBuildVersionText();
// The product version text, then ".Beta" when there is a release kind.
CString gGetProductVersionReleaseText();
// ".Beta" when there is a release kind, else empty.
CString gGetReleaseKindSuffix();
// "20190514.20:26:45".
CString gGetBuildStampText();
// The build date as "20190514"; an unknown month name gives month 00.
CString gGetBuildDateText();
// "Varkon " and " 2019.2" (so two blanks), with the edition and release kind where present.
CString gGetProductReleaseLine();
// "Varkon 2019.2".
CString gGetProductAndVersionText();
// "2019.2".
CString gGetVersionNumberText();
// "Win64", or "Linux" under Wine.
CString gGetPlatformText();
CString gGetProductName();
// The edition text as it is, a blank included.
CString gGetEditionText();
CString gGetEmptyVersionText();

// The table of month names that build dates are matched against.
extern const char gMonthTable[];
// The month (1 to 12) of a name found at `position` in gMonthTable; 0 for a position that is
// not the start of a name (or -1, nothing found).
int gMonthNumber(std::ptrdiff_t position);

// Neither an evaluation copy nor a time-limited one exists of this product.
bool gIsEvaluationVersion();
bool gIsVersionExpired();
