/*
 * Holds the circuit-parameter model's behaviour: a two-way subcircuit name and index table, the
 * ordering of class headers, conversion of loose values into parameter values, and models and
 * devices that link to their class and model data by name. Links are resolved when a record is
 * added and again on each successful find, so returned records point into the current tables. The
 * parameter lists and name indexes are built on first use, while they are still empty, and are
 * cached afterwards.
 */
#include "params/TCircuitParams.h"

#include "foundation/UndefinedNumber.h"

#include <cmath>
#include <limits>

// ---------------------------------------------------------------- subcircuit table

int TBidirectionalStringToIntMap::Add(const CStringU& name, int index) {
    // A known name keeps its first index. For example, Add("x", 2) followed by Add("x", 5) returns
    // 2 both times and leaves the table as it was.
    const auto known = mIndex.find(name);
    if (known != mIndex.end()) return known->second;
    if (index < 0) return -1; // no position to store it at
    mIndex.emplace(name, index);
    // The table grows to index + 1 and fills the gaps with empty names. Add("a", 3) on an empty
    // table gives 4 slots, and slots 0 to 2 stay empty.
    if (static_cast<std::size_t>(index) >= mTable.size())
        mTable.resize(static_cast<std::size_t>(index) + 1);
    mTable[static_cast<std::size_t>(index)] = name;
    return index;
}

int TBidirectionalStringToIntMap::GetIndex(const CStringU& name) const {
    const auto it = mIndex.find(name);
    return it == mIndex.end() ? -1 : it->second;
}

CStringU TBidirectionalStringToIntMap::GetName(int index) const {
    // An index outside the table, or a gap, gives an empty name.
    if (index < 0 || static_cast<std::size_t>(index) >= mTable.size()) return CStringU();
    return mTable[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------- class headers

bool gAreVersionsEqual(double a, double b) {
    // An absolute tolerance comes first, then one relative to the power of two just above the
    // larger magnitude. For 1.0 and 1.0 + 5e-13, frexp gives exponent 1, so the limit is 2e-12 and
    // they are equal. For 2.0 and 2.01 the limit is 4e-12, and 0.01 exceeds it.
    const double difference = std::fabs(a - b);
    if (difference <= 1e-28) return true;
    int exponent = 0;
    std::frexp(std::fmax(std::fabs(a), std::fabs(b)), &exponent);
    return difference <= 1e-12 * std::ldexp(1.0, exponent);
}

bool operator<(const TModelClassHeader& a, const TModelClassHeader& b) {
    if (a.msType != b.msType) return a.msType < b.msType;
    if (a.msName != b.msName) return a.msName < b.msName;
    if (a.mnLevel != b.mnLevel) return a.mnLevel < b.mnLevel;
    // Versions within the tolerance count as equal, and the order falls through to the
    // description.
    if (!gAreVersionsEqual(a.mdVersion, b.mdVersion)) return a.mdVersion < b.mdVersion;
    return a.msDescription < b.msDescription;
}

// ---------------------------------------------------------------- values

void ApplyParamValues(std::vector<TParamDef>& defs, const TParamValueMap& values) {
    // Only definitions whose name the map finds are marked set and given the value. Other
    // definitions keep their own value, and map entries without a definition are ignored.
    for (TParamDef& def : defs) {
        const auto it = values.find(def.msName);
        if (it == values.end()) continue;
        def.mIsSet = 1;
        def.mValue = it->second;
    }
}

void SetParamValueFromAny(int kind, const boost::any& any, TParamValue& value) {
    // The kind picks the type stored: 1 bool, 2 int, 3 double, 5 string, and 7 the undefined
    // double. Any other kind leaves the value untouched. An empty or other-typed any throws
    // bad_any_cast.
    switch (kind) {
    case 1:
        if (const bool* b = boost::any_cast<bool>(&any)) {
            value = *b;
        } else if (const double* d = boost::any_cast<double>(&any)) {
            // A NaN becomes whatever gIsUndefinedDouble says. Any other double is true unless its
            // magnitude is at most 1e-28, so 1e-30 gives false and 0.5 gives true.
            if (std::isnan(*d))
                value = gIsUndefinedDouble(*d);
            else
                value = !(std::fabs(*d) <= 1e-28);
        } else if (const int* i = boost::any_cast<int>(&any)) {
            value = *i != 0;
        } else {
            throw boost::bad_any_cast();
        }
        break;
    case 2:
        if (const int* i = boost::any_cast<int>(&any)) {
            value = *i;
        } else if (const double* d = boost::any_cast<double>(&any)) {
            // The double is rounded by rint with the current rounding mode, so under the default
            // 2.5 becomes 2 and 2.6 becomes 3. A value such as 3e9 is out of range and stores the
            // lowest int.
            const double r = std::rint(*d);
            // NaN fails both comparisons and so lands on the lowest int as well.
            const bool fits = r >= static_cast<double>(std::numeric_limits<int>::min()) &&
                              r <= static_cast<double>(std::numeric_limits<int>::max());
            value = fits ? static_cast<int>(r) : std::numeric_limits<int>::min();
        } else if (const bool* b = boost::any_cast<bool>(&any)) {
            value = *b ? 1 : 0;
        } else {
            throw boost::bad_any_cast();
        }
        break;
    case 3:
        if (const double* d = boost::any_cast<double>(&any)) {
            value = *d;
        } else if (const int* i = boost::any_cast<int>(&any)) {
            value = static_cast<double>(*i);
        } else if (const bool* b = boost::any_cast<bool>(&any)) {
            value = *b ? 1.0 : 0.0;
        } else {
            throw boost::bad_any_cast();
        }
        break;
    case 5:
        if (const CStringU* s = boost::any_cast<CStringU>(&any))
            value = *s;
        else
            throw boost::bad_any_cast();
        break;
    case 7:
        // The any is not looked at for this kind.
        value = gGetUndefinedDouble();
        break;
    default:
        break;
    }
}

namespace {

// The value named without case: exact first, then through the index, which is filled once from
// the value map (a name equal without case to an earlier one is not entered again).
TParamValue FindValueNoCase(const TParamValueMap& values,
                            std::map<CStringU, CStringU, TStringLessNoCase>& index,
                            const CStringU& name) {
    // A name found nowhere yields bool false, which looks the same as a stored false.
    TParamValue result = false;
    const auto exact = values.find(name);
    if (exact != values.end()) return exact->second;
    // With an empty value map the index stays empty, and this scan is repeated on each call.
    if (index.empty()) {
        for (const auto& entry : values)
            index.emplace(entry.first, entry.first);
    }
    const auto found = index.find(name);
    if (found != index.end()) {
        const auto it = values.find(found->second);
        if (it != values.end()) result = it->second;
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------- models and devices

void TModelData::ResolveLinks(TCircuitParams& params) {
    // The link is null when no model class has that name.
    mpModelClassDef = params.FindModelClass(mModelHeader.msClass);
}

const TParamDefs& TModelData::GetParamDefs() {
    // The class's model definitions are copied and given this model's values once. Without a class
    // link the list stays empty and the build is tried again on the next call.
    if (mParamDefs.empty() && mpModelClassDef) {
        mParamDefs = mpModelClassDef->mModelParamDefs;
        ApplyParamValues(mParamDefs, mModelParamValues);
    }
    return mParamDefs;
}

TParamValue TModelData::GetParamValueNoCase(const CStringU& name) {
    return FindValueNoCase(mModelParamValues, mNameIndex, name);
}

void TDeviceData::ResolveLinks(TCircuitParams& params) {
    mpModelClassDef = params.FindModelClass(mModelHeader.msClass);
    // FindModelData also resolves the found model's own class link.
    mpModelData = params.FindModelData(mModelHeader.mnSubckt, mModelHeader.msName);
}

TParamDefs TDeviceData::GetModelParamDefs() const {
    if (!mpModelData) return TParamDefs();
    // This fills the model's cached list through the link even though this method is const, and
    // the caller receives a copy.
    return mpModelData->GetParamDefs();
}

TParamDefs TDeviceData::GetDeviceParamDefs() const {
    // Unlike the model's list, the device's list is rebuilt on every call.
    if (!mpModelClassDef) return TParamDefs();
    TParamDefs defs = mpModelClassDef->mDeviceParamDefs;
    ApplyParamValues(defs, mDeviceParamValues);
    return defs;
}

TParamDefs TDeviceData::GetStateParamDefs() const {
    if (!mpModelClassDef) return TParamDefs();
    TParamDefs defs = mpModelClassDef->mStateParamDefs;
    ApplyParamValues(defs, mStateParamValues);
    return defs;
}

TParamValue TDeviceData::GetDeviceParamValueNoCase(const CStringU& name) {
    return FindValueNoCase(mDeviceParamValues, mNameIndex, name);
}

// ---------------------------------------------------------------- the model

void TCircuitParams::AddSubcircuit(const CStringU& name, int index) {
    // The dataset entries are made under the given index even when Add keeps an earlier index or
    // refuses a negative one, so lists for that index exist with no records in them.
    mSubcktTable.Add(name, index);
    mCircuitModelDatasets[index];
    mCircuitDeviceDatasets[index];
}

void TCircuitParams::AddModelClass(const TModelClassDef& classDef) {
    // The key is the header's name alone, and emplace keeps the first class of a name.
    mModelClasses.emplace(classDef.mHeader.msName, classDef);
}

void TCircuitParams::AddOpticalClass(const TModelClassDef& classDef) {
    mOpticalClasses.emplace(classDef.mHeader.msName, classDef);
}

void TCircuitParams::AddModelData(TModelData& model) {
    // Links are resolved before the copy is stored, so the stored record carries them. Within a
    // subcircuit the first record of a name is kept.
    model.ResolveLinks(*this);
    mCircuitModelDatasets[model.mModelHeader.mnSubckt].emplace(model.mModelHeader.msName, model);
}

void TCircuitParams::AddDeviceData(TDeviceData& device) {
    device.ResolveLinks(*this);
    mCircuitDeviceDatasets[device.mDeviceHeader.mnSubckt].emplace(device.mDeviceHeader.msName,
                                                                  device);
}

TModelClassDef* TCircuitParams::FindModelClass(const CStringU& name) {
    const auto it = mModelClasses.find(name);
    return it == mModelClasses.end() ? nullptr : &it->second;
}

const TModelClassDef* TCircuitParams::FindModelClass(const CStringU& name) const {
    const auto it = mModelClasses.find(name);
    return it == mModelClasses.end() ? nullptr : &it->second;
}

TModelClassDef* TCircuitParams::FindOpticalClass(const CStringU& name) {
    const auto it = mOpticalClasses.find(name);
    return it == mOpticalClasses.end() ? nullptr : &it->second;
}

const TModelClassDef* TCircuitParams::FindOpticalClass(const CStringU& name) const {
    const auto it = mOpticalClasses.find(name);
    return it == mOpticalClasses.end() ? nullptr : &it->second;
}

TModelData* TCircuitParams::FindModelData(int subckt, const CStringU& name) {
    const auto outer = mCircuitModelDatasets.find(subckt);
    if (outer == mCircuitModelDatasets.end()) return nullptr;
    const auto inner = outer->second.find(name);
    if (inner == outer->second.end()) return nullptr;
    // Resolving again on each find makes the links follow the class and model tables as they are
    // now.
    inner->second.ResolveLinks(*this);
    return &inner->second;
}

TModelData* TCircuitParams::FindModelData(const CStringU& subckt, const CStringU& name) {
    const int index = GetSubcktIndex(subckt);
    // An unknown subcircuit name gives -1, and with it a null result.
    return index == -1 ? nullptr : FindModelData(index, name);
}

TDeviceData* TCircuitParams::FindDeviceData(int subckt, const CStringU& name) {
    // This guard also covers the by-name overload, which passes -1 for an unknown subcircuit.
    if (subckt == -1) return nullptr;
    const auto outer = mCircuitDeviceDatasets.find(subckt);
    if (outer == mCircuitDeviceDatasets.end()) return nullptr;
    const auto inner = outer->second.find(name);
    if (inner == outer->second.end()) return nullptr;
    inner->second.ResolveLinks(*this);
    return &inner->second;
}

TDeviceData* TCircuitParams::FindDeviceData(const CStringU& subckt, const CStringU& name) {
    return FindDeviceData(GetSubcktIndex(subckt), name);
}

TDeviceData* TCircuitParams::FindDeviceNoCase(const CStringU& subckt, const CStringU& name) {
    // The index is built once from subcircuits 0 to GetCount() - 1, taking each index's name from
    // the table. Each key is mapped to itself so that a match returns the spelling stored in the
    // model, which the exact lookups below need.
    if (mDeviceIndex.empty() && mSubcktTable.GetCount() > 0) {
        for (int i = 0; i < mSubcktTable.GetCount(); ++i) {
            const CStringU subcktName = mSubcktTable.GetName(i);
            for (const TDeviceListItem& item : GetDeviceList(i)) {
                const TStringPair key(subcktName, item.msDeviceName);
                mDeviceIndex.emplace(key, key);
            }
        }
    }
    const auto found = mDeviceIndex.find(TStringPair(subckt, name));
    if (found == mDeviceIndex.end()) return nullptr;
    const int index = mSubcktTable.GetIndex(found->second.first);
    if (index == -1) return nullptr;
    return FindDeviceData(index, found->second.second);
}

std::vector<TModelListItem> TCircuitParams::GetModelList(int subckt) const {
    std::vector<TModelListItem> list;
    // A subcircuit of -1 lists every subcircuit. Any other value gives a range of at most one
    // entry, and an unknown index gives first equal to last and an empty list.
    auto first = subckt == -1 ? mCircuitModelDatasets.begin() : mCircuitModelDatasets.find(subckt);
    auto last = first;
    if (subckt == -1)
        last = mCircuitModelDatasets.end();
    else if (first != mCircuitModelDatasets.end())
        ++last;
    for (auto outer = first; outer != last; ++outer) {
        for (const auto& [name, model] : outer->second) {
            TModelListItem item;
            item.mnSubckt = outer->first;
            item.msModelName = name;
            item.msModelType = model.mModelHeader.msType;
            // Without a class link the level and class name keep the item's defaults.
            if (model.mpModelClassDef) {
                item.mnClassLevel = model.mpModelClassDef->mHeader.mnLevel;
                item.msClassName = model.mpModelClassDef->mHeader.msName;
            }
            list.push_back(std::move(item));
        }
    }
    return list;
}

std::vector<TDeviceListItem> TCircuitParams::GetDeviceList(int subckt) const {
    std::vector<TDeviceListItem> list;
    auto first =
        subckt == -1 ? mCircuitDeviceDatasets.begin() : mCircuitDeviceDatasets.find(subckt);
    auto last = first;
    if (subckt == -1)
        last = mCircuitDeviceDatasets.end();
    else if (first != mCircuitDeviceDatasets.end())
        ++last;
    for (auto outer = first; outer != last; ++outer) {
        for (const auto& [name, device] : outer->second) {
            TDeviceListItem item;
            item.mnSubckt = outer->first;
            item.msDeviceName = name;
            // Items carry the model header as stored and do not resolve links.
            item.msModelType = device.mModelHeader.msType;
            item.mnModelSubckt = device.mModelHeader.mnSubckt;
            item.msModelName = device.mModelHeader.msName;
            list.push_back(std::move(item));
        }
    }
    return list;
}
