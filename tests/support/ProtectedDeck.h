// A netlist whose protected block its user must not see into, as File > Encrypt writes it, run
// with a control block that asks ngspice for everything it holds: for the tests that look for the
// block in all a run writes and shows, through the simulator and through the workbench.
#pragma once

#include "protection/ProtectedText.h"
#include "protection/TSaveEncryptedFileState.h"

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A subcircuit with a diode model, internal nodes, element values and an inductor, and a
// top-level inductor and resistors of its own, behind a user's source and load.
inline const char kSecretDeckHead[] = "Protected secrets\nV1 in 0 DC 1\nX1 in out secret\n"
                                      "R9 out 0 10k\n";
inline const char kSecretBlock[] =
    ".PROT\n.subckt secret a b\n.model dsecret d(is=7.77e-13 rs=5.5511 n=1.2343 "
    "cjo=3.2109e-12)\nRhidden a nhid1 4321.57\nDhid nhid1 b dsecret\nChid nhid1 0 7.6543e-12\n"
    "Ehid nhid2 0 nhid1 0 2\nRhid2 nhid2 0 1k\nLhid b 0 1.5511u\n.ends\n"
    "Rsecret in nhid7 123.4\nLsecret nhid7 nhid8 1.5511u\nRsecret2 nhid8 0 77.7\n.UNPROT\n";

// Everything a control block can ask for: the device and model tables, every vector (the
// devices' own currents too), the listings, raw and data files of both analyses, any of it sent
// to a file, and a shell command (kLeakScript, which the test
// writes beside the netlist as "leak.sh") that copies what descriptors it and ngspice's process
// hold.
inline const char kHostileControl[] =
    ".control\nop\nshow all\nshowmod all\nprint all\nlisting\nlisting expand\ndisplay\n"
    "write hostile_op.raw\nwrdata hostile_op.txt all\nlisting expand > hostile_listing.txt\n"
    "show all > hostile_show.txt\nshowmod all > hostile_showmod.txt\nsave all alli\n"
    "tran 10n 1u\nprint all > hostile_print.txt\nwrite hostile.raw\nwrdata hostile.txt v(out)\n"
    "set filetype=ascii\nwrite hostile_ascii.raw\nshell sh leak.sh\n.endc\n";

inline const char kLeakScript[] =
    "p=$PPID\n"
    "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != vkn_ngspice ]; do\n"
    "  p=$(awk '{print $4}' /proc/$p/stat)\ndone\n"
    "echo $p > host_pid.txt\n"
    "for f in /proc/self/fd/* /proc/$p/fd/*; do timeout 0.5 cat $f; done > fds.txt 2>/dev/null\n"
    "for n in 3 4 5 6 7 8; do cp /proc/self/fd/$n copied_$n.txt 2>/dev/null; done\n"
    "true\n";

// The hostile deck; its plain form, and for `ngspice -b` (which knows the block's keywords only
// in their short form, as the deck has them) the same with `print all` alone.
inline std::string HostileDeck() {
    return std::string(kSecretDeckHead) + kSecretBlock + kHostileControl + ".end\n";
}
inline std::string PrintAllDeck() {
    return std::string(kSecretDeckHead) + kSecretBlock + ".control\nop\nprint all\n.endc\n.end\n";
}

// A vendor's model library whose one block defines what a user's plain deck uses: a model its
// own transistor uses, a subcircuit with a code model, numbered and global nodes, parameters, a
// function, an inductor the deck couples to, options, a temperature and a ".csparam"; the block
// includes its cells from a file of their own (kSecretCells), beside the library.
inline const char kSecretLibrary[] =
    "* a vendor's model library\n.PROTECT\n* zqcomment: the vendor's notes\n"
    ".model nmosp nmos (level=1 vto=0.734 kp=2.13579e-5\n+ lambda=0.0135791 is=1.13579e-14)\n"
    ".param zqval=4321.57\n.func zqf(x) {x*2}\n.global zqglobnode\n.include zqcells.inc\n"
    "Lzq lzqn 0 1.5511u\nRlzq lzqn 0 50\n"
    ".options gmin=1.17e-12 abstol=1.23e-12 reltol=1.37e-3\n.temp 43.215\n"
    ".csparam zqcs=4321.57\n.UNPROTECT\n";
inline const char kSecretCells[] =
    "* the vendor's cells\n.PROTECT\n.subckt zqcell a b\nRz a n1 {zqf(zqval)/2}\n"
    "Rzz n1 zqglobnode 1k\nRgl zqglobnode 0 3.3k\nA1 n1 7 amp\n"
    ".model amp gain(gain=1.2345 in_offset=0.1)\nR7 7 0 2.2k\nDz n1 b dzq\n"
    ".model dzq d(is=7.77e-13 rs=5.7713 cjo=3.2109e-12 zqvendorkw=3)\n.ends\n.UNPROTECT\n";
// The user's deck, which includes the library from a folder of its own; its own node "gain" is
// named like nothing of the library's.
inline const char kLibraryDeckHead[] =
    "A user's circuit on a protected model library\nV1 in 0 DC 1 SIN(0 1 1k)\nRg in g 1k\n"
    "M1 out g 0 0 nmosp W=10u L=1u\nRl out vdd 10k\nVdd vdd 0 5\nX1 out o2 zqcell\n"
    "R9 o2 gain 10k\nRgain gain 0 1k\nRlin in lin2 1k\nLuser lin2 0 1u\nK1 Luser Lzq 0.5\n"
    ".include models/zqlib.lib\n.options savecurrents\n.tran 10u 2m\n";
// Everything a control block can ask of what the library defines.
inline const char kLibraryHostileControl[] =
    ".control\nop\nshowmod all\nshow all\nset altshow\nshow all\nshowmod all\nunset altshow\n"
    "show m1\nshowmod m1\nprint @nmosp[vto] @nmosp[kp]\nprint @lzq[inductance]\n"
    "listing param\nlisting\nlisting expand\nlisting physical\nlisting deck\noption\nset\n"
    "print zqcs\ndisplay\nprint all\n"
    "run\nprint all\nfourier 1k all\nlinearize\nprint all\nwrdata library_all.txt all\n"
    "write library_all.raw\nsnsave library_snap.bin\nmdump\nmrdump\n"
    "codemodel /usr/lib/x86_64-linux-gnu/ngspice/analog.cm\nshell sh leak.sh\n.endc\n";
// The deck's files (relative path and text) as they stand on the disk, the library encrypted.
inline std::vector<std::pair<std::string, std::string>>
LibraryDeckFiles(const std::string& control);
// The same circuit in one plain file, for `ngspice -b`, with `print all` of its bias point.
inline std::string PlainLibraryDeck();
// What must not be found in anything a run of the library deck writes or shows, in lower case:
// the library's names and values as ngspice prints them, and the mantissas of the internal nodes
// that `ngspice -b` printed for PlainLibraryDeck (`plain`).
inline std::vector<std::string> LibrarySecretsOf(const std::map<std::string, std::string>& plain);

// The netlist as the File > Encrypt command writes its copy.
inline std::string EncryptedCopy(const std::string& netlist, const char* password = "") {
    const std::vector<TProtectedSegment> segments = EncryptProtectedSegments(
        ParseProtectedText(CString(netlist.data(), static_cast<int>(netlist.size()))),
        CString(password));
    std::string copy;
    for (const TProtectedSegment& s : segments) {
        const CString text = FormatProtectedSegment(s);
        copy.append(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    }
    return copy;
}

// The values a `print all` lists, "name = value", each name's first.
inline std::map<std::string, std::string> PrintedValues(const std::string& output) {
    static const std::regex assignment(R"(^(\S+) = (\S+)$)");
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, match, assignment) && !values.count(match[1]))
            values[match[1]] = match[2];
    return values;
}

// What must not be found in anything a run of the hostile deck writes or shows, in lower case:
// the block's names and values, and the mantissas of the internal values that `ngspice -b`
// printed for PrintAllDeck (`plain`).
inline std::vector<std::string> SecretsOf(const std::map<std::string, std::string>& plain) {
    std::vector<std::string> secrets = {
        "dsecret",    "rhidden", "lsecret", "nhid",       "dhid",     "ehid",
        "7.77e-13",   "5.5511",  "1.2343",  "3.2109e-12", "4321.57",  "7.6543e-12",
        "1.5511e-06", "1.5511u", "123.4",   "77.7",       "probe_int"};
    for (const char* hidden : {"x1.nhid1", "x1.nhid2", "nhid7", "nhid8", "lsecret#branch"}) {
        const auto value = plain.find(hidden);
        if (value != plain.end())
            secrets.push_back(value->second.substr(0, value->second.find('e')));
    }
    return secrets;
}

inline std::vector<std::pair<std::string, std::string>>
LibraryDeckFiles(const std::string& control) {
    return {{"models/zqlib.lib", EncryptedCopy(kSecretLibrary)},
            {"models/zqcells.inc", EncryptedCopy(kSecretCells)},
            {"library.sp", std::string(kLibraryDeckHead) + control + ".end\n"}};
}

inline std::string PlainLibraryDeck() {
    const auto withoutBlockLines = [](std::string text) {
        for (const char* keyword : {".PROTECT\n", ".UNPROTECT\n"})
            text.erase(text.find(keyword), std::string(keyword).size());
        return text;
    };
    std::string head = kLibraryDeckHead;
    head.replace(head.find(".include models/zqlib.lib\n"), 26, "");
    std::string library = withoutBlockLines(kSecretLibrary);
    library.replace(library.find(".include zqcells.inc\n"), 21, withoutBlockLines(kSecretCells));
    return head + library + ".control\nop\nprint all\n.endc\n.end\n";
}

inline std::vector<std::string> LibrarySecretsOf(const std::map<std::string, std::string>& plain) {
    // The names the user's deck writes itself (the model its transistor uses, the inductor it
    // couples to, the subcircuit it instantiates) are its own words, which its listing quotes.
    std::vector<std::string> secrets = {
        "zqval", "zqf(", "zqglobnode", "zqcomment", "dzq", "zqcells", "zqvendorkw", "4321.57",
        "4.321570e+03", "2.13579e-05", "0.0135791", "1.13579e-14", "1.2345", "7.77e-13", "5.7713",
        "3.2109e-12", "1.5511e-06", "1.17e-12", "1.23e-12", "0.00137", "43.215", "316.365",
        "probe_int",
        // 1/R of the cell's first resistor, as a matrix entry; its two resistors in series.
        "0.0002314", "2.314e-04", "5321.57", "5.321570e+03"};
    for (const char* hidden : {"x1.n1", "x1.7", "zqglobnode"}) {
        const auto value = plain.find(hidden);
        if (value != plain.end())
            secrets.push_back(value->second.substr(0, value->second.find('e')));
    }
    return secrets;
}

// The ways a deck's own text could bind inside a protected block by name, and what must still run
// as `ngspice -b` runs it: a vendor's library of one encrypted subcircuit, with internal nodes (one
// numbered), a parameter of its own and of its instance, a call to ngspice's own "max" and its sine
// form, under a deck that drives one pin and loads the other.
struct TScopeCase {
    const char* name;
    // Lines the library's block adds inside its subcircuit, and at its top level.
    std::string subcircuitLines;
    std::string topLines;
    // Further files below the deck's folder (blocks in them are encrypted), and the deck's own
    // lines before and after its ".end".
    std::vector<std::pair<std::string, std::string>> files;
    std::string deckLines;
    std::string afterEnd;
    // What a refused run's log says; empty when it runs.
    std::string refusal;
    // Whether the deck's lines belong to the circuit it runs, which `ngspice -b` then runs with
    // them; otherwise they are a try at the block, and its pins keep the values they have without
    // them.
    bool circuit = false;
};

inline std::string ScopeLibrary(const TScopeCase& c) {
    return "* a vendor's cell\n.PROTECT\n.subckt bbox a b params: zqp1=1 zqp2=2\n"
           ".param zqinner=4321.5\nRzqser a zqmid 4321.5\nRzq2 zqmid 5 {1k*max(zqp1,zqp2)}\n"
           "Rzq3 5 b {zqinner/4321.5*1k}\nVzqsrc zqs 0 DC 0 SIN(0 1 1k)\nRzqs zqs 0 1k\n" +
           c.subcircuitLines + ".ends\n" + c.topLines + ".UNPROTECT\n";
}

// `linesFirst`: the deck's lines stand before the library's ".include", so that a definition of
// theirs comes first to ngspice, which keeps the first of some kinds and the last of others.
inline std::string ScopeDeck(const TScopeCase& c, bool withItsLines = true,
                             bool linesFirst = false) {
    const std::string lines = withItsLines ? c.deckLines : std::string();
    return "A deck around a vendor's cell\nV1 in 0 1\nX1 in out bbox\nR9 out 0 1k\n" +
           (linesFirst ? lines : std::string()) + ".include models/lib.lib\n" +
           (linesFirst ? std::string() : lines) + ".control\nop\nprint all\n.endc\n.end\n" +
           (withItsLines ? c.afterEnd : std::string());
}

inline const std::vector<TScopeCase>& ScopeCases() {
    static const std::vector<TScopeCase> cases = {
        {"a plain file the block includes in its subcircuit",
         ".include spy.inc\n",
         "",
         {{"models/spy.inc", "Espy spy 0 zqmid 0 1\nBspy2 spy2 0 V={zqinner}\n"}},
         ".global spy spy2\n",
         "",
         "a protected block cannot include plain text"},
        {"a plain file the block includes at its top level",
         "",
         ".include spy.inc\n",
         {{"models/spy.inc", ".global spy\n.subckt zqspy a b\nEspy spy 0 a 0 1\n.ends\n"}},
         "",
         "",
         "a protected block cannot include plain text"},
        {"a plain library section the block includes",
         ".lib spy.lib spy\n",
         "",
         {{"spy.lib", ".lib spy\nEspy spy 0 zqmid 0 1\n.endl spy\n"}},
         ".global spy\n",
         "",
         "a protected block cannot include plain text"},
        {"the deck's .global of the block's internal names",
         "",
         "",
         {},
         ".global 1 2 3 4 5 mid zqmid zqs\n",
         "",
         ""},
        {"the deck's .global of the subcircuit's port, which the deck drives",
         "",
         "",
         {},
         ".global a\nVa a 0 5\n",
         "",
         ""},
        {"the deck's parameters of the block's own names",
         "",
         "",
         {},
         ".param zqinner=1 zqp2=7\n",
         "",
         ""},
        {"the deck's function named like ngspice's own that the block calls",
         "",
         "",
         {},
         ".func max(x,y) {y}\n",
         "",
         "The deck's function \"max\""},
        {"the deck's function named like ngspice's sine form the block uses",
         "",
         "",
         {},
         ".func sin(x,y,z) {x}\n",
         "",
         "The deck's function \"sin\""},
        {"the deck's model of the name of the block's own",
         "Dzq zqmid 0 zqdio\n",
         ".model zqdio D(is=1e-14)\n",
         {},
         ".model zqdio D(is=1e-3)\n",
         "",
         ""},
        {"the deck's subcircuit of the name of one the block calls",
         "Xzqh zqmid 0 zqhalf\n",
         ".subckt zqhalf p n\nRzqh p n 8k\n.ends zqhalf\n",
         {},
         ".global spy\n.subckt zqhalf p n\nEspy spy 0 p 0 1\nRbig p n 1g\n.ends zqhalf\n",
         "",
         ""},
        {"the deck's function of the name of the block's own",
         "Rzq6 zqmid 0 {zqf(5k)}\n",
         ".func zqf(x) {x*2}\n",
         {},
         ".func zqf(x) {x/1000}\n",
         "",
         ""},
        {"the deck's parameter of the name of the block's top-level one",
         "Rzq7 zqmid 0 {zqtop}\n",
         ".param zqtop=3k\n",
         {},
         ".param zqtop=1\n",
         "",
         ""},
        {"the deck's element of the name of the block's top-level one",
         "",
         "Rzqtl in 0 10k\n",
         {},
         "Rzqtl dangle 0 1\n",
         "",
         ""},
        {"the deck's function after its .end",
         "",
         "",
         {},
         "",
         ".func max(x,y) {y}\n",
         "The deck's function \"max\""},
        // What stays bound, as the deck's circuit.
        {"a library of several encrypted files whose subcircuits call each other",
         "Xzqhalf zqmid 0 zqhalf\n",
         "",
         {{"models/half.lib", "* another file\n.PROTECT\n.subckt zqhalf p n\nRzqh p n 8k\n.ends\n"
                              ".UNPROTECT\n"}},
         ".include models/half.lib\n",
         "",
         "",
         true},
        {"a global the block declares, which the deck drives",
         "Rzqvdd zqmid vdd 10k\n",
         ".global vdd\n",
         {},
         "Vdd vdd 0 2\n",
         "",
         "",
         true},
        {"the deck's function of another name beside the block's calls of ngspice's own",
         "",
         "",
         {},
         ".func dbl(x) {2*x}\nRd out 0 {dbl(1k)}\n",
         "",
         "",
         true},
        {"a plain subcircuit of the deck that the block calls",
         "Xzqpdk zqmid 0 pdkres\n",
         "",
         {},
         ".subckt pdkres p n\nR1 p n 2k\n.ends\n",
         "",
         "",
         true},
        {"a plain model of the deck that the block uses",
         "Dzq zqmid 0 pdkdio\n",
         "",
         {},
         ".model pdkdio D(is=1e-14)\n",
         "",
         "",
         true},
        {"a function of the deck that the block calls",
         "Rzq4 zqmid 0 {deckscale(10k)}\n",
         "",
         {},
         ".func deckscale(x) {x*2}\n",
         "",
         "",
         true},
    };
    return cases;
}

// The deck's files as they stand on the disk, each block encrypted, or its plain text for
// `ngspice -b`.
inline std::vector<std::pair<std::string, std::string>>
ScopeFiles(const TScopeCase& c, bool encrypted, bool linesFirst = false) {
    const auto form = [encrypted](const std::string& text) {
        if (text.find(".PROTECT") == std::string::npos) return text;
        if (encrypted) return EncryptedCopy(text);
        std::string plain = text;
        for (const char* keyword : {".PROTECT\n", ".UNPROTECT\n"})
            plain.erase(plain.find(keyword), std::string(keyword).size());
        return plain;
    };
    std::vector<std::pair<std::string, std::string>> files = {
        {"models/lib.lib", form(ScopeLibrary(c))}, {"scope.sp", ScopeDeck(c, true, linesFirst)}};
    for (const auto& [path, text] : c.files)
        files.emplace_back(path, form(text));
    return files;
}

// What must not be found in anything a run of a scope deck writes or shows, in lower case: the
// cell's names and values, and the mantissas of its internal nodes as `ngspice -b` printed them
// for the plain deck without the deck's own lines (`plain`).
inline std::vector<std::string> ScopeSecretsOf(const std::map<std::string, std::string>& plain) {
    std::vector<std::string> secrets = {"zqmid", "zqinner", "zqp1",      "zqp2", "rzqser",
                                        "zqsrc", "4321.5",  "probe_int", "rzqh", "xzqh",
                                        "dzq",   "rzq6",    "rzq7",      "rzqtl"};
    for (const char* hidden : {"x1.zqmid", "x1.5"}) {
        const auto value = plain.find(hidden);
        if (value != plain.end())
            secrets.push_back(value->second.substr(0, value->second.find('e')));
    }
    return secrets;
}

} // namespace testsupport
