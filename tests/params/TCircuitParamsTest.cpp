/*
 * Exercises TCircuitParams, which keeps a table of subcircuit names and indices plus
 * per-subcircuit maps of model and device records, and the helpers that turn raw values into
 * parameter definitions. Tests either build a store by hand or take the filled one MakeRichModel
 * returns. They then check lookups by index and by name, the pointers that adding or finding sets
 * from a record to its class and model, and the case-free searches. They also check the cached
 * lists of effective definitions and the flat model and device listings. Two standalone groups
 * cover the ordering of model class headers under a version tolerance and the conversion of
 * boost::any values by kind.
 */
#include "params/TCircuitParams.h"

#include "ModelSamples.h"

#include <gtest/gtest.h>

#include <climits>

using namespace paramstest;

namespace {

// AddSubcircuit stores each name at the index it is given. Names are compared exactly, so the
// upper-case "X1" misses and yields -1, while the empty name is a normal entry at index 0.
TEST(SubcircuitTable, IndicesNamesAndKnownNames) {
    TCircuitParams p;
    p.AddSubcircuit(U8(""), 0);
    p.AddSubcircuit(U8("x1"), 1);
    p.AddSubcircuit(U8("x1.x\xC3\xA9"), 2);
    EXPECT_EQ(p.mSubcktTable.GetCount(), 3);
    EXPECT_EQ(p.GetSubcktIndex(U8("")), 0);
    EXPECT_EQ(p.GetSubcktIndex(U8("x1")), 1);
    EXPECT_EQ(p.GetSubcktIndex(U8("x1.x\xC3\xA9")), 2);
    EXPECT_EQ(p.GetSubcktIndex(U8("X1")), -1);
    EXPECT_EQ(p.GetSubcktName(1), U8("x1"));

    // A known name keeps its index and the table stays; the maps still appear under the index
    // that was asked for.
    EXPECT_EQ(p.mSubcktTable.Add(U8("x1"), 7), 1);
    // Re-adding "x1" with index 5 must leave the table alone, yet still create map entries under
    // 5, as the next checks show.
    p.AddSubcircuit(U8("x1"), 5);
    EXPECT_EQ(p.mSubcktTable.GetCount(), 3);
    // mIndex must stay at three entries too, so the duplicate name left no second key behind.
    EXPECT_EQ(p.mSubcktTable.mIndex.size(), 3u);
    EXPECT_EQ(p.GetSubcktIndex(U8("x1")), 1);
    EXPECT_EQ(p.mCircuitModelDatasets.count(5), 1u);
    EXPECT_EQ(p.mCircuitDeviceDatasets.count(5), 1u);

    // Nothing to read outside the table, no position to store a negative index at.
    EXPECT_EQ(p.GetSubcktName(3), CStringU());
    // A negative index counts as outside the table just as 3 does, and both yield an empty string
    // rather than a failure.
    EXPECT_EQ(p.GetSubcktName(-1), CStringU());
    // Add refuses a negative index by returning -1 and records nothing, which the lookup below
    // confirms.
    EXPECT_EQ(p.mSubcktTable.Add(U8("neg"), -1), -1);
    EXPECT_EQ(p.GetSubcktIndex(U8("neg")), -1);
}

// Each miss has its own cause: a negative index, an unknown subcircuit name, an index past the
// table, a name absent from an existing subcircuit, or a class absent from the class maps. The
// dotted name "x1.amp" does resolve. The model class "bsim4" is not found among optical classes,
// so the two class maps are searched separately.
TEST(CircuitParams, LookupsFindNothingWhereThereIsNothing) {
    TCircuitParams p = MakeRichModel();
    EXPECT_EQ(p.FindDeviceData(-1, U8("m1")), nullptr);
    EXPECT_EQ(p.FindDeviceData(U8("x9"), U8("m1")), nullptr);
    EXPECT_EQ(p.FindDeviceData(7, U8("m1")), nullptr);
    EXPECT_EQ(p.FindDeviceData(1, U8("m2")), nullptr);
    EXPECT_EQ(p.FindModelData(1, U8("pch")), nullptr);
    EXPECT_EQ(p.FindModelData(U8("x9"), U8("nch")), nullptr);
    EXPECT_EQ(p.FindModelClass(U8("nothing")), nullptr);
    EXPECT_NE(p.FindDeviceData(U8("x1.amp"), U8("m1")), nullptr);
    EXPECT_NE(p.FindOpticalClass(U8("wg")), nullptr);
    EXPECT_EQ(p.FindOpticalClass(U8("bsim4")), nullptr);
}

// The checks compare addresses, so the links point at the entries inside this store's own maps,
// not at copies.
TEST(CircuitParams, AddingAndFindingSetTheLinks) {
    TCircuitParams p = MakeRichModel();
    TModelData* nch = p.FindModelData(1, U8("nch"));
    ASSERT_NE(nch, nullptr);
    EXPECT_EQ(nch->mpModelClassDef, &p.mModelClasses.at(U8("bsim4")));

    TDeviceData* m1 = p.FindDeviceData(1, U8("m1"));
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->mpModelClassDef, &p.mModelClasses.at(U8("bsim4")));
    EXPECT_EQ(m1->mpModelData, nch);

    // A device whose model and class are missing links to nothing.
    TDeviceData* c1 = p.FindDeviceData(1, U8("c1"));
    ASSERT_NE(c1, nullptr);
    // With neither class nor model to link to, both definition lists below come back empty rather
    // than failing.
    EXPECT_EQ(c1->mpModelClassDef, nullptr);
    EXPECT_EQ(c1->mpModelData, nullptr);
    EXPECT_TRUE(c1->GetModelParamDefs().empty());
    EXPECT_TRUE(c1->GetDeviceParamDefs().empty());

    // A lookup sets a link that was cleared; adding keeps the first record of a name.
    m1->mpModelData = nullptr;
    // The cleared pointer comes back after a lookup by name, so each find re-establishes the link
    // instead of trusting what is stored.
    EXPECT_EQ(p.FindDeviceData(U8("x1.amp"), U8("m1"))->mpModelData, nch);
    TModelData other;
    other.mModelHeader.mnSubckt = 1;
    other.mModelHeader.msName = U8("nch");
    other.mModelHeader.msClass = U8("r");
    // AddModelData links the record passed in to class "r" even though "nch" already exists in
    // subcircuit 1. The store keeps its first record, so the lookup below still reports class
    // bsim4.
    p.AddModelData(other);
    EXPECT_EQ(other.mpModelClassDef, &p.mModelClasses.at(U8("r")));
    EXPECT_EQ(p.FindModelData(1, U8("nch"))->mModelHeader.msClass, U8("bsim4"));
}

// Two devices whose names differ only by case live side by side, since the exact lookups below
// return distinct records.
TEST(CircuitParams, DeviceLookupWithoutCase) {
    TCircuitParams p;
    p.AddSubcircuit(U8("Top"), 0);
    p.AddSubcircuit(U8("x1"), 1);
    for (const char* name : {"m1", "M1", "q7"}) {
        TDeviceData d;
        d.mDeviceHeader.mnSubckt = 0;
        d.mDeviceHeader.msName = U8(name);
        p.AddDeviceData(d);
    }
    TDeviceData* lower = p.FindDeviceData(0, U8("m1"));
    TDeviceData* upper = p.FindDeviceData(0, U8("M1"));
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    // "M1" comes first in the device map's order, so it is the one found without case.
    EXPECT_EQ(p.FindDeviceNoCase(U8("TOP"), U8("m1")), upper);
    EXPECT_EQ(p.FindDeviceNoCase(U8("top"), U8("Q7")), p.FindDeviceData(0, U8("q7")));
    // Subcircuit names match without case as well, as "TOP" finds "Top". Subcircuit 1 ("x1")
    // exists but holds no devices, so nothing is found there.
    EXPECT_EQ(p.FindDeviceNoCase(U8("X1"), U8("m1")), nullptr);
    EXPECT_EQ(p.FindDeviceNoCase(U8("top"), U8("m2")), nullptr);

    // The index is built once: a device added later is found exactly but not without case.
    TDeviceData late;
    late.mDeviceHeader.mnSubckt = 0;
    late.mDeviceHeader.msName = U8("late");
    p.AddDeviceData(late);
    EXPECT_NE(p.FindDeviceData(0, U8("late")), nullptr);
    // Only the exact lookup sees the late device. The case-free index is not extended by
    // AddDeviceData, so every device has to be added before the first case-free search.
    EXPECT_EQ(p.FindDeviceNoCase(U8("top"), U8("LATE")), nullptr);
}

// GetParamValueNoCase tries the exact key first and only then looks for a name equal without case.
// A miss compares equal to false.
TEST(CircuitParams, ValueLookupWithoutCase) {
    TModelData m;
    m.mModelParamValues[U8("VTH0")] = 0.5;
    m.mModelParamValues[U8("vth0")] = 0.6;
    m.mModelParamValues[U8("Tox")] = 3;
    EXPECT_EQ(Describe(m.GetParamValueNoCase(U8("vth0"))), Describe(0.6)); // exact first
    EXPECT_EQ(Describe(m.GetParamValueNoCase(U8("TOX"))), Describe(3));
    // Of two names equal without case, the first in the map's order answers.
    EXPECT_EQ(Describe(m.GetParamValueNoCase(U8("Vth0"))), Describe(0.5));
    EXPECT_EQ(Describe(m.GetParamValueNoCase(U8("nothing"))), Describe(false));

    TDeviceData d;
    d.mDeviceParamValues[U8("W")] = 1e-6;
    // Device values follow the same rule: "w" finds "W", and the absent "l" gives false.
    EXPECT_EQ(Describe(d.GetDeviceParamValueNoCase(U8("w"))), Describe(1e-6));
    EXPECT_EQ(Describe(d.GetDeviceParamValueNoCase(U8("l"))), Describe(false));
}

// ApplyParamValues replaces a definition's value and sets mIsSet to 1 only when the map holds its
// name with the same case. The value may change type, as "b" goes from a number to text.
// Definitions without a match keep their value and mIsSet stays 0.
TEST(CircuitParams, ApplyingValuesMatchesNamesExactly) {
    TParamDefs defs;
    defs.push_back(Def("a", 1.0));
    defs.push_back(Def("b", 2));
    defs.push_back(Def("c", U8("x")));
    TParamValueMap values;
    values[U8("b")] = U8("replaced");
    values[U8("A")] = 9.0; // another case: not applied
    ApplyParamValues(defs, values);
    EXPECT_EQ(Describe(defs[0].mValue), Describe(1.0));
    EXPECT_EQ(defs[0].mIsSet, 0);
    EXPECT_EQ(Describe(defs[1].mValue), Describe(U8("replaced")));
    EXPECT_EQ(defs[1].mIsSet, 1);
    EXPECT_EQ(Describe(defs[2].mValue), Describe(U8("x")));
    EXPECT_EQ(defs[2].mIsSet, 0);
}

TEST(CircuitParams, EffectiveDefinitions) {
    TCircuitParams p = MakeRichModel();
    TModelData* nch = p.FindModelData(2, U8("nch"));
    // The model's list has the class's seven definitions with the model's own values applied on
    // top of the defaults.
    const TParamDefs& defs = nch->GetParamDefs();
    ASSERT_EQ(defs.size(), 7u);
    EXPECT_EQ(Describe(defs[0].mValue), Describe(0.4 + 2 * 0.01)); // vth0 from the model
    EXPECT_EQ(defs[0].mIsSet, 1);
    EXPECT_EQ(Describe(defs[2].mValue), Describe(3));          // mobmod
    EXPECT_EQ(Describe(defs[5].mValue), Describe(OtherNaN())); // xl: no value, kept
    EXPECT_EQ(defs[5].mIsSet, 0);

    // Built once: a later value does not reach the cached list.
    nch->mModelParamValues[U8("xl")] = 1.0;
    EXPECT_EQ(Describe(nch->GetParamDefs()[5].mValue), Describe(OtherNaN()));

    TDeviceData* m1 = p.FindDeviceData(2, U8("m1"));
    // A device reaches its model's definitions through the linked model, so it gets the same seven
    // entries and the same vth0.
    const TParamDefs model = m1->GetModelParamDefs();
    ASSERT_EQ(model.size(), 7u);
    EXPECT_EQ(Describe(model[0].mValue), Describe(0.4 + 2 * 0.01));
    // Device definitions come from the class, with the device's own values applied; w has none and
    // stays at the undefined double that gIsUndefinedDouble recognises.
    const TParamDefs device = m1->GetDeviceParamDefs();
    ASSERT_EQ(device.size(), 3u);
    EXPECT_EQ(Describe(device[0].mValue), Describe(1.5e-7 * 3));           // l
    EXPECT_TRUE(gIsUndefinedDouble(boost::get<double>(device[1].mValue))); // w
    EXPECT_EQ(Describe(device[2].mValue), Describe(4));                    // nf
    // State definitions are copies. Here index 1 reads "lin" and is marked set, while the class's
    // own list, checked below, still holds its default.
    const TParamDefs state = m1->GetStateParamDefs();
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(Describe(state[1].mValue), Describe(U8("lin")));
    EXPECT_EQ(state[1].mIsSet, 1);
    // The class keeps its own values.
    EXPECT_EQ(Describe(p.mModelClasses.at(U8("bsim4")).mStateParamDefs[1].mValue),
              Describe(U8("sat")));
}

TEST(CircuitParams, Lists) {
    TCircuitParams p = MakeRichModel();
    // With -1 every subcircuit is listed. The first entry comes from subcircuit 0 and the last
    // from subcircuit 2, and each entry carries its type, class level and class name from the
    // linked class.
    const std::vector<TModelListItem> all = p.GetModelList(-1);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].mnSubckt, 0);
    EXPECT_EQ(all[0].msModelName, U8("nch"));
    EXPECT_EQ(all[0].msModelType, U8("nmos"));
    EXPECT_EQ(all[0].mnClassLevel, 54);
    EXPECT_EQ(all[0].msClassName, U8("bsim4"));
    EXPECT_EQ(all[5].mnSubckt, 2);
    EXPECT_EQ(all[5].msModelName, U8("rpoly"));

    const std::vector<TModelListItem> one = p.GetModelList(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].mnSubckt, 1);
    // An index with no subcircuit yields an empty list, not an error.
    EXPECT_TRUE(p.GetModelList(9).empty());

    const std::vector<TDeviceListItem> devices = p.GetDeviceList(2);
    ASSERT_EQ(devices.size(), 3u);
    // Key order: "R1" and "c1" and "m1" are two bytes each, compared bytewise.
    EXPECT_EQ(devices[0].msDeviceName, U8("R1"));
    EXPECT_EQ(devices[1].msDeviceName, U8("c1"));
    EXPECT_EQ(devices[2].msDeviceName, U8("m1"));
    // Each device entry also names its model together with the model's subcircuit and type, taken
    // from the linked model.
    EXPECT_EQ(devices[2].msModelName, U8("nch"));
    EXPECT_EQ(devices[2].mnModelSubckt, 2);
    EXPECT_EQ(devices[2].msModelType, U8("nmos"));
    // -1 gathers devices from every subcircuit here too, nine in all.
    EXPECT_EQ(p.GetDeviceList(-1).size(), 9u);
}

// Each case makes the earlier keys equal so that the next one decides: type before name before
// level before version. 1.0 and 1.0 + 1e-13 count as equal versions, so that pair is not ordered,
// while a gap of 1e-9 orders it. 0.0 and 1e-29 also count as equal.
TEST(ModelClassHeader, OrderAndVersionTolerance) {
    auto header = [](const char* type, const char* name, int level, double version,
                     const char* description) {
        // The lambda takes the type first, but the constructor wants the name first, so the
        // arguments are swapped here.
        return TModelClassHeader(U8(name), U8(type), level, version, U8(description));
    };
    struct TCase {
        TModelClassHeader a, b;
        bool less;
    };
    const TCase cases[] = {
        {header("a", "z", 9, 9, "z"), header("bb", "a", 0, 0, "a"), true}, // type decides first
        {header("t", "zz", 0, 0, ""), header("t", "a", 9, 0, ""), false},  // then name (key order)
        {header("t", "n", 1, 5, ""), header("t", "n", 2, 0, ""), true},    // then level
        {header("t", "n", 1, 1.0, "b"), header("t", "n", 1, 1.0 + 1e-13, "a"),
         false}, // equal versions
        {header("t", "n", 1, 1.0, "a"), header("t", "n", 1, 1.0 + 1e-9, "b"), true},
        {header("t", "n", 1, 0.0, "b"), header("t", "n", 1, 1e-29, "a"), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.a < c.b, c.less) << c.a.msName.GetString();
    EXPECT_TRUE(gAreVersionsEqual(1.0, 1.0 + 1.9e-12)); // 1e-12 of 2 for magnitudes in [1, 2)
    EXPECT_FALSE(gAreVersionsEqual(1.0, 1.0 + 2.1e-12));
    // The tolerance holds for negative versions as well: -3 and -3 - 3e-12 count as equal.
    EXPECT_TRUE(gAreVersionsEqual(-3.0, -3.0 - 3e-12));
}

// SetParamValueFromAny writes into the value according to kind. Kind 1 gives a bool, where 1e-29
// counts as zero but -1e-27 does not, and gUndefinedDouble reads true. Kind 2 gives an int,
// rounding to nearest with ties to even; out-of-range and undefined inputs give INT_MIN. Kind 3
// gives a double, kind 5 text, and kind 7 always the undefined double, whatever it is given. Kind
// 4 writes nothing.
TEST(ParamValueFromAny, ByKind) {
    struct TCase {
        int kind;
        boost::any any;
        TParamValue expected;
    };
    const TCase cases[] = {
        {1, true, true},
        {1, 0.0, false},
        {1, 1e-29, false},
        {1, -1e-27, true},
        {1, gUndefinedDouble, true},
        {1, OtherNaN(), false},
        {1, 0, false},
        {1, -3, true},
        {2, 42, 42},
        {2, 2.5, 2}, // to nearest, ties to even
        {2, -3.7, -4},
        {2, 3e9, INT_MIN},
        {2, gUndefinedDouble, INT_MIN},
        {2, true, 1},
        {3, 0.25, 0.25},
        {3, 7, 7.0},
        {3, false, 0.0},
        {5, U8("text"), U8("text")},
        {7, boost::any(), gUndefinedDouble},
        {7, U8("anything"), gUndefinedDouble},
        {4, 1.5, U8("unchanged")},
    };
    for (const TCase& c : cases) {
        // Each case starts from text, so a kind that writes nothing leaves "unchanged" visible.
        TParamValue value = U8("unchanged");
        SetParamValueFromAny(c.kind, c.any, value);
        EXPECT_EQ(Describe(value), Describe(c.expected)) << "kind " << c.kind;
    }

    struct TBad {
        int kind;
        boost::any any;
    };
    // Held types the kind does not accept throw boost::bad_any_cast. A float is not taken as an
    // int, a std::string is not taken as text, and an empty any fails for kinds 1 and 3, though
    // kind 7 accepts it.
    const TBad bad[] = {{1, U8("x")},          {2, 1.5f},         {3, U8("1")},     {5, 1},
                        {5, std::string("x")}, {1, boost::any()}, {3, boost::any()}};
    for (const TBad& c : bad) {
        TParamValue value = 1;
        EXPECT_THROW(SetParamValueFromAny(c.kind, c.any, value), boost::bad_any_cast) << c.kind;
        // The value is still 1 after the throw, so nothing is written before the cast succeeds.
        EXPECT_EQ(Describe(value), Describe(1));
    }
}

} // namespace
