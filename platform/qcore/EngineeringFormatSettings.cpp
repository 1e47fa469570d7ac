/*
 * Resolves a caller's optional formatting choices against one process-wide settings object: an
 * indeterminate tribool or an out-of-range scale falls back to the stored setting.
 */
#include "EngineeringFormatSettings.h"

namespace qcore {

bool TEngineeringFormatSettings::GetValidEngineeringFormatUseSiSuffixInsteadOfSpice(boost::logic::tribool useSi) const {
    return boost::logic::indeterminate(useSi) ? mbUseSi : static_cast<bool>(useSi);
}

TeUnitScale TEngineeringFormatSettings::GetValidEngineeringFormatUnitScale(TeUnitScale scale) const {
    // UnitScaleUndefined or any larger value takes the stored default scale.
    return scale > UnitScaleEngineering ? meScale : scale;
}

bool TEngineeringFormatSettings::GetValidEngineeringFormatRemoveTrailingZeroes(boost::logic::tribool remove) const {
    return boost::logic::indeterminate(remove) ? mbRemoveTrailingZeroes : static_cast<bool>(remove);
}

bool TEngineeringFormatSettings::GetValidEngineeringFormatRemoveZeroExponents(boost::logic::tribool remove) const {
    return boost::logic::indeterminate(remove) ? mbRemoveZeroExponents : static_cast<bool>(remove);
}

void TEngineeringFormatSettings::SetDefaultDigits(unsigned digits) {
    // Clamped to 1..18, so 0 becomes 1 and 25 becomes 18.
    mnDigits = digits < 1 ? 1 : (digits > 18 ? 18 : digits);
}

TEngineeringFormatSettings& gGetEngineeringFormatSettings() {
    static TEngineeringFormatSettings settings;
    return settings;
}

} // namespace qcore
