/*
 * Builds a TCircuitParams that describes a netlist and writes it beside the simulator's output
 * log. A fixed table of model classes is loaded first. The netlist and each included file are then
 * cut into cards, with ".subckt"/".ends" tracking which subcircuit definition each card belongs
 * to. Model and device cards are only collected while reading and are turned into model and device
 * data in Build, after every file is read. Instance values are stored under the class's own
 * parameter names, and for top-level devices the log's bias point becomes state values.
 */
#include "standins/simulator/ParamMode.h"

#include "foundation/EngineeringNumber.h"
#include "foundation/UndefinedNumber.h"
#include "params/ParamsFile.h"
#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ResultFiles.h"
#include "standins/simulator/core/Text.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <cctype>
#include <exception>
#include <fstream>
#include <locale>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <vector>

namespace standin {

namespace {

using text::Lower;

// ---------------------------------------------------------------- the model classes

struct TDefSpec {
    const char* name;
    TParamValue value;
    const char* units;
    const char* description;
    // One optional alias per parameter; nullptr means none, and Defs then adds no alias.
    const char* alias;
};

// Keeps the order of the brace list, so each class's definitions appear in the order they are
// written in ClassTable.
TParamDefs Defs(std::initializer_list<TDefSpec> specs) {
    TParamDefs defs;
    for (const TDefSpec& s : specs) {
        TParamDef def;
        def.msName = s.name;
        def.mValue = s.value;
        def.msUnits = s.units;
        def.msDescription = s.description;
        if (s.alias) def.mAliases.insert(CStringU(s.alias));
        defs.push_back(std::move(def));
    }
    return defs;
}

TModelClassDef Class(const char* name, const char* type, int level, const char* description,
                     TParamDefs model, TParamDefs device, TParamDefs state) {
    TModelClassDef def;
    def.mHeader = TModelClassHeader(name, type, level, 1.0, description);
    def.mModelParamDefs = std::move(model);
    def.mDeviceParamDefs = std::move(device);
    def.mStateParamDefs = std::move(state);
    return def;
}

// Marks a parameter with no default value (the library's undefined double) rather than a real
// number.
const double kUnset = gUndefinedDouble;

std::vector<TModelClassDef> ClassTable() {
    // Shared only by the resistor: AddDevice writes both "v" and "i" for a resistor, but a single
    // state value for the other two-terminal kinds.
    const TParamDefs twoTerminalState =
        Defs({{"v", kUnset, "V", "Voltage across the device", nullptr},
              {"i", kUnset, "A", "Current through the device", nullptr}});
    // The state names here must match the names AddDevice writes from the bias point: "vd" for the
    // diode, "vbe"/"vbc" for the bipolar, "vgs"/"vds" for MOS and JFET, "i" for voltage sources
    // and inductors, "v" for capacitors and current sources.
    return {
        Class("diode", "diode", 1, "Junction diode",
              Defs({{"is", 1e-14, "A", "Saturation current", "js"},
                    {"n", 1.0, "", "Emission coefficient", nullptr},
                    {"rs", 0.0, "Ohm", "Ohmic resistance", nullptr},
                    {"cjo", 0.0, "F", "Zero-bias junction capacitance", "cj0"},
                    {"vj", 1.0, "V", "Junction potential", "pb"},
                    {"m", 0.5, "", "Grading coefficient", nullptr},
                    {"tt", 0.0, "s", "Transit time", nullptr},
                    {"bv", kUnset, "V", "Reverse breakdown voltage", nullptr},
                    {"ibv", 1e-3, "A", "Current at breakdown voltage", nullptr},
                    {"eg", 1.11, "eV", "Activation energy", nullptr},
                    {"xti", 3.0, "", "Saturation current temperature exponent", nullptr}}),
              Defs({{"area", 1.0, "", "Area factor", nullptr},
                    {"off", false, "", "Initially off", nullptr},
                    {"ic", kUnset, "V", "Initial diode voltage", nullptr},
                    {"temp", kUnset, "C", "Instance temperature", nullptr}}),
              Defs({{"vd", kUnset, "V", "Diode voltage", nullptr}})),
        Class("resistor", "resistor", 1, "Resistor",
              Defs({{"rsh", kUnset, "Ohm", "Sheet resistance", nullptr},
                    {"tc1", 0.0, "1/C", "First-order temperature coefficient", nullptr},
                    {"tc2", 0.0, "1/C^2", "Second-order temperature coefficient", nullptr}}),
              Defs({{"r", 1000.0, "Ohm", "Resistance", "resistance"},
                    {"tc1", 0.0, "1/C", "First-order temperature coefficient", nullptr},
                    {"tc2", 0.0, "1/C^2", "Second-order temperature coefficient", nullptr}}),
              twoTerminalState),
        Class("capacitor", "capacitor", 1, "Capacitor",
              Defs({{"cj", kUnset, "F/m^2", "Bottom capacitance per area", nullptr}}),
              Defs({{"c", kUnset, "F", "Capacitance", "capacitance"},
                    {"ic", kUnset, "V", "Initial voltage", nullptr}}),
              Defs({{"v", kUnset, "V", "Voltage across the device", nullptr}})),
        Class("inductor", "inductor", 1, "Inductor",
              Defs({{"ind", kUnset, "H", "Model inductance", nullptr}}),
              Defs({{"l", kUnset, "H", "Inductance", "inductance"},
                    {"ic", kUnset, "A", "Initial current", nullptr}}),
              Defs({{"i", kUnset, "A", "Current through the device", nullptr}})),
        Class("vsource", "vsource", 1, "Independent voltage source", TParamDefs(),
              Defs({{"dc", 0.0, "V", "DC value", nullptr},
                    {"acmag", 0.0, "V", "AC magnitude", nullptr}}),
              Defs({{"i", kUnset, "A", "Current through the source", nullptr}})),
        Class("isource", "isource", 1, "Independent current source", TParamDefs(),
              Defs({{"dc", 0.0, "A", "DC value", nullptr},
                    {"acmag", 0.0, "A", "AC magnitude", nullptr}}),
              Defs({{"v", kUnset, "V", "Voltage across the source", nullptr}})),
        Class("bjt", "bjt", 1, "Gummel-Poon bipolar transistor",
              Defs({{"is", 1e-16, "A", "Transport saturation current", nullptr},
                    {"bf", 100.0, "", "Ideal forward beta", nullptr},
                    {"br", 1.0, "", "Ideal reverse beta", nullptr},
                    {"nf", 1.0, "", "Forward emission coefficient", nullptr},
                    {"vaf", kUnset, "V", "Forward Early voltage", "va"},
                    {"rb", 0.0, "Ohm", "Zero-bias base resistance", nullptr},
                    {"rc", 0.0, "Ohm", "Collector resistance", nullptr},
                    {"re", 0.0, "Ohm", "Emitter resistance", nullptr},
                    {"cje", 0.0, "F", "Zero-bias base-emitter capacitance", nullptr},
                    {"cjc", 0.0, "F", "Zero-bias base-collector capacitance", nullptr},
                    {"tf", 0.0, "s", "Ideal forward transit time", nullptr}}),
              Defs({{"area", 1.0, "", "Area factor", nullptr},
                    {"off", false, "", "Initially off", nullptr}}),
              Defs({{"vbe", kUnset, "V", "Base-emitter voltage", nullptr},
                    {"vbc", kUnset, "V", "Base-collector voltage", nullptr}})),
        Class("mos1", "mos", 1, "Level 1 MOSFET (Shichman-Hodges)",
              Defs({{"vto", 0.0, "V", "Zero-bias threshold voltage", "vt0"},
                    {"kp", 2e-5, "A/V^2", "Transconductance parameter", nullptr},
                    {"gamma", 0.0, "V^0.5", "Bulk threshold parameter", nullptr},
                    {"phi", 0.6, "V", "Surface potential", nullptr},
                    {"lambda", 0.0, "1/V", "Channel-length modulation", nullptr},
                    {"tox", kUnset, "m", "Oxide thickness", nullptr}}),
              Defs({{"l", 1e-4, "m", "Channel length", nullptr},
                    {"w", 1e-4, "m", "Channel width", nullptr},
                    {"m", 1.0, "", "Parallel multiplier", nullptr}}),
              Defs({{"vgs", kUnset, "V", "Gate-source voltage", nullptr},
                    {"vds", kUnset, "V", "Drain-source voltage", nullptr}})),
        Class("jfet", "jfet", 1, "Junction field-effect transistor",
              Defs({{"vto", -2.0, "V", "Threshold voltage", nullptr},
                    {"beta", 1e-4, "A/V^2", "Transconductance parameter", nullptr},
                    {"lambda", 0.0, "1/V", "Channel-length modulation", nullptr}}),
              Defs({{"area", 1.0, "", "Area factor", nullptr},
                    {"off", false, "", "Initially off", nullptr}}),
              Defs({{"vgs", kUnset, "V", "Gate-source voltage", nullptr},
                    {"vds", kUnset, "V", "Drain-source voltage", nullptr}})),
    };
}

// The class of a ".model" type; empty for a type the stand-in has no class for (its values are
// kept, unlinked).
std::string ClassOfModelType(const std::string& type,
                             const std::map<std::string, std::string>& values) {
    // The type arrives already lower case (AddModel passes Lower(w[2])), so "D" and "d" both give
    // "diode".
    if (type == "d") return "diode";
    if (type == "r" || type == "res") return "resistor";
    if (type == "c") return "capacitor";
    if (type == "l") return "inductor";
    if (type == "npn" || type == "pnp") return "bjt";
    if (type == "njf" || type == "pjf") return "jfet";
    if (type == "nmos" || type == "pmos") {
        // The level is compared as text, so only a missing "level" or exactly "1" maps to "mos1";
        // "level=3" gives an empty class and the model is stored unlinked.
        const auto level = values.find("level");
        return level == values.end() || level->second == "1" ? "mos1" : std::string();
    }
    return std::string();
}

// ---------------------------------------------------------------- reading the netlist

// A number with a SPICE suffix and perhaps a unit ("1k", "10uF", "1meg"); none for anything
// else (an expression, a word).
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = nullptr;
    // A non-empty result from the parser, no end pointer, or an end that did not move all mean the
    // text does not start with a number.
    if (!gParseEngineeringNumber(text.c_str(), &value, &end, false).IsEmpty() || !end ||
        end == text.c_str())
        return std::nullopt;
    // Whatever follows the number must be letters only (a unit), so "2*x" is rejected because of
    // the '*'.
    for (const char* p = end; *p; ++p)
        if (!std::isalpha(static_cast<unsigned char>(*p))) return std::nullopt;
    return value;
}

// Anything that is not a plain number, such as an expression or a word, is kept as its text.
TParamValue ValueOf(const std::string& text) {
    if (const std::optional<double> number = Number(text)) return *number;
    return CStringU(text);
}

// The logical lines: continuations joined, comments and the title dropped, "name = value"
// closed up and parentheses and commas made blanks.
std::vector<std::vector<std::string>> Cards(const std::string& path, bool hasTitle) {
    std::vector<std::string> file;
    std::string ignored;
    // The read's result and its error text are not checked; a file that cannot be read yields no
    // cards.
    gReadInputLines(path, "the netlist", file, ignored);
    std::vector<std::string> lines;
    // A netlist's first line is its title; an included file's first line is a card.
    for (std::size_t i = hasTitle ? 1 : 0; i < file.size(); ++i) {
        std::string line = file[i];
        // A semicolon starts a comment that runs to the end of the line.
        const std::size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) line.erase(semicolon);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '*') continue;
        // A '+' line is joined to the previous logical line with a blank; a '+' line with no line
        // before it stays a card of its own.
        if (line[start] == '+' && !lines.empty())
            lines.back() += " " + line.substr(start + 1);
        else
            lines.push_back(line.substr(start));
    }
    // Blanks around '=' are removed, so "w = 2u" becomes the single word "w=2u" that NamedValues
    // later splits.
    static const std::regex equals(R"(\s*=\s*)");
    std::vector<std::vector<std::string>> cards;
    for (std::string& text : lines) {
        // Parentheses and commas become separators, so "sin(0 1 1k)" splits into "sin", "0", "1",
        // "1k".
        for (char& c : text)
            if (c == '(' || c == ')' || c == ',' || c == '\t') c = ' ';
        text = std::regex_replace(text, equals, "=");
        std::vector<std::string> words;
        std::size_t i = 0;
        while ((i = text.find_first_not_of(' ', i)) != std::string::npos) {
            const std::size_t end = text.find(' ', i);
            // When no blank follows, substr with npos takes the rest of the line as the last word.
            words.push_back(text.substr(i, end == std::string::npos ? end : end - i));
            i = end;
        }
        // Only non-empty cards are kept, so Read may safely look at words[0] and its first
        // character.
        if (!words.empty()) cards.push_back(std::move(words));
    }
    return cards;
}

struct TCard {
    // The index of the subcircuit definition that holds the card; 0 for the top-level circuit.
    int mnSubckt;
    std::vector<std::string> mWords;
};

// Splits "name=value" words into a map (names lower case); the other words stay in order.
std::map<std::string, std::string> NamedValues(const std::vector<std::string>& words,
                                               std::size_t from, std::vector<std::string>& rest) {
    // If a name is given twice, the later value wins. Values keep their case, and a word that
    // starts with '=' is treated as a plain word.
    std::map<std::string, std::string> named;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals != std::string::npos && equals > 0)
            named[Lower(words[i].substr(0, equals))] = words[i].substr(equals + 1);
        else
            rest.push_back(words[i]);
    }
    return named;
}

// The definition's own name for a name or alias of the class's definitions; the name itself
// when none matches.
CStringU Canonical(const TParamDefs* defs, const std::string& name) {
    // Maps an alias to the definition's name, e.g. "cj0" on a diode model becomes "cjo". With no
    // class (defs null) or no match, the name is stored as written.
    if (defs)
        for (const TParamDef& def : *defs)
            if (def.msName == CStringU(name) || def.mAliases.count(CStringU(name)))
                return def.msName;
    return CStringU(name);
}

void PutValues(TParamValueMap& values, const TParamDefs* defs,
               const std::map<std::string, std::string>& named) {
    // The map is walked in alphabetical order, so if both "cj0" and "cjo" are given, "cjo" comes
    // later and its value wins.
    for (const auto& [name, text] : named)
        values[Canonical(defs, name)] = ValueOf(text);
}

// "name = value" lines of a bias point in the log, names lower case.
std::map<std::string, double> BiasPoint(const std::string& outputLog) {
    std::map<std::string, double> values;
    std::vector<std::string> lines;
    std::string ignored;
    // A missing or unreadable log gives an empty map, which turns off every state value in
    // AddDevice.
    if (!gReadInputLines(outputLog, "the output log", lines, ignored)) return values;
    for (const auto& [name, value] : gNamedValues(lines, true)) {
        try {
            // std::stod reads a leading number and ignores what follows, so "1.5V" gives 1.5. Text
            // with no leading number throws and is skipped.
            values[Lower(name)] = std::stod(value);
        } catch (...) {
        }
    }
    return values;
}

// Holds references to the params and the bias map, so both must outlive the builder. Read may be
// called once per file; Build must come last.
class TBuilder {
public:
    TBuilder(TCircuitParams& params, const std::map<std::string, double>& bias)
        : mParams(params), mBias(bias) {}

    void Read(const std::string& path, bool isNetlist);
    void Build();

private:
    std::optional<double> Voltage(const std::string& node) const {
        const std::string n = Lower(node);
        // "0" and "gnd" are ground at 0 V. Any other node is looked up first by its bare name,
        // then as "v(name)".
        if (n == "0" || n == "gnd") return 0.0;
        for (const std::string& key : {n, "v(" + n + ")"}) {
            const auto it = mBias.find(key);
            if (it != mBias.end()) return it->second;
        }
        return std::nullopt;
    }
    std::optional<double> Difference(const std::string& a, const std::string& b) const {
        // No difference unless both nodes have a voltage in the bias point.
        const std::optional<double> va = Voltage(a), vb = Voltage(b);
        if (!va || !vb) return std::nullopt;
        return *va - *vb;
    }
    void AddModel(const TCard& card);
    void AddDevice(const TCard& card);
    const TModelData* FindModel(int subckt, const std::string& name) {
        // Looks in the card's own subcircuit first, then at top level (0), so a local model hides
        // a top-level model of the same name.
        for (int s : {subckt, 0})
            if (TModelData* model = mParams.FindModelData(s, CStringU(Lower(name)))) return model;
        return nullptr;
    }

    TCircuitParams& mParams;
    const std::map<std::string, double>& mBias;
    std::vector<TCard> mModels;
    std::vector<TCard> mDevices;
    // Starts with 0 so that top-level cards get index 0, and ".ends" never pops this base entry.
    std::vector<int> mStack{0};
};

void TBuilder::Read(const std::string& path, bool isNetlist) {
    for (std::vector<std::string>& words : Cards(path, isNetlist)) {
        const std::string keyword = Lower(words[0]);
        if (keyword == ".subckt" && words.size() >= 2) {
            // A new subcircuit gets the next free index; nested definitions push onto the stack,
            // and their cards take the innermost index.
            const int index = mParams.mSubcktTable.GetCount();
            const CStringU name(Lower(words[1]));
            // A subcircuit defined twice keeps its first index.
            const int held = mParams.mSubcktTable.Add(name, index);
            mParams.AddSubcircuit(name, held);
            mStack.push_back(held);
        } else if (keyword == ".ends") {
            // An ".ends" with no open subcircuit is ignored.
            if (mStack.size() > 1) mStack.pop_back();
        } else if (keyword == ".model" && words.size() >= 3) {
            // A model card needs at least a name and a type.
            mModels.push_back({mStack.back(), std::move(words)});
        } else if (keyword[0] != '.' && std::isalpha(static_cast<unsigned char>(keyword[0]))) {
            mDevices.push_back({mStack.back(), std::move(words)});
        }
    }
}

void TBuilder::AddModel(const TCard& card) {
    const std::vector<std::string>& w = card.mWords;
    std::vector<std::string> rest;
    // Named values start after the keyword, name and type; positional words in "rest" are not
    // used.
    const std::map<std::string, std::string> named = NamedValues(w, 3, rest);
    TModelData model;
    model.mModelHeader.mnSubckt = card.mnSubckt;
    model.mModelHeader.msName = CStringU(Lower(w[1]));
    model.mModelHeader.msType = CStringU(Lower(w[2]));
    const std::string className = ClassOfModelType(Lower(w[2]), named);
    model.mModelHeader.msClass = CStringU(className);
    // When no class matches (including an empty class name), def is null and the values are stored
    // under their written names.
    const TModelClassDef* def = mParams.FindModelClass(CStringU(className));
    PutValues(model.mModelParamValues, def ? &def->mModelParamDefs : nullptr, named);
    mParams.AddModelData(model);
}

void TBuilder::AddDevice(const TCard& card) {
    const std::vector<std::string>& w = card.mWords;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0][0])));
    // Subcircuit instances and the kinds without a class are not listed.
    const std::size_t nodes = gElementClassNodes(letter);
    // A letter with no node count has no class, and the card is skipped.
    if (nodes == 0) return;
    // A card with fewer words than its nodes is skipped.
    if (w.size() < 1 + nodes) return;
    std::vector<std::string> rest;
    const std::map<std::string, std::string> named = NamedValues(w, 1 + nodes, rest);

    // The first word naming a model card is the model; a bipolar transistor's may follow its
    // substrate node.
    const TModelData* model = nullptr;
    std::size_t modelWord = rest.size();
    // Only the first two plain words after the nodes are tried as model names. modelWord keeps its
    // default of rest.size() unless a model is found.
    for (std::size_t i = 0; i < rest.size() && i < 2 && !model; ++i)
        if ((model = FindModel(card.mnSubckt, rest[i]))) modelWord = i;

    TDeviceData device;
    device.mDeviceHeader.mnSubckt = card.mnSubckt;
    device.mDeviceHeader.msName = CStringU(Lower(w[0]));
    if (model) {
        device.mModelHeader = model->mModelHeader;
    } else {
        // With no model card, the class comes from the element letter, and the type is the letter
        // itself.
        device.mModelHeader.mnSubckt = card.mnSubckt;
        device.mModelHeader.msClass = CStringU(std::string(gElementClass(letter)));
        device.mModelHeader.msType = CStringU(std::string(1, letter));
    }
    const TModelClassDef* def = mParams.FindModelClass(device.mModelHeader.msClass);
    const TParamDefs* deviceDefs = def ? &def->mDeviceParamDefs : nullptr;
    PutValues(device.mDeviceParamValues, deviceDefs, named);

    // Plain values after the model (a substrate node before it is no value): a two-terminal
    // element's value, a source's "dc" and "ac" values, a semiconductor's area.
    const std::vector<std::string> plain(rest.begin() + (model ? modelWord + 1 : 0), rest.end());
    // A word that is not a number, such as an expression, is dropped. A value set here overwrites
    // a named value of the same parameter, because PutValues ran first.
    auto put = [&](const char* name, const std::string& text) {
        if (const std::optional<double> number = Number(text))
            device.mDeviceParamValues[CStringU(name)] = *number;
    };
    if ((letter == 'r' || letter == 'c' || letter == 'l') && !plain.empty()) {
        put(std::string(1, letter).c_str(), plain[0]);
    } else if (letter == 'v' || letter == 'i') {
        // "5 ac 1" gives dc=5 (a bare number in first place) and acmag=1. An "ac" or "dc" keyword
        // with no following word is ignored, and so are other words such as "sin".
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::string word = Lower(plain[i]);
            if (word == "dc" && i + 1 < plain.size())
                put("dc", plain[++i]);
            else if (word == "ac" && i + 1 < plain.size())
                put("acmag", plain[++i]);
            else if (i == 0)
                put("dc", plain[i]);
        }
    } else if ((letter == 'd' || letter == 'q' || letter == 'j') && !plain.empty()) {
        put("area", plain[0]);
    }

    // The bias point belongs to the top-level circuit only.
    if (card.mnSubckt == 0 && !mBias.empty()) {
        auto state = [&](const char* name, std::optional<double> value) {
            if (value) device.mStateParamValues[CStringU(name)] = *value;
        };
        // The voltage from the first node to the second, for example 3 V on w[1] and 1 V on w[2]
        // gives 2.
        const std::optional<double> across = Difference(w[1], w[2]);
        switch (letter) {
        case 'r': {
            state("v", across);
            // Only a resistance written on the card counts; the class default of 1000 is not in
            // the device's values. The value must be the double alternative and non-zero, e.g. 2 V
            // across 1000 Ohm gives i = 0.002 A.
            const auto r = device.mDeviceParamValues.find(CStringU("r"));
            if (across && r != device.mDeviceParamValues.end() && r->second.which() == 2 &&
                boost::get<double>(r->second) != 0)
                state("i", *across / boost::get<double>(r->second));
            break;
        }
        case 'c':
        case 'i':
            state("v", across);
            break;
        case 'd':
            state("vd", across);
            break;
        case 'v':
        case 'l': {
            // The branch current is looked up under the lower-case device name plus "#branch", as
            // names are stored by BiasPoint.
            const auto it = mBias.find(Lower(w[0]) + "#branch");
            if (it != mBias.end()) state("i", it->second);
            break;
        }
        case 'q':
            // Takes the nodes in SPICE order collector, base, emitter: vbe = V(w[2]) - V(w[3]) and
            // vbc = V(w[2]) - V(w[1]).
            state("vbe", Difference(w[2], w[3]));
            state("vbc", Difference(w[2], w[1]));
            break;
        case 'm':
        case 'j':
            // Takes the nodes in SPICE order drain, gate, source: vgs = V(w[2]) - V(w[3]) and vds
            // = V(w[1]) - V(w[3]).
            state("vgs", Difference(w[2], w[3]));
            state("vds", Difference(w[1], w[3]));
            break;
        default:
            break;
        }
    }
    mParams.AddDeviceData(device);
}

void TBuilder::Build() {
    // Models are added before any device, so FindModel sees every model card, even one placed
    // after the device or in an included file.
    for (const TCard& card : mModels)
        AddModel(card);
    for (const TCard& card : mDevices)
        AddDevice(card);
}

} // namespace

TCircuitParams gSupportedModelClasses() {
    TCircuitParams params;
    for (const TModelClassDef& def : ClassTable())
        params.AddModelClass(def);
    return params;
}

TCircuitParams gBuildNetlistParams(const std::string& netlistPath, const std::string& outputLog) {
    TCircuitParams params = gSupportedModelClasses();
    // The top-level circuit is registered under an empty name with index 0, matching mStack's base
    // entry.
    params.AddSubcircuit(CStringU(""), 0);
    const std::map<std::string, double> bias = BiasPoint(outputLog);
    TBuilder builder(params, bias);
    // The netlist's own lines are read first, with their title line skipped, and then each include
    // without a title. If the netlist cannot be parsed for its includes, only its own lines are
    // used.
    builder.Read(netlistPath, true);
    TNetlist netlist;
    std::string ignored;
    if (netlist.Read(netlistPath, ignored))
        for (const std::string& include : netlist.mIncludes)
            builder.Read(include, false);
    builder.Build();
    return params;
}

bool gWriteNetlistParams(const std::string& netlistPath, const std::string& outputLog,
                         std::string& error) {
    const std::string path = gWithExtension(outputLog, kParamsFileExtension);
    try {
        // An exception from building or writing becomes the error text, and the function returns
        // false.
        WriteTextArchive(CStringU(path), gBuildNetlistParams(netlistPath, outputLog));
    } catch (const std::exception& e) {
        error = "Cannot write the params file \"" + path + "\": " + e.what();
        return false;
    }
    return true;
}

} // namespace standin
