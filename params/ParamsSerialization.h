// How the records of the circuit-parameter model go into a Boost archive: one template per record
// over the archive type, visiting the fields in their file order, each under its XML element
// name. Internal to params: include it only where an archive is instantiated.
#pragma once

#include "params/ParamsArchive.h"
#include "params/TCircuitParams.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/variant.hpp>
#include <boost/serialization/vector.hpp>

#include <cstring>
#include <deque>
#include <new>
#include <string>

// A CStringU is its text bytes without the marker, up to the first zero, as one string "s".
template <class Archive>
void SaveStringToArchive(Archive& archive, const CStringU& text) {
    const char* bytes = text.GetText();
    std::string s(bytes, ::strnlen(bytes, text.GetByteCount()));
    archive << boost::serialization::make_nvp("s", s);
}

// Bytes with one at 0x80 or above are UTF-8 text; others are plain 7-bit text.
template <class Archive>
void LoadStringFromArchive(Archive& archive, CStringU& text) {
    std::string s;
    archive >> boost::serialization::make_nvp("s", s);
    const std::size_t length = ::strnlen(s.data(), s.size());
    bool utf8 = false;
    for (std::size_t i = 0; i < length && !utf8; ++i)
        utf8 = static_cast<unsigned char>(s[i]) >= 0x80;
    if (utf8)
        text.FromUtf8(s.data(), length);
    else
        text.SetRaw(s.data(), length);
}

namespace params::detail {

// Converted values must stay distinct objects while the archive is open: Boost tracks every
// parameter value by its address, and a value written from a reused address would be written as
// a reference to the earlier one. The archive owns these copies until it is destroyed.
struct TWriteArena {
    std::deque<TParamValue> mValues;
    std::deque<TParamValueMap> mMaps;
};

inline char gWriteArenaKey;

template <class Archive>
TWriteArena& gGetWriteArena(Archive& archive) {
    return archive.template get_helper<TWriteArena>(&gWriteArenaKey);
}

} // namespace params::detail

namespace boost::serialization {

template <class Archive>
void save(Archive& ar, const CStringU& text, const unsigned int) {
    SaveStringToArchive(ar, text);
}
template <class Archive>
void load(Archive& ar, CStringU& text, const unsigned int) {
    LoadStringFromArchive(ar, text);
}
template <class Archive>
void serialize(Archive& ar, CStringU& text, const unsigned int version) {
    split_free(ar, text, version);
}

template <class T, class Archive>
void LoadAlternative(Archive& ar, TParamValue& value) {
    T loaded{};
    ar >> boost::serialization::make_nvp("value", loaded);
    value = loaded;
    ar.reset_object_address(&boost::get<T>(value), &loaded);
}

// Boost's own load with one more check: an index below 0 is as foreign as one above 3.
template <class Archive>
void load(Archive& ar, TParamValue& value, const unsigned int) {
    int which = 0;
    ar >> BOOST_SERIALIZATION_NVP(which);
    switch (which) {
    case 0:
        LoadAlternative<bool>(ar, value);
        break;
    case 1:
        LoadAlternative<int>(ar, value);
        break;
    case 2:
        LoadAlternative<double>(ar, value);
        break;
    case 3:
        LoadAlternative<CStringU>(ar, value);
        break;
    default:
        throw boost::archive::archive_exception(
            boost::archive::archive_exception::unsupported_version);
    }
}

template <class Archive>
void serialize(Archive& ar, TBidirectionalStringToIntMap& map, const unsigned int) {
    ar& make_nvp("mIndex", map.mIndex);
    ar& make_nvp("mTable", map.mTable);
}

template <class Archive>
void serialize(Archive& ar, TModelClassHeader& header, const unsigned int) {
    ar& make_nvp("msName", header.msName);
    ar& make_nvp("msType", header.msType);
    ar& make_nvp("mnLevel", header.mnLevel);
    ar& make_nvp("mdVersion", header.mdVersion);
    ar& make_nvp("msDescription", header.msDescription);
}

template <class Archive>
void save(Archive& ar, const TParamDef& def, const unsigned int) {
    TParamValue& value = params::detail::gGetWriteArena(ar).mValues.emplace_back(def.mValue);
    gEncodeParamValue(value);
    ar << make_nvp("msName", def.msName);
    ar << make_nvp("Value", value);
    ar << make_nvp("mIsSet", def.mIsSet);
    ar << make_nvp("msUnits", def.msUnits);
    ar << make_nvp("msDescription", def.msDescription);
    ar << make_nvp("mAliases", def.mAliases);
}
template <class Archive>
void load(Archive& ar, TParamDef& def, const unsigned int) {
    // A value the file holds as a reference to an earlier one leaves this one as it was.
    TParamValue value = def.mValue;
    ar >> make_nvp("msName", def.msName);
    ar >> make_nvp("Value", value);
    ar >> make_nvp("mIsSet", def.mIsSet);
    ar >> make_nvp("msUnits", def.msUnits);
    ar >> make_nvp("msDescription", def.msDescription);
    ar >> make_nvp("mAliases", def.mAliases);
    gDecodeParamValue(value);
    def.mValue = value;
}
template <class Archive>
void serialize(Archive& ar, TParamDef& def, const unsigned int version) {
    split_free(ar, def, version);
}

template <class Archive>
void serialize(Archive& ar, TParamDefs& defs, const unsigned int) {
    if constexpr (Archive::is_loading::value) defs.clear();
    ar& make_nvp("ParamDefList", static_cast<std::vector<TParamDef>&>(defs));
}

template <class Archive>
void serialize(Archive& ar, TModelClassDef& classDef, const unsigned int) {
    ar& make_nvp("mHeader", classDef.mHeader);
    ar& make_nvp("mModelParamDefs", classDef.mModelParamDefs);
    ar& make_nvp("mDeviceParamDefs", classDef.mDeviceParamDefs);
    ar& make_nvp("mStateParamDefs", classDef.mStateParamDefs);
}

template <class Archive>
void serialize(Archive& ar, TModelHeader& header, const unsigned int) {
    ar& make_nvp("mnSubckt", header.mnSubckt);
    ar& make_nvp("msName", header.msName);
    ar& make_nvp("msClass", header.msClass);
    ar& make_nvp("msType", header.msType);
}

template <class Archive>
void serialize(Archive& ar, TModelData& model, const unsigned int) {
    ar& make_nvp("mModelHeader", model.mModelHeader);
    ar& make_nvp("mpModelClassDef", model.mpModelClassDef);
    ar& make_nvp("mModelParamValues", model.mModelParamValues);
}

template <class Archive>
void serialize(Archive& ar, TDeviceHeader& header, const unsigned int) {
    ar& make_nvp("mnSubckt", header.mnSubckt);
    ar& make_nvp("msName", header.msName);
}

template <class Archive>
void save(Archive& ar, const TDeviceData& device, const unsigned int) {
    params::detail::TWriteArena& arena = params::detail::gGetWriteArena(ar);
    TParamValueMap& deviceValues = arena.mMaps.emplace_back(device.mDeviceParamValues);
    gEncodeParamValues(deviceValues);
    TParamValueMap& stateValues = arena.mMaps.emplace_back(device.mStateParamValues);
    gEncodeParamValues(stateValues);
    ar << make_nvp("mDeviceHeader", device.mDeviceHeader);
    ar << make_nvp("mModelHeader", device.mModelHeader);
    ar << make_nvp("mpModelClassDef", device.mpModelClassDef);
    ar << make_nvp("mpModelData", device.mpModelData);
    ar << make_nvp("mDeviceParamValues", deviceValues);
    ar << make_nvp("mStateParamValues", stateValues);
}
template <class Archive>
void load(Archive& ar, TDeviceData& device, const unsigned int) {
    ar >> make_nvp("mDeviceHeader", device.mDeviceHeader);
    ar >> make_nvp("mModelHeader", device.mModelHeader);
    ar >> make_nvp("mpModelClassDef", device.mpModelClassDef);
    ar >> make_nvp("mpModelData", device.mpModelData);
    ar >> make_nvp("mDeviceParamValues", device.mDeviceParamValues);
    ar >> make_nvp("mStateParamValues", device.mStateParamValues);
    gDecodeParamValues(device.mDeviceParamValues);
    gDecodeParamValues(device.mStateParamValues);
}
template <class Archive>
void serialize(Archive& ar, TDeviceData& device, const unsigned int version) {
    split_free(ar, device, version);
}

template <class Archive>
void serialize(Archive& ar, TCircuitParams& params, const unsigned int) {
    ar& make_nvp("mSubcktTable", params.mSubcktTable);
    ar& make_nvp("mModelClasses", params.mModelClasses);
    ar& make_nvp("mOpticalClasses", params.mOpticalClasses);
    ar& make_nvp("mCircuitModelDatasets", params.mCircuitModelDatasets);
    ar& make_nvp("mCircuitDeviceDatasets", params.mCircuitDeviceDatasets);
}

// A record that a pointer brings in as a new object is made on the heap by Boost; the reading
// archive notes it so that the model can take it over.
template <class Archive>
void load_construct_data(Archive& ar, TModelClassDef* classDef, const unsigned int) {
    ::new (classDef) TModelClassDef();
    ar.GetLoadGuard().mFreshClasses.push_back(classDef);
}
template <class Archive>
void load_construct_data(Archive& ar, TModelData* model, const unsigned int) {
    ::new (model) TModelData();
    ar.GetLoadGuard().mFreshModels.push_back(model);
}

} // namespace boost::serialization
