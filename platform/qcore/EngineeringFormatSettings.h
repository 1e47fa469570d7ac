// The core library's engineering-number settings: which suffix table reads numbers, how many
// digits are shown and how the text is decorated. Callers pass `indeterminate` when they have no
// preference of their own and get the setting's value back.
#pragma once

#include <boost/logic/tribool.hpp>

enum TeUnitScale : unsigned {
    UnitScaleSI = 0,
    UnitScaleSpice = 1,
    UnitScaleHSpice = 2,
    UnitScaleScientific = 3,
    UnitScaleEngineering = 4,
    UnitScaleUndefined = 5,
};

namespace qcore {

// Thread rule: read from any thread; the setters are for start-up, the settings pages and tests.
class TEngineeringFormatSettings {
public:
    bool GetValidEngineeringFormatUseSiSuffixInsteadOfSpice(boost::logic::tribool useSi) const;
    TeUnitScale GetValidEngineeringFormatUnitScale(TeUnitScale scale) const;
    bool GetValidEngineeringFormatRemoveTrailingZeroes(boost::logic::tribool remove) const;
    bool GetValidEngineeringFormatRemoveZeroExponents(boost::logic::tribool remove) const;
    unsigned GetDefaultEngineeringFormatDigits() const { return mnDigits; }
    TeUnitScale GetDefaultEngineeringFormatUnitScale() const { return meScale; }

    void SetUseSiSuffixInsteadOfSpice(bool useSi) { mbUseSi = useSi; }
    void SetDefaultUnitScale(TeUnitScale scale) { meScale = scale > UnitScaleEngineering ? UnitScaleSI : scale; }
    void SetRemoveTrailingZeroes(bool remove) { mbRemoveTrailingZeroes = remove; }
    void SetRemoveZeroExponents(bool remove) { mbRemoveZeroExponents = remove; }
    void SetDefaultDigits(unsigned digits);

private:
    bool mbUseSi = false; // netlists read with the SPICE table
    TeUnitScale meScale = UnitScaleSI;
    bool mbRemoveTrailingZeroes = true;
    bool mbRemoveZeroExponents = false;
    unsigned mnDigits = 4;
};

// The process's one settings object.
TEngineeringFormatSettings& gGetEngineeringFormatSettings();

} // namespace qcore
