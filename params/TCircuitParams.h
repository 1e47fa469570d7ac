// The circuit-parameter model: the parameters of one simulated circuit as the simulator reports
// them. Subcircuits by index and name, model classes with the definitions of their model, device
// and state parameters, and per subcircuit the models and devices with their values.
//
// Links (a model's class, a device's class and model) point into the model's own node-based
// maps; they stay valid while the model lives, since nothing removes entries. Lookups write those
// links and build the name indexes on first use, so even the finding operations change the model.
//
// Thread rule: one thread at a time; nothing here takes a lock.
#pragma once

#include "foundation/CStringU.h"

#include <boost/any.hpp>
#include <boost/variant.hpp>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// A parameter value; the alternatives keep this order (0 bool, 1 int, 2 double, 3 text). A
// numeric value that is not set holds the undefined number as a double.
using TParamValue = boost::variant<bool, int, double, CStringU>;
using TParamValueMap = std::map<CStringU, TParamValue>;
using TStringPair = std::pair<CStringU, CStringU>;

// First names without case; only when neither is less, the second names, also without case.
struct TStringPairLessNoCase {
    bool operator()(const TStringPair& a, const TStringPair& b) const {
        const int first = a.first.CompareNoCase(b.first);
        if (first != 0) return first < 0;
        return a.second.CompareNoCase(b.second) < 0;
    }
};

// Subcircuit names and their indices; entry i of mTable holds the name of index i.
struct TBidirectionalStringToIntMap {
    std::map<CStringU, int> mIndex;
    std::vector<CStringU> mTable;

    // The index held for the name: a new name is entered at `index`, a known one keeps its own.
    // A negative index enters nothing and gives -1.
    int Add(const CStringU& name, int index);
    int GetIndex(const CStringU& name) const;
    int GetCount() const { return static_cast<int>(mTable.size()); }
    // Empty for an index outside the table.
    CStringU GetName(int index) const;
};

struct TModelClassHeader {
    CStringU msName;
    CStringU msType;
    int mnLevel = 0;
    double mdVersion = 0.0;
    CStringU msDescription;

    TModelClassHeader() = default;
    TModelClassHeader(const CStringU& name, const CStringU& type, int level, double version,
                      const CStringU& description)
        : msName(name), msType(type), mnLevel(level), mdVersion(version),
          msDescription(description) {}
};

// Two versions count as equal when they differ by at most 1e-28, or by no more than 1e-12 of the
// power of two just above the larger magnitude.
bool gAreVersionsEqual(double a, double b);
// By type, name, level, version, description.
bool operator<(const TModelClassHeader& a, const TModelClassHeader& b);

struct TParamDef {
    CStringU msName;
    TParamValue mValue = false;
    char mIsSet = 0; // a value has been applied
    CStringU msUnits;
    CStringU msDescription;
    std::set<CStringU> mAliases;
};

class TParamDefs : public std::vector<TParamDef> {
public:
    using std::vector<TParamDef>::vector;
};

struct TModelClassDef {
    TModelClassHeader mHeader;
    TParamDefs mModelParamDefs;
    TParamDefs mDeviceParamDefs;
    TParamDefs mStateParamDefs;
};

struct TModelHeader {
    int mnSubckt = 0;
    CStringU msName;
    CStringU msClass; // name of its class in mModelClasses
    CStringU msType;
};

struct TDeviceHeader {
    int mnSubckt = 0;
    CStringU msName;
};

struct TModelListItem {
    int mnSubckt = 0;
    CStringU msModelName;
    CStringU msModelType;
    int mnClassLevel = 0;
    CStringU msClassName;
};

struct TDeviceListItem {
    int mnSubckt = 0;
    CStringU msDeviceName;
    CStringU msModelType;
    int mnModelSubckt = 0;
    CStringU msModelName;
};

class TCircuitParams;

// One model of one subcircuit.
class TModelData {
public:
    TModelHeader mModelHeader;
    TModelClassDef* mpModelClassDef = nullptr;
    TParamValueMap mModelParamValues;
    // Not saved: built on first use, never rebuilt.
    std::map<CStringU, CStringU, TStringLessNoCase> mNameIndex;
    TParamDefs mParamDefs;

    void ResolveLinks(TCircuitParams& params);
    // The class's model definitions with this model's values applied; built once.
    const TParamDefs& GetParamDefs();
    // The value named without regard to case; false (bool) when absent.
    TParamValue GetParamValueNoCase(const CStringU& name);
};

// One device of one subcircuit.
class TDeviceData {
public:
    TDeviceHeader mDeviceHeader;
    TModelHeader mModelHeader;
    TModelClassDef* mpModelClassDef = nullptr;
    TModelData* mpModelData = nullptr;
    TParamValueMap mDeviceParamValues;
    TParamValueMap mStateParamValues;
    // Not saved: built on first use, never rebuilt.
    std::map<CStringU, CStringU, TStringLessNoCase> mNameIndex;

    void ResolveLinks(TCircuitParams& params);
    // Empty without a linked model (or class).
    TParamDefs GetModelParamDefs() const;
    TParamDefs GetDeviceParamDefs() const;
    TParamDefs GetStateParamDefs() const;
    TParamValue GetDeviceParamValueNoCase(const CStringU& name);
};

class TCircuitParams {
public:
    using TModelMap = std::map<CStringU, TModelData>;
    using TDeviceMap = std::map<CStringU, TDeviceData>;

    TBidirectionalStringToIntMap mSubcktTable;
    std::map<CStringU, TModelClassDef> mModelClasses;
    std::map<CStringU, TModelClassDef> mOpticalClasses;
    std::map<int, TModelMap> mCircuitModelDatasets;
    std::map<int, TDeviceMap> mCircuitDeviceDatasets;
    // Not saved: (subcircuit, device) names without case, built on the first lookup without case.
    std::map<TStringPair, TStringPair, TStringPairLessNoCase> mDeviceIndex;
    // Not saved: records that a params file brought in through a link rather than inside the
    // maps; the model owns them so that the links stay valid.
    std::vector<std::shared_ptr<TModelClassDef>> mLoadedClasses;
    std::vector<std::shared_ptr<TModelData>> mLoadedModels;

    void AddSubcircuit(const CStringU& name, int index);
    // An existing entry of the same name stays; the new one is dropped.
    void AddModelClass(const TModelClassDef& classDef);
    void AddOpticalClass(const TModelClassDef& classDef);
    // Links the given record, then inserts a copy; an existing entry of the same name stays.
    void AddModelData(TModelData& model);
    void AddDeviceData(TDeviceData& device);

    // Null when there is no class of that name.
    TModelClassDef* FindModelClass(const CStringU& name);
    const TModelClassDef* FindModelClass(const CStringU& name) const;
    TModelClassDef* FindOpticalClass(const CStringU& name);
    const TModelClassDef* FindOpticalClass(const CStringU& name) const;
    TModelData* FindModelData(int subckt, const CStringU& name);
    TModelData* FindModelData(const CStringU& subckt, const CStringU& name);
    TDeviceData* FindDeviceData(int subckt, const CStringU& name);
    TDeviceData* FindDeviceData(const CStringU& subckt, const CStringU& name);
    TDeviceData* FindDeviceNoCase(const CStringU& subckt, const CStringU& name);

    // -1 lists every subcircuit.
    std::vector<TModelListItem> GetModelList(int subckt) const;
    std::vector<TDeviceListItem> GetDeviceList(int subckt) const;

    int GetSubcktIndex(const CStringU& name) const { return mSubcktTable.GetIndex(name); }
    CStringU GetSubcktName(int index) const { return mSubcktTable.GetName(index); }

    // The params file (ParamsFile.cpp). The format "XML" in any case selects the XML archive,
    // anything else the text archive. Failures raise std::exception with the file's messages.
    void WriteThis(const CStringU& path, const CStringU& format) const;
    void ReadThis(const CStringU& path, const CStringU& format);
};

// Applies the values named exactly like the definitions; sets their flag.
void ApplyParamValues(std::vector<TParamDef>& defs, const TParamValueMap& values);

// Sets `value` from a loosely typed value by kind: 1 truth value, 2 integer, 3 real, 5 text,
// 7 undefined number; other kinds change nothing. Raises boost::bad_any_cast when the held type
// does not suit the kind.
void SetParamValueFromAny(int kind, const boost::any& any, TParamValue& value);
