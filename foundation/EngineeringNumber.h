// Numbers as netlists write them: a decimal number with a SPICE or SI scale suffix ("1.5k",
// "10MEG", "2.2u", "5%"), read into doubles and written back as engineering text.
#pragma once

#include "foundation/CStringU.h"
#include "platform/qcore/EngineeringFormatSettings.h"

enum TeEngineeringFormatOption : unsigned {
    EngineeringFormatDecimalPlaces = 0,
    EngineeringFormatAligned = 1,
    EngineeringFormatRemoveTrailingZeroes = 2,
    EngineeringFormatKeepTrailingZeroes = 3,
    EngineeringFormatRemoveZeroExponent = 4,
    EngineeringFormatKeepZeroExponent = 5,
    EngineeringFormatSI = 6,
    EngineeringFormatSpice = 7,
    EngineeringFormatHSpice = 8,
    EngineeringFormatScientific = 9,
    EngineeringFormatEngineering = 10,
    EngineeringFormatNone = 11,
};

// Reads one number at the start of `text`. Answers an empty text on success, else "Not a number"
// (value 0, end not written) or "Exponent overflow" (the value is stored, infinite or zero).
CStringU gParseEngineeringNumber(const char* text, double* value, const char** end, bool useSiSuffixes);
CStringU gParseEngineeringNumber(const char16_t* text, double* value, const char16_t** end, bool useSiSuffixes);

// The text in the ANSI code page, with the suffix table the settings choose for `useSiSuffixes`.
CStringU gParseEngineeringValue(const CStringU& text, double* value,
                                boost::logic::tribool useSiSuffixes = boost::logic::indeterminate);
CStringU gParseEngineeringValue(const char* text, double* value,
                                boost::logic::tribool useSiSuffixes = boost::logic::indeterminate);

// A digit count of 0 takes the settings' default.
CStringU gFormatEngineeringNumber(double value, unsigned digits, bool significant, bool aligned,
                                  boost::logic::tribool removeTrailingZeroes, TeUnitScale scale,
                                  boost::logic::tribool removeZeroExponents);
CStringU gFormatEngineeringNumber(double value, unsigned digits,
                                  TeEngineeringFormatOption option1 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option2 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option3 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option4 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option5 = EngineeringFormatNone);
CStringU gFormatEngineeringNumber(double value, TeEngineeringFormatOption option1,
                                  TeEngineeringFormatOption option2 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option3 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option4 = EngineeringFormatNone,
                                  TeEngineeringFormatOption option5 = EngineeringFormatNone);
CStringU gFormatEngineeringNumberFull(double value);
CStringU gFormatEngineeringNumberFullSI(double value);
CStringU gFormatEngineeringNumberDistinct(double a, double b, TeUnitScale scale);
CStringU gFormatDoubleFull(double value);

// The suffix for the exponent rounded down to a multiple of three, or null.
const char* gEngineeringSuffix(int exponent, TeUnitScale scale);
int gSiSuffixExponent(char16_t c);
// Applies the SI suffix rules at the position: the exponent (0 for "FT" and "MI", -1 without a
// suffix); a multi-letter suffix leaves the position on its last letter.
int gReadSiSuffix(const char** position, double* factor);
int gReadSiSuffix(const char16_t** position, double* factor);

CStringU gGetUnitScaleKey(TeUnitScale scale);
CStringU gGetUnitScaleName(TeUnitScale scale);
TeUnitScale gValidUnitScale(unsigned scale);
TeEngineeringFormatOption gUnitScaleOption(TeUnitScale scale);

int gGetMinEngineeringDigits();
int gGetMaxEngineeringDigits();
int gGetDefaultEngineeringDigits();
int gValidEngineeringDigits(int n);
int gParseEngineeringDigits(const CStringU& text);
int gGetMinPrecision();
int gGetMaxPrecision();
int gGetDefaultPrecision();
int gValidPrecision(int n);
int gParsePrecision(const CStringU& text);

// A process-wide flag: answers its previous state and leaves it set.
bool gTestAndSetEngineeringFlag();
