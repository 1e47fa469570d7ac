// Sample models and a deep comparison for the params tests.
#pragma once

#include "foundation/UndefinedNumber.h"
#include "params/TCircuitParams.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace paramstest {

// Every sample string goes through here, so names written as UTF-8 byte escapes become the same
// CStringU in every model and comparison.
inline CStringU U8(const char* utf8) {
    return CStringU(utf8, StringEncodingUtf8IfNeeded);
}

// A double that is NaN but not the undefined number.
inline double OtherNaN() {
    // Describe prints the raw bits, so this value stays apart from the undefined number even
    // though both are NaN.
    return std::bit_cast<double>(std::uint64_t{0x7FF8000000000123ull});
}

// Renders a value together with its variant index so that a change of kind shows: which() 0 is
// bool, 1 is int, 2 is double and anything else is text. A double carries %.17g and its 64 bits in
// hex, so two NaNs with different bits, or +0 and -0, come out different.
inline std::string Describe(const TParamValue& value) {
    switch (value.which()) {
    case 0:
        return boost::get<bool>(value) ? "bool:true" : "bool:false";
    case 1:
        return "int:" + std::to_string(boost::get<int>(value));
    case 2: {
        const double d = boost::get<double>(value);
        char text[64];
        std::snprintf(text, sizeof text, "double:%.17g/%016llx", d,
                      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
        return text;
    }
    default:
        // The default branch takes every other index as CStringU; boost::get on a reference throws
        // if the value holds something else.
        return "text:" + std::string(boost::get<CStringU>(value).GetString());
    }
}

inline TParamDef Def(const char* name, TParamValue value, const char* units = "",
                     std::initializer_list<const char*> aliases = {}) {
    // Each definition gets a description made from its name, so a description swapped between
    // definitions shows up.
    TParamDef def;
    def.msName = U8(name);
    def.mValue = value;
    def.msUnits = U8(units);
    def.msDescription = U8((std::string("about ") + name).c_str());
    for (const char* alias : aliases)
        def.mAliases.insert(U8(alias));
    return def;
}

// Three subcircuits, two model classes and an optical one, models and devices in each subcircuit
// with every kind of value, the undefined number, another NaN and the number the file uses for
// an undefined one; a device without a model record.
inline TCircuitParams MakeRichModel() {
    TCircuitParams p;
    // Subcircuit index 0 gets the empty name; the other two names include a dot, and one of them
    // has non-ASCII bytes.
    p.AddSubcircuit(U8(""), 0);
    p.AddSubcircuit(U8("x1.amp"), 1);
    p.AddSubcircuit(U8("x2.\xC3\xA9tage"), 2);

    TModelClassDef mos;
    mos.mHeader =
        TModelClassHeader(U8("bsim4"), U8("nmos"), 54, 4.8, U8("BSIM4 \xE2\x80\x93 MOSFET"));
    mos.mModelParamDefs.push_back(Def("vth0", 0.45, "V", {"vt0", "VTH"}));
    // tox holds the undefined number, xl another NaN and lmin 123456789.0, the three kinds of
    // double that a round trip turns into the undefined number in definitions.
    mos.mModelParamDefs.push_back(Def("tox", gUndefinedDouble, "m"));
    mos.mModelParamDefs.push_back(Def("mobmod", 2));
    mos.mModelParamDefs.push_back(Def("binunit", true));
    mos.mModelParamDefs.push_back(Def("version", U8("4.8.1")));
    mos.mModelParamDefs.push_back(Def("xl", OtherNaN(), "m"));
    mos.mModelParamDefs.push_back(Def("lmin", 123456789.0, "m"));
    // Only vth0 is marked as set, so a lost or defaulted mIsSet shows up in ExpectSameDefs.
    mos.mModelParamDefs[0].mIsSet = 1;
    mos.mDeviceParamDefs.push_back(Def("l", 1e-6, "m"));
    mos.mDeviceParamDefs.push_back(Def("w", 2e-6, "m"));
    mos.mDeviceParamDefs.push_back(Def("nf", 1));
    mos.mStateParamDefs.push_back(Def("id", 0.0, "A"));
    mos.mStateParamDefs.push_back(Def("region", U8("sat")));
    p.AddModelClass(mos);

    TModelClassDef res;
    // The resistor class has version 0.0 and an empty description, which covers zero and empty
    // header fields.
    res.mHeader = TModelClassHeader(U8("r"), U8("resistor"), 1, 0.0, U8(""));
    res.mDeviceParamDefs.push_back(Def("r", 1000.0, "Ohm", {"resistance"}));
    p.AddModelClass(res);

    TModelClassDef wave;
    wave.mHeader = TModelClassHeader(U8("wg"), U8("waveguide"), 3, 1.25, U8("optical"));
    wave.mModelParamDefs.push_back(Def("neff", 2.4));
    // Optical classes live in a map of their own and are compared separately from model classes.
    p.AddOpticalClass(wave);

    // All three subcircuits get the same model and device names, so records differ only by
    // subcircuit index. vth0 and l vary with s: for s = 2 they are 0.42 and 4.5e-7, which catches
    // records swapped between subcircuits.
    for (int s = 0; s < 3; ++s) {
        TModelData nch;
        nch.mModelHeader.mnSubckt = s;
        nch.mModelHeader.msName = U8("nch");
        nch.mModelHeader.msClass = U8("bsim4");
        nch.mModelHeader.msType = U8("nmos");
        nch.mModelParamValues[U8("vth0")] = 0.4 + s * 0.01;
        nch.mModelParamValues[U8("tox")] = gUndefinedDouble;
        // Among model values 123456789.0 survives a round trip unchanged, unlike in definitions
        // and device values.
        nch.mModelParamValues[U8("lmin")] = 123456789.0;
        nch.mModelParamValues[U8("mobmod")] = 3;
        nch.mModelParamValues[U8("binunit")] = false;
        nch.mModelParamValues[U8("version")] = U8("4.8\xC3\xA9");
        p.AddModelData(nch);

        TModelData rmod;
        rmod.mModelHeader.mnSubckt = s;
        rmod.mModelHeader.msName = U8("rpoly");
        rmod.mModelHeader.msClass = U8("r");
        rmod.mModelHeader.msType = U8("resistor");
        // rpoly has no parameter values, which covers an empty value map.
        p.AddModelData(rmod);

        TDeviceData m1;
        m1.mDeviceHeader.mnSubckt = s;
        m1.mDeviceHeader.msName = U8("m1");
        // The device copies the header of the stored model record. The model must be added before
        // this lookup, because the result is dereferenced without a check.
        m1.mModelHeader = p.FindModelData(s, U8("nch"))->mModelHeader;
        m1.mDeviceParamValues[U8("l")] = 1.5e-7 * (s + 1);
        m1.mDeviceParamValues[U8("w")] = gUndefinedDouble;
        m1.mDeviceParamValues[U8("nf")] = 4;
        // tag, and the state values on and vdsat below, have no matching definition in the class;
        // values are stored by name all the same.
        m1.mDeviceParamValues[U8("tag")] = U8("\xE6\x97\xA5\xE6\x9C\xAC");
        // State values cover another NaN, 123456789.0, text and a bool; the round trip converts
        // the two doubles only.
        m1.mStateParamValues[U8("id")] = OtherNaN();
        m1.mStateParamValues[U8("region")] = U8("lin");
        m1.mStateParamValues[U8("on")] = true;
        m1.mStateParamValues[U8("vdsat")] = 123456789.0;
        p.AddDeviceData(m1);

        TDeviceData r1;
        r1.mDeviceHeader.mnSubckt = s;
        r1.mDeviceHeader.msName = U8("R1");
        r1.mModelHeader = p.FindModelData(s, U8("rpoly"))->mModelHeader;
        r1.mDeviceParamValues[U8("r")] = 2200.0;
        p.AddDeviceData(r1);

        // A device whose model record is not in the file: no model link.
        TDeviceData c1;
        c1.mDeviceHeader.mnSubckt = s;
        c1.mDeviceHeader.msName = U8("c1");
        // msType is left empty; no record named cap_default exists, so the loaded device's model
        // link must be null.
        c1.mModelHeader.mnSubckt = s;
        c1.mModelHeader.msName = U8("cap_default");
        c1.mModelHeader.msClass = U8("capacitor");
        c1.mDeviceParamValues[U8("c")] = 1e-12;
        p.AddDeviceData(c1);
    }
    return p;
}

inline void ExpectSameValue(const TParamValue& a, const TParamValue& b, const std::string& where) {
    // where names the value in the failure message, for example model 0/nch.vth0.
    EXPECT_EQ(Describe(a), Describe(b)) << where;
}

inline void ExpectSameValues(const TParamValueMap& a, const TParamValueMap& b,
                             const std::string& where) {
    // An ASSERT failure returns only from this helper, not from the calling test. After the size
    // check the two maps are walked in step, which pairs entries by position, so both must iterate
    // in the same key order.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first) << where;
        ExpectSameValue(i->second, j->second, where + "." + i->first.GetString());
    }
}

inline void ExpectSameDefs(const TParamDefs& a, const TParamDefs& b, const std::string& where) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // at names the definition in messages, for example bsim4.model[vth0].
        const std::string at = where + "[" + a[i].msName.GetString() + "]";
        EXPECT_EQ(a[i].msName, b[i].msName) << at;
        ExpectSameValue(a[i].mValue, b[i].mValue, at);
        EXPECT_EQ(a[i].mIsSet, b[i].mIsSet) << at;
        EXPECT_EQ(a[i].msUnits, b[i].msUnits) << at;
        EXPECT_EQ(a[i].msDescription, b[i].msDescription) << at;
        EXPECT_EQ(a[i].mAliases, b[i].mAliases) << at;
    }
}

inline void ExpectSameClasses(const std::map<CStringU, TModelClassDef>& a,
                              const std::map<CStringU, TModelClassDef>& b) {
    // Classes are paired by position in key order and compared header field by header field, then
    // by their model, device and state definition lists.
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const std::string at = i->first.GetString();
        EXPECT_EQ(i->first, j->first);
        const TModelClassHeader& h = i->second.mHeader;
        const TModelClassHeader& k = j->second.mHeader;
        EXPECT_EQ(h.msName, k.msName) << at;
        EXPECT_EQ(h.msType, k.msType) << at;
        EXPECT_EQ(h.mnLevel, k.mnLevel) << at;
        EXPECT_EQ(h.mdVersion, k.mdVersion) << at;
        EXPECT_EQ(h.msDescription, k.msDescription) << at;
        ExpectSameDefs(i->second.mModelParamDefs, j->second.mModelParamDefs, at + ".model");
        ExpectSameDefs(i->second.mDeviceParamDefs, j->second.mDeviceParamDefs, at + ".device");
        ExpectSameDefs(i->second.mStateParamDefs, j->second.mStateParamDefs, at + ".state");
    }
}

inline void ExpectSameModelHeader(const TModelHeader& a, const TModelHeader& b,
                                  const std::string& where) {
    EXPECT_EQ(a.mnSubckt, b.mnSubckt) << where;
    EXPECT_EQ(a.msName, b.msName) << where;
    EXPECT_EQ(a.msClass, b.msClass) << where;
    EXPECT_EQ(a.msType, b.msType) << where;
}

// Everything that is saved, plus where the links of `b` point: at the record of the same name in
// `b` itself.
inline void ExpectSameModel(const TCircuitParams& a, const TCircuitParams& b) {
    // The subcircuit table is compared whole, both its index and its table.
    EXPECT_EQ(a.mSubcktTable.mIndex, b.mSubcktTable.mIndex);
    EXPECT_EQ(a.mSubcktTable.mTable, b.mSubcktTable.mTable);
    ExpectSameClasses(a.mModelClasses, b.mModelClasses);
    ExpectSameClasses(a.mOpticalClasses, b.mOpticalClasses);

    ASSERT_EQ(a.mCircuitModelDatasets.size(), b.mCircuitModelDatasets.size());
    for (auto i = a.mCircuitModelDatasets.begin(), j = b.mCircuitModelDatasets.begin();
         i != a.mCircuitModelDatasets.end(); ++i, ++j) {
        ASSERT_EQ(i->first, j->first);
        ASSERT_EQ(i->second.size(), j->second.size());
        for (auto m = i->second.begin(), n = j->second.begin(); m != i->second.end(); ++m, ++n) {
            const std::string at = "model " + std::to_string(i->first) + "/" + m->first.GetString();
            EXPECT_EQ(m->first, n->first) << at;
            ExpectSameModelHeader(m->second.mModelHeader, n->second.mModelHeader, at);
            ExpectSameValues(m->second.mModelParamValues, n->second.mModelParamValues, at);
            // A class link is judged by where it points. If a's record had a class, b's link must
            // point at the entry of that name in b's own mModelClasses, not at a's object or at a
            // copy held elsewhere.
            if (m->second.mpModelClassDef) {
                const auto own = b.mModelClasses.find(m->second.mpModelClassDef->mHeader.msName);
                ASSERT_NE(own, b.mModelClasses.end()) << at;
                EXPECT_EQ(n->second.mpModelClassDef, &own->second) << at;
            } else {
                EXPECT_EQ(n->second.mpModelClassDef, nullptr) << at;
            }
        }
    }

    ASSERT_EQ(a.mCircuitDeviceDatasets.size(), b.mCircuitDeviceDatasets.size());
    for (auto i = a.mCircuitDeviceDatasets.begin(), j = b.mCircuitDeviceDatasets.begin();
         i != a.mCircuitDeviceDatasets.end(); ++i, ++j) {
        ASSERT_EQ(i->first, j->first);
        ASSERT_EQ(i->second.size(), j->second.size());
        for (auto d = i->second.begin(), e = j->second.begin(); d != i->second.end(); ++d, ++e) {
            const std::string at =
                "device " + std::to_string(i->first) + "/" + d->first.GetString();
            const TDeviceData& x = d->second;
            const TDeviceData& y = e->second;
            EXPECT_EQ(d->first, e->first) << at;
            EXPECT_EQ(x.mDeviceHeader.mnSubckt, y.mDeviceHeader.mnSubckt) << at;
            EXPECT_EQ(x.mDeviceHeader.msName, y.mDeviceHeader.msName) << at;
            ExpectSameModelHeader(x.mModelHeader, y.mModelHeader, at);
            ExpectSameValues(x.mDeviceParamValues, y.mDeviceParamValues, at + ".device");
            ExpectSameValues(x.mStateParamValues, y.mStateParamValues, at + ".state");
            // The device's class link follows the same rule as the model's.
            if (x.mpModelClassDef) {
                const auto own = b.mModelClasses.find(x.mpModelClassDef->mHeader.msName);
                ASSERT_NE(own, b.mModelClasses.end()) << at;
                EXPECT_EQ(y.mpModelClassDef, &own->second) << at;
            } else {
                EXPECT_EQ(y.mpModelClassDef, nullptr) << at;
            }
            // The model link must point at b's own record with the subcircuit and name of a's
            // target, found through b's datasets; a link into a's records or into a loaded copy
            // fails.
            if (x.mpModelData) {
                const TModelHeader& h = x.mpModelData->mModelHeader;
                const auto outer = b.mCircuitModelDatasets.find(h.mnSubckt);
                ASSERT_NE(outer, b.mCircuitModelDatasets.end()) << at;
                const auto own = outer->second.find(h.msName);
                ASSERT_NE(own, outer->second.end()) << at;
                EXPECT_EQ(y.mpModelData, &own->second) << at;
            } else {
                EXPECT_EQ(y.mpModelData, nullptr) << at;
            }
        }
    }
}

} // namespace paramstest

namespace paramstest {

// What a round trip through a params file makes of a model: definition and device values pass
// the save and load conversions, and a NaN among the model values reads as the undefined number.
inline TCircuitParams ExpectedAfterRoundTrip(const TCircuitParams& model) {
    // For definitions and device values, every NaN, the undefined number included, and exactly
    // 123456789.0 become the undefined number; values of other kinds are left alone. Def("xl",
    // OtherNaN()) therefore expects the undefined number.
    auto convert = [](TParamValue& v) {
        if (double* d = boost::get<double>(&v)) {
            if (std::isnan(*d) || *d == 123456789.0) gSetUndefinedDouble(d);
        }
    };
    // The changes are made on a copy; the model passed in stays as it is.
    TCircuitParams expected = model;
    for (auto* classes : {&expected.mModelClasses, &expected.mOpticalClasses})
        for (auto& [name, def] : *classes)
            for (auto* defs : {&def.mModelParamDefs, &def.mDeviceParamDefs, &def.mStateParamDefs})
                for (TParamDef& d : *defs)
                    convert(d.mValue);
    // Model values have only their NaNs replaced, so lmin = 123456789.0 is expected unchanged.
    for (auto& [s, models] : expected.mCircuitModelDatasets)
        for (auto& [name, m] : models)
            for (auto& [key, v] : m.mModelParamValues)
                if (double* d = boost::get<double>(&v); d && std::isnan(*d)) gSetUndefinedDouble(d);
    for (auto& [s, devices] : expected.mCircuitDeviceDatasets)
        for (auto& [name, dev] : devices) {
            for (auto& [key, v] : dev.mDeviceParamValues)
                convert(v);
            for (auto& [key, v] : dev.mStateParamValues)
                convert(v);
        }
    return expected;
}

} // namespace paramstest

namespace paramstest {

// The model that data/golden.txt and data/golden.xml describe, as it reads back.
inline TCircuitParams MakeGoldenModel() {
    // The golden files must read back to exactly this model, so any change here needs the same
    // change in data/golden.txt and data/golden.xml.
    TCircuitParams p;
    p.AddSubcircuit(U8(""), 0);
    p.AddSubcircuit(U8("x1"), 1);

    TModelClassDef res;
    res.mHeader =
        TModelClassHeader(U8("res"), U8("resistor"), 1, 2.5, U8("R\xC3\xA9sistance & <R>"));
    res.mModelParamDefs.push_back(Def("r", 1000.0, "Ohm", {"R", "res"}));
    res.mModelParamDefs.back().msDescription = U8("resistance");
    res.mModelParamDefs.back().mIsSet = 1;
    res.mModelParamDefs.push_back(Def("tc1", gUndefinedDouble, "1/K"));
    res.mModelParamDefs.push_back(Def("noisy", true));
    res.mModelParamDefs.push_back(Def("m", 2));
    res.mModelParamDefs.push_back(Def("tnom", U8("27C")));
    res.mDeviceParamDefs.push_back(Def("w", 1e-6, "m"));
    // Only r keeps a description; every other definition's description is cleared to a default
    // CStringU, replacing the text Def gave it.
    for (auto* defs : {&res.mModelParamDefs, &res.mDeviceParamDefs})
        for (TParamDef& d : *defs)
            if (d.msName != U8("r")) d.msDescription = CStringU();
    p.AddModelClass(res);
    // operator[] creates empty model and device maps for subcircuit 1, so empty inner maps are
    // part of the expected model.
    p.mCircuitModelDatasets[1];
    p.mCircuitDeviceDatasets[1];

    TModelData rpoly;
    rpoly.mModelHeader.mnSubckt = 0;
    rpoly.mModelHeader.msName = U8("rpoly");
    rpoly.mModelHeader.msClass = U8("res");
    rpoly.mModelHeader.msType = U8("resistor");
    rpoly.mModelParamValues[U8("r")] = 2000.0;
    rpoly.mModelParamValues[U8("tc1")] = 123456789.0; // model values are not converted
    // The literal is split so that the hex escape ends after B0 and C stays a separate character;
    // written as one literal, the escape would swallow the C.
    rpoly.mModelParamValues[U8("tnom")] = U8("\xC2\xB0"
                                             "C");
    p.AddModelData(rpoly);

    TDeviceData r1;
    r1.mDeviceHeader.mnSubckt = 0;
    r1.mDeviceHeader.msName = U8("r1");
    // r1 copies rpoly's header, so after loading it must link to rpoly and to the res class.
    r1.mModelHeader = rpoly.mModelHeader;
    r1.mDeviceParamValues[U8("m")] = 3;
    r1.mDeviceParamValues[U8("w")] = gUndefinedDouble;
    r1.mStateParamValues[U8("i")] = -1.5e-3;
    p.AddDeviceData(r1);

    TDeviceData r2;
    r2.mDeviceHeader.mnSubckt = 0;
    r2.mDeviceHeader.msName = U8("r2");
    // r2 names a model rx that has no record, so its model link reads back as null.
    r2.mModelHeader.msName = U8("rx");
    r2.mDeviceParamValues[U8("w")] = 2e-6;
    p.AddDeviceData(r2);
    return p;
}

// Every link points at a record of its own kind inside the model, or is null.
inline void ExpectLinksInsideModel(const TCircuitParams& p) {
    // A class link counts as inside the model if it is null, if it points at an entry of either
    // class map, or if it points at a class that the load brought in and mLoadedClasses owns.
    auto isClass = [&p](const TModelClassDef* c) {
        if (!c) return true;
        for (const auto* classes : {&p.mModelClasses, &p.mOpticalClasses})
            for (const auto& entry : *classes)
                if (&entry.second == c) return true;
        for (const auto& loaded : p.mLoadedClasses)
            if (loaded.get() == c) return true;
        return false;
    };
    // A model link counts as inside the model if it is null, if it points at a stored model
    // record, or if it points at one owned by mLoadedModels.
    auto isModel = [&p](const TModelData* m) {
        if (!m) return true;
        for (const auto& outer : p.mCircuitModelDatasets)
            for (const auto& entry : outer.second)
                if (&entry.second == m) return true;
        for (const auto& loaded : p.mLoadedModels)
            if (loaded.get() == m) return true;
        return false;
    };
    // Checks every link the model holds: the class links of stored and loaded models, and both the
    // class and model links of every device.
    for (const auto& outer : p.mCircuitModelDatasets)
        for (const auto& entry : outer.second)
            EXPECT_TRUE(isClass(entry.second.mpModelClassDef));
    for (const auto& loaded : p.mLoadedModels)
        EXPECT_TRUE(isClass(loaded->mpModelClassDef));
    for (const auto& outer : p.mCircuitDeviceDatasets)
        for (const auto& entry : outer.second) {
            EXPECT_TRUE(isClass(entry.second.mpModelClassDef));
            EXPECT_TRUE(isModel(entry.second.mpModelData));
        }
}

inline std::string ReadDataFile(const char* name) {
    // Reads from the directory that VARKON_PARAMS_TEST_DATA names, in binary mode so that no bytes
    // change. A missing file gives an empty string, which only some callers check.
    const std::string path = std::string(VARKON_PARAMS_TEST_DATA) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

inline std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A pattern that is not found fails the calling test, so a change to a golden file cannot
    // quietly leave a damage case undamaged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again: replacing a with aa in aXa gives aaXaa.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace paramstest
