/*
 * Tests the text and XML archives of a circuit model. It covers round trips, how doubles are
 * converted on save and load, the exact form of files, reading fixed golden files, rejecting
 * damaged or foreign input, and the archives of two simulator-interface records. The save helpers
 * write into a string; the load helpers read from one and also pass the input's byte count.
 * Expected models come from ModelSamples.h, where ExpectSameModel compares field by field and
 * requires every link of the loaded model to point into that model. The failure tests start from a
 * full model, require an archive_exception and check that links still stay inside the model.
 */
#include "params/ParamsArchive.h"

#include "ModelSamples.h"
#include "params/SimulatorRecords.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace paramstest;
using boost::archive::archive_exception;

namespace {

std::string SaveText(const TCircuitParams& p) {
    std::ostringstream out;
    params::gSaveTextArchive(out, p);
    return out.str();
}

std::string SaveXml(const TCircuitParams& p) {
    std::ostringstream out;
    params::gSaveXmlArchive(out, p);
    return out.str();
}

void LoadText(const std::string& text, TCircuitParams& p) {
    std::istringstream in(text);
    params::gLoadTextArchive(in, text.size(), p);
}

void LoadXml(const std::string& text, TCircuitParams& p) {
    std::istringstream in(text);
    params::gLoadXmlArchive(in, text.size(), p);
}

// ---------------------------------------------------------------- round trips

TEST(ParamsArchive, RichModelRoundTripsThroughTextAndXml) {
    // A round trip turns some doubles into the undefined number, so the loaded model is compared
    // with ExpectedAfterRoundTrip rather than with the model that was saved.
    const TCircuitParams model = MakeRichModel();
    const TCircuitParams expected = ExpectedAfterRoundTrip(model);
    {
        TCircuitParams back;
        LoadText(SaveText(model), back);
        ExpectSameModel(expected, back);
        // Every link in the saved model points at a stored record, so loading must not bring in
        // records of its own.
        EXPECT_TRUE(back.mLoadedClasses.empty());
        EXPECT_TRUE(back.mLoadedModels.empty());
    }
    {
        TCircuitParams back;
        LoadXml(SaveXml(model), back);
        ExpectSameModel(expected, back);
    }
}

TEST(ParamsArchive, SavingLeavesTheModelsOwnValuesAlone) {
    // Saving converts values only for the file. After both saves the model must still hold the
    // undefined number, the other NaN's exact bits and 123456789.0 where it had them.
    TCircuitParams model = MakeRichModel();
    SaveText(model);
    SaveXml(model);
    const TModelClassDef& mos = model.mModelClasses.at(U8("bsim4"));
    EXPECT_TRUE(gIsUndefinedDouble(boost::get<double>(mos.mModelParamDefs[1].mValue)));
    EXPECT_EQ(Describe(mos.mModelParamDefs[5].mValue), Describe(OtherNaN()));
    EXPECT_EQ(boost::get<double>(mos.mModelParamDefs[6].mValue), 123456789.0);
    const TDeviceData* m1 = model.FindDeviceData(0, U8("m1"));
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(gIsUndefinedDouble(boost::get<double>(m1->mDeviceParamValues.at(U8("w")))));
    EXPECT_EQ(Describe(m1->mStateParamValues.at(U8("id"))), Describe(OtherNaN()));
    EXPECT_EQ(boost::get<double>(m1->mStateParamValues.at(U8("vdsat"))), 123456789.0);
}

// Each definition's converted value is its own object while the archive is open; written from a
// reused place, every value after the first would become a reference to the first.
TEST(ParamsArchive, EveryDefinitionValueIsWrittenWithItsOwnObjectId) {
    TCircuitParams model;
    TModelClassDef c;
    c.mHeader.msName = U8("c");
    for (int i = 0; i < 40; ++i) {
        TParamValue v;
        switch (i % 4) {
        case 0:
            v = i * 0.5;
            break;
        case 1:
            v = i;
            break;
        case 2:
            v = (i % 8) == 2;
            break;
        default:
            v = U8(("t" + std::to_string(i)).c_str());
        }
        c.mModelParamDefs.push_back(Def(("p" + std::to_string(i)).c_str(), v));
    }
    model.AddModelClass(c);
    const std::string xml = SaveXml(model);
    // No value may be written as a reference to an earlier object, and each of the 40 Value
    // elements must carry its own object_id.
    EXPECT_EQ(xml.find("object_id_reference"), std::string::npos);
    std::size_t ids = 0;
    for (std::size_t at = xml.find("<Value"); at != std::string::npos;
         at = xml.find("<Value", at + 1))
        ids += xml.substr(at, xml.find('>', at) - at).find("object_id=\"_") != std::string::npos;
    EXPECT_EQ(ids, 40u);

    for (const std::string& file : {SaveText(model), xml}) {
        TCircuitParams back;
        if (file == xml)
            LoadXml(file, back);
        else
            LoadText(file, back);
        // Both archives must also read back to the same 40 distinct definitions.
        ExpectSameClasses(model.mModelClasses, back.mModelClasses);
    }
}

TEST(ParamsArchive, EmptyModelIsFiveEmptyFields) {
    // 22 is the length of serialization::archive and 18 the library version. The zeros after them
    // are the whole empty model, so a change to the saved fields or class versions changes this
    // string.
    std::string expected = "22 serialization::archive 18";
    for (int i = 0; i < 26; ++i)
        expected += " 0";
    expected += "\n";
    EXPECT_EQ(SaveText(TCircuitParams()), expected);

    // Loading an empty archive into a full model must leave nothing of that model behind, in both
    // formats.
    TCircuitParams back = MakeRichModel();
    LoadText(expected, back);
    ExpectSameModel(TCircuitParams(), back);
    back = MakeRichModel();
    LoadXml(SaveXml(TCircuitParams()), back);
    ExpectSameModel(TCircuitParams(), back);
}

// ---------------------------------------------------------------- value conversion

TEST(ParamsArchive, ValueConversions) {
    struct TCase {
        const char* what;
        TParamValue value;
        const char* inFile; // the "value" element for a definition or device value
        TParamValue readBack;
    };
    // The undefined number, any other NaN and 123456789.0 are all written as
    // 1.23456789000000000e+08 and all read back as the undefined number; other values read back as
    // written.
    const TCase cases[] = {
        {"undefined", gUndefinedDouble, "1.23456789000000000e+08", gUndefinedDouble},
        {"other NaN", OtherNaN(), "1.23456789000000000e+08", gUndefinedDouble},
        {"stand-in", 123456789.0, "1.23456789000000000e+08", gUndefinedDouble},
        {"number", -2.5e-9, "-2.50000000000000005e-09", -2.5e-9},
        {"true", true, "1", true},
        {"false", false, "0", false},
        {"int", -7, "-7", -7},
    };
    for (const TCase& c : cases) {
        TCircuitParams model;
        TModelClassDef def;
        def.mHeader.msName = U8("k");
        // The same value goes into a state definition, a device value and a state value, so its
        // element must appear exactly three times in the XML.
        def.mStateParamDefs.push_back(Def("p", c.value));
        model.AddModelClass(def);
        model.AddSubcircuit(U8(""), 0);
        TDeviceData device;
        device.mDeviceHeader.msName = U8("d");
        device.mDeviceParamValues[U8("p")] = c.value;
        device.mStateParamValues[U8("p")] = c.value;
        model.AddDeviceData(device);

        const std::string xml = SaveXml(model);
        const std::string element = std::string("<value>") + c.inFile + "</value>";
        std::size_t count = 0;
        for (std::size_t at = xml.find(element); at != std::string::npos;
             at = xml.find(element, at + 1))
            ++count;
        EXPECT_EQ(count, 3u) << c.what;

        for (int kind = 0; kind < 2; ++kind) {
            TCircuitParams back;
            if (kind == 0)
                LoadXml(xml, back);
            else
                LoadText(SaveText(model), back);
            const TDeviceData& d = back.mCircuitDeviceDatasets.at(0).at(U8("d"));
            EXPECT_EQ(Describe(d.mDeviceParamValues.at(U8("p"))), Describe(c.readBack)) << c.what;
            EXPECT_EQ(Describe(d.mStateParamValues.at(U8("p"))), Describe(c.readBack)) << c.what;
            EXPECT_EQ(Describe(back.mModelClasses.at(U8("k")).mStateParamDefs[0].mValue),
                      Describe(c.readBack))
                << c.what;
        }
    }
}

// Model values are written as they are: 123456789.0 stays, and any NaN is written as nan and read
// back as the undefined number. 0.1 is written with 17 significant digits, enough to restore the
// same double.
TEST(ParamsArchive, ModelValuesTravelUnconvertedAndNaNReadsAsUndefined) {
    struct TCase {
        TParamValue value;
        const char* inFile;
        TParamValue readBack;
    };
    const TCase cases[] = {
        {123456789.0, "1.23456789000000000e+08", 123456789.0},
        {gUndefinedDouble, "nan", gUndefinedDouble},
        {OtherNaN(), "nan", gUndefinedDouble},
        {0.1, "1.00000000000000006e-01", 0.1},
    };
    for (const TCase& c : cases) {
        TCircuitParams model;
        model.AddSubcircuit(U8(""), 0);
        TModelData m;
        m.mModelHeader.msName = U8("m");
        m.mModelParamValues[U8("v")] = c.value;
        model.AddModelData(m);
        const std::string xml = SaveXml(model);
        EXPECT_NE(xml.find(std::string("<value>") + c.inFile + "</value>"), std::string::npos)
            << c.inFile;
        for (const std::string& file : {SaveText(model), xml}) {
            TCircuitParams back;
            if (file == xml)
                LoadXml(file, back);
            else
                LoadText(file, back);
            EXPECT_EQ(Describe(back.mCircuitModelDatasets.at(0).at(U8("m")).mModelParamValues.at(
                          U8("v"))),
                      Describe(c.readBack))
                << c.inFile;
        }
    }
}

// The r value of rpoly in golden.txt is replaced by spellings that other writers produce. Every
// NaN spelling reads as the undefined number, the infinities stay infinite and +2e3 reads as 2000.
TEST(ParamsArchive, NumberTokensOtherWritersUse) {
    const std::string golden = ReadDataFile("golden.txt");
    struct TCase {
        const char* token;
        const char* expected;
    };
    const TCase cases[] = {
        {"-nan", "undefined"}, {"nan(ind)", "undefined"}, {"-nan(ind)", "undefined"},
        {"inf", "inf"},        {"-inf", "-inf"},          {"2000", "2000"},
        {"+2e3", "2000"},
    };
    for (const TCase& c : cases) {
        TCircuitParams back;
        LoadText(ReplaceFirst(golden, "8 2 2.00000000000000000e+03", std::string("8 2 ") + c.token),
                 back);
        const double v = boost::get<double>(
            back.mCircuitModelDatasets.at(0).at(U8("rpoly")).mModelParamValues.at(U8("r")));
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        EXPECT_EQ(gIsUndefinedDouble(v) ? std::string("undefined") : std::string(text), c.expected)
            << c.token;
    }
}

TEST(ParamsArchive, EncodeNormalisesBoolBytes) {
    // memcpy puts 2 into the bool's byte without going through a bool conversion.
    // gEncodeParamValue must bring it back to 1 so that writers see only 0 or 1.
    TParamValue v = true;
    const unsigned char two = 2;
    std::memcpy(&boost::get<bool>(v), &two, 1);
    gEncodeParamValue(v);
    unsigned char byte = 0;
    std::memcpy(&byte, &boost::get<bool>(v), 1);
    EXPECT_EQ(byte, 1);
}

// ---------------------------------------------------------------- golden files

TEST(ParamsArchive, GoldenTextAndXmlFilesRead) {
    // Both golden files must read back to MakeGoldenModel; the string forms and the links are then
    // checked one by one.
    const TCircuitParams expected = MakeGoldenModel();
    for (const char* name : {"golden.txt", "golden.xml"}) {
        const std::string file = ReadDataFile(name);
        ASSERT_FALSE(file.empty()) << name;
        TCircuitParams back;
        if (std::string(name).ends_with(".xml"))
            LoadXml(file, back);
        else
            LoadText(file, back);
        ExpectSameModel(expected, back);

        // Plain 7-bit text, UTF-8 behind the marker, UTF-8 that starts with a non-ASCII character.
        const TModelClassDef& res = back.mModelClasses.at(U8("res"));
        EXPECT_TRUE(res.mHeader.msType.IsPlain()) << name;
        EXPECT_TRUE(res.mHeader.msDescription.HasMarker()) << name;
        const CStringU& tnom = boost::get<CStringU>(
            back.mCircuitModelDatasets.at(0).at(U8("rpoly")).mModelParamValues.at(U8("tnom")));
        EXPECT_FALSE(tnom.IsPlain()) << name;
        EXPECT_FALSE(tnom.HasMarker()) << name;

        const TDeviceData& r1 = back.mCircuitDeviceDatasets.at(0).at(U8("r1"));
        // r1's links point into back itself, while r2, whose model rx has no record, has no model
        // link.
        EXPECT_EQ(r1.mpModelData, &back.mCircuitModelDatasets.at(0).at(U8("rpoly")));
        EXPECT_EQ(r1.mpModelClassDef, &res);
        EXPECT_EQ(back.mCircuitDeviceDatasets.at(0).at(U8("r2")).mpModelData, nullptr);
    }
}

TEST(ParamsArchive, OurArchivesCarryTheInstalledLibraryVersion) {
    // rfind from position 0 checks that the text archive begins with this header.
    EXPECT_EQ(SaveText(TCircuitParams()).rfind("22 serialization::archive 18 ", 0), 0u);
    EXPECT_NE(SaveXml(TCircuitParams()).find("signature=\"serialization::archive\" version=\"18\""),
              std::string::npos);
}

TEST(ParamsArchive, XmlOutermostElementNameIsNotCompared) {
    const std::string golden = ReadDataFile("golden.xml");
    for (const char* name : {"CircuitParams", "some_other.name-1"}) {
        TCircuitParams back;
        // Every occurrence of cCircuitParams is renamed, the closing tag included, so the file
        // stays well formed and only the name differs.
        LoadXml(ReplaceAll(golden, "cCircuitParams", name), back);
        ExpectSameModel(MakeGoldenModel(), back);
    }
}

TEST(ParamsArchive, XmlClosingTagMustMatchTheField) {
    TCircuitParams back;
    // A single misspelt closing tag must throw xml_archive_exception.
    EXPECT_THROW(LoadXml(ReplaceFirst(ReadDataFile("golden.xml"), "</msUnits>", "</msUnit>"), back),
                 boost::archive::xml_archive_exception);
}

// ---------------------------------------------------------------- damaged and foreign input

void ExpectLoadFails(const std::string& file, bool xml, const std::string& what) {
    // The load starts from a full model, so whatever a failed load leaves behind is checked by
    // ExpectLinksInsideModel.
    TCircuitParams back = MakeRichModel();
    bool failed = false;
    try {
        if (xml)
            LoadXml(file, back);
        else
            LoadText(file, back);
    } catch (const archive_exception&) {
        failed = true;
    }
    EXPECT_TRUE(failed) << what;
    ExpectLinksInsideModel(back);
}

TEST(ParamsArchive, DamagedTextArchivesFail) {
    const std::string golden = ReadDataFile("golden.txt");
    struct TCase {
        const char* what;
        std::string file;
    };
    // The damage is cut out of golden.txt by its content, so editing the golden file needs the
    // same edits here. The which values 4 and -1 fall outside the variant's indices 0 to 3. Class
    // and model pointers are bent to ids that are unknown, negative or of the wrong kind. Counts
    // and string lengths that are too large, negative or past the end must fail.
    const TCase cases[] = {
        {"empty", ""},
        {"not an archive", "R1 in out 1k\n.end\n"},
        {"other signature",
         ReplaceFirst(golden, "serialization::archive", "serialization::archivX")},
        {"newer library", ReplaceFirst(golden, "archive 17", "archive 19")},
        {"which 4", ReplaceFirst(golden, "5 3 3 27C", "5 4 3 27C")},
        {"which -1", ReplaceFirst(golden, "5 3 3 27C", "5 -1 3 27C")},
        {"letters for a number", ReplaceFirst(golden, "2.50000000000000000e+00", "two")},
        {"class pointer with an unknown class id",
         ReplaceFirst(golden, "8 resistor 8 0", "8 resistor 99 0")},
        {"class pointer with the model's class id",
         ReplaceFirst(golden, "8 resistor 8 0", "8 resistor 19 0")},
        {"class pointer with a negative class id",
         ReplaceFirst(golden, "8 resistor 8 0", "8 resistor -5 0")},
        {"model pointer naming a parameter value", ReplaceFirst(golden, "19 7", "19 8")},
        {"model pointer naming the class", ReplaceFirst(golden, "19 7", "19 0")},
        {"huge count", ReplaceFirst(golden, "0 0 0 5 0 0 0 1 r", "0 0 0 4000000000 0 0 0 1 r")},
        {"negative count", ReplaceFirst(golden, "0 0 0 5 0 0 0 1 r", "0 0 0 -1 0 0 0 1 r")},
        {"huge string",
         ReplaceFirst(golden, "17 R\xC3\xA9sistance", "99999999999 R\xC3\xA9sistance")},
        {"string past the end", golden.substr(0, golden.rfind("2 rx")) + "99 rx"},
    };
    for (const TCase& c : cases)
        ExpectLoadFails(c.file, false, c.what);
}

TEST(ParamsArchive, DamagedXmlArchivesFail) {
    const std::string golden = ReadDataFile("golden.xml");
    struct TCase {
        const char* what;
        std::string file;
    };
    // These cases follow the text ones and add an envelope without its end and an element left
    // unclosed.
    const TCase cases[] = {
        {"empty", ""},
        {"not xml", "22 serialization::archive 17 0 0\n"},
        {"newer library", ReplaceFirst(golden, "version=\"17\"", "version=\"19\"")},
        {"which 4", ReplaceFirst(golden, "<which>3</which>", "<which>4</which>")},
        {"which -1", ReplaceFirst(golden, "<which>3</which>", "<which>-1</which>")},
        {"unknown class id",
         ReplaceFirst(golden, "class_id_reference=\"8\"", "class_id_reference=\"99\"")},
        {"model's class id",
         ReplaceFirst(golden, "class_id_reference=\"8\"", "class_id_reference=\"19\"")},
        {"reference to a value",
         ReplaceFirst(golden, "object_id_reference=\"_7\"", "object_id_reference=\"_8\"")},
        {"huge count", ReplaceFirst(golden, "<count>5</count>", "<count>4000000000</count>")},
        {"no end of envelope", golden.substr(0, golden.find("</boost_serialization>"))},
        {"unclosed element", ReplaceFirst(golden, "</mHeader>", "")},
    };
    for (const TCase& c : cases)
        ExpectLoadFails(c.file, true, c.what);
}

// Whatever the cut, a shortened archive fails; the model keeps only links into itself.
TEST(ParamsArchive, TruncatedArchivesFail) {
    for (const char* name : {"golden.txt", "golden.xml"}) {
        const bool xml = std::string(name).ends_with(".xml");
        std::string file = ReadDataFile(name);
        // Trailing spaces and newlines are trimmed first, so every cut from empty up to one
        // character short removes real content.
        while (!file.empty() && (file.back() == '\n' || file.back() == ' '))
            file.pop_back();
        for (std::size_t length = 0; length < file.size(); ++length)
            ExpectLoadFails(file.substr(0, length), xml,
                            std::string(name) + " cut at " + std::to_string(length));
    }
}

// Random damage must never crash or hang the reader; a file that still reads leaves a model
// whose links point into itself.
TEST(ParamsArchive, CorruptedArchivesNeverEscapeTheModel) {
    // A fixed seed makes every run damage the same bytes, so any failure can be reproduced.
    std::mt19937 random(20240613);
    const char replacements[] = "0123456789 -_<>\"/e.x";
    for (const char* name : {"golden.txt", "golden.xml"}) {
        const bool xml = std::string(name).ends_with(".xml");
        const std::string golden = ReadDataFile(name);
        int failures = 0;
        for (int round = 0; round < 1500; ++round) {
            std::string file = golden;
            // Each round replaces one to three bytes with characters chosen to disturb numbers,
            // separators and tags.
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < changes; ++i)
                file[random() % file.size()] = replacements[random() % (sizeof replacements - 1)];
            TCircuitParams back;
            try {
                if (xml)
                    LoadXml(file, back);
                else
                    LoadText(file, back);
            } catch (const std::exception&) {
                ++failures;
            }
            ExpectLinksInsideModel(back);
        }
        // At least one damaged file must be rejected, so the test cannot pass by a reader that
        // accepts everything.
        EXPECT_GT(failures, 0) << name;
    }
}

// A pointer that the file holds as a new record rather than a reference brings that record into
// the model, which owns it.
TEST(ParamsArchive, RecordBroughtInByAPointerIsOwnedByTheModel) {
    TCircuitParams model;
    model.AddSubcircuit(U8(""), 0);
    TModelClassDef outside;
    outside.mHeader.msName = U8("elsewhere");
    outside.mModelParamDefs.push_back(Def("k", 1.5));
    TDeviceData device;
    device.mDeviceHeader.msName = U8("d");
    model.AddDeviceData(device);
    // The device links to a class that is not in the model, so the archive holds the whole class
    // at that pointer rather than a reference to one.
    model.mCircuitDeviceDatasets.at(0).at(U8("d")).mpModelClassDef = &outside;

    for (int kind = 0; kind < 2; ++kind) {
        TCircuitParams back;
        if (kind == 0)
            LoadText(SaveText(model), back);
        else
            LoadXml(SaveXml(model), back);
        // The class brought in is owned by mLoadedClasses, and the device links to that same
        // record.
        ASSERT_EQ(back.mLoadedClasses.size(), 1u);
        const TModelClassDef* linked =
            back.mCircuitDeviceDatasets.at(0).at(U8("d")).mpModelClassDef;
        EXPECT_EQ(linked, back.mLoadedClasses[0].get());
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->mHeader.msName, U8("elsewhere"));
        EXPECT_EQ(boost::get<double>(linked->mModelParamDefs.at(0).mValue), 1.5);
    }
}

TEST(ParamsArchive, ReadingReplacesEverythingSaved) {
    TCircuitParams back = MakeRichModel();
    // FindDeviceNoCase matches names regardless of case. After golden.txt is loaded, the old
    // X1.AMP/M1 must be gone and R1 must find r1 in subcircuit 0.
    ASSERT_NE(back.FindDeviceNoCase(U8("X1.AMP"), U8("M1")), nullptr);
    LoadText(ReadDataFile("golden.txt"), back);
    ExpectSameModel(MakeGoldenModel(), back);
    EXPECT_EQ(back.FindDeviceNoCase(U8("X1.AMP"), U8("M1")), nullptr);
    EXPECT_EQ(back.FindDeviceNoCase(U8(""), U8("R1")), back.FindDeviceData(0, U8("r1")));
}

// ---------------------------------------------------------------- simulator-interface records

TEST(SimulatorRecords, RoundTripThroughTextArchives) {
    vknapi::TSubcktLexicon lexicon;
    lexicon.mSubckts[U8("X1")] = {U8("X1"), 1, 0, 2.0};
    lexicon.mSubckts[U8("amp")] = {U8("amp"), 2, 1, 1.0};
    std::stringstream lexiconText;
    vknapi::SaveTextArchive(lexiconText, lexicon);
    vknapi::TSubcktLexicon lexiconBack;
    vknapi::LoadTextArchive(lexiconText, lexiconBack);
    ASSERT_EQ(lexiconBack.mSubckts.size(), 2u);
    // The keys are looked up in another letter case, x1 for X1 and AMP for amp, so the loaded map
    // must compare names regardless of case.
    EXPECT_EQ(lexiconBack.mSubckts.at(U8("x1")).mnID, 1);
    EXPECT_EQ(lexiconBack.mSubckts.at(U8("AMP")).mnParent, 1);
    EXPECT_EQ(lexiconBack.mSubckts.at(U8("X1")).mdMult, 2.0);

    vknapi::TNodeDeviceConnections connections;
    vknapi::TDevicePin pin;
    pin.mnSubcktID = 1;
    pin.msDeviceName = U8("m1");
    pin.mnPin = 2;
    pin.mIndexPairs = {{0, 1}, {3, 4}};
    connections.mConnections[U8("out")].push_back(pin);
    std::stringstream connectionText;
    vknapi::SaveTextArchive(connectionText, connections);
    EXPECT_NE(connectionText.str().find(" 1 "), std::string::npos); // class version 1
    vknapi::TNodeDeviceConnections connectionsBack;
    vknapi::LoadTextArchive(connectionText, connectionsBack);
    // The node stored as out is found as OUT, so the connection map also ignores case after
    // loading.
    const auto& pins = connectionsBack.mConnections.at(U8("OUT"));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].msDeviceName, U8("m1"));
    EXPECT_EQ(pins[0].mnPin, 2);
    EXPECT_EQ(pins[0].mIndexPairs, pin.mIndexPairs);
}

} // namespace
