/*
 * Defines the editor's syntax styles for Verilog-A/MS, C/C++ and plain text on top of the
 * library's TDocumentStyle. The two code styles set their delimiters, keyword sections and colours
 * in ApplyDefaults, then let GetFromRegistry overlay the saved settings; the plain-text style only
 * reads saved settings. CreateDefault builds a style, resets it to the library's neutral state and
 * reapplies just the defaults. The result has the code defaults without anything the registry
 * held. The comment, string, preprocessor and number colours come from one shared helper, with the
 * system's window colours filling the remaining slots.
 */
#include "app/documents/SyntaxStyles.h"

#include "platform/mfc/SysColor.h"

using qedit::TDocumentStyle;

namespace documents {

// Every entry is added to the keyword section, because the loop in ApplyDefaults walks the whole
// array.
const char* const kVerilogKeywords[190] = {
    "above", "abs", "absdelay", "acos", "acosh", "ac_stim", "always", "analog", "analysis", "and",
    "asin", "asinh", "assign", "atan", "atan2", "atanh", "branch", "buf", "bufif1", "ceil", "cmos",
    "connectrules", "cos", "cosh", "cross", "ddt", "ddx", "deassign", "defparam", "disable",
    "discipline", "driver_update", "edge", "enddiscipline", "endconnectrules", "endmodule",
    "endfunction", "endnature", "endparamset", "endprimitive", "endspecify", "endtable", "endtask",
    "event", "exp", "final_step", "flicker_noise", "floor", "flow", "force", "fork", "function",
    "generate", "genvar", "highz0", "highz1", "hypot", "idt", "idtmod", "if", "ifnone", "initial",
    "initial_step", "inout", "input", "join", "laplace_nd", "laplace_np", "laplace_zd",
    "laplace_zp", "large", "last_crossing", "limexp", "ln", "localparam", "log", "macromodule",
    "max", "medium", "min", "module", "nand", "nature", "negedge", "net_resolution", "nmos",
    "noise_table", "nor", "not", "notif0", "notif1", "or", "output", "paramset", "pmos",
    "parameter", "real", "integer", "electrical", "input", "output", "inout", "reg", "tri", "tri0",
    "tri1", "triand", "trior", "trireg", "string", "from", "exclude", "aliasparam", "ground",
    "posedge", "potential", "pow", "primitive", "pull0", "pull1", "pullup", "pulldown", "rcmos",
    "release", "rnmos", "rpmos", "rtran", "rtranif0", "rtranif1", "scalared", "sin", "sinh",
    "slew", "small", "specify", "specparam", "sqrt", "strong0", "strong1", "supply0", "supply1",
    "table", "tan", "tanh", "task", "time", "timer", "tran", "tranif0", "tranif1", "transition",
    "vectored", "wait", "wand", "weak0", "weak1", "white_noise", "wire", "wor", "wreal", "xnor",
    "xor", "zi_nd", "zi_np", "zi_zd", "forever", "repeat", "while", "for", "begin", "end", "if",
    "else", "case", "casex", "casez", "default", "endcase", "abstol", "access", "continuous",
    "ddt_nature", "discrete", "domain", "idt_nature", "units", "connect", "merged", "resolveto",
    "split"};

// Likewise, the loop in the C style's ApplyDefaults adds every entry.
const char* const kCKeywords[91] = {
    "__asm", "__based", "__cdecl", "__cplusplus", "__emit", "__export", "__far", "__fastcall",
    "__fortran", "__huge", "__inline", "__interrupt", "__loadds", "__near", "__pascal",
    "__saveregs", "__segment", "__segname", "__self", "__stdcall", "__syscall", "argc", "argv",
    "auto", "break", "case", "TCHAR", "const", "continue", "default", "do", "double", "else",
    "enum", "envp", "extern", "float", "for", "goto", "if", "int", "long", "main", "register",
    "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union",
    "unsigned", "void", "volatile", "wchar_t", "while", "wmain", "__multiple_inheritance",
    "__single_inheritance", "__virtual_inheritance", "bool", "catch", "class", "const_cast",
    "delete", "dynamic_cast", "explicit", "false", "friend", "inline", "mutable", "namespace",
    "new", "operator", "private", "protected", "public", "reinterpret_cast", "static_cast",
    "template", "this", "throw", "true", "try", "typeid", "typename", "using", "virtual",
    "module"};

} // namespace documents

namespace {

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x008000;
constexpr COLORREF kNavy = 0x800000;
constexpr COLORREF kMaroon = 0x000080;

// The four colour calls of comments, strings, preprocessor lines and numbers, in this order.
void ApplyTextColors(TDocumentStyle& style) {
    // System colours are read each time the helper runs, so the defaults follow the colour scheme
    // current at that moment.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    using TSetter = void (TDocumentStyle::*)(COLORREF, int, int);
    const struct {
        TSetter set;
        COLORREF color;
    } groups[] = {{&TDocumentStyle::SetCommentsColor, kGreen},
                  {&TDocumentStyle::SetStringColor, kNavy},
                  {&TDocumentStyle::SetPreprocessorColor, kNavy},
                  {&TDocumentStyle::SetNumbersColor, kNavy}};
    // Each setter is called four times, with the index pairs (1,0), (0,0), (1,1) and (0,1). The
    // group's own colour goes to (1,0), the window colour to the next two, and the window text
    // colour to (0,1).
    for (const auto& g : groups) {
        (style.*g.set)(g.color, 1, 0);
        (style.*g.set)(window, 0, 0);
        (style.*g.set)(window, 1, 1);
        (style.*g.set)(text, 0, 1);
    }
}

// Back to the library's neutral state, so that the defaults can be applied once more without a
// second keyword section and without the saved colours.
void ResetToNeutral(TDocumentStyle& style) {
    // A fresh style of the same document type replaces everything, including the keyword sections
    // and any loaded colours.
    style = TDocumentStyle(style.GetDocumentType(), nullptr);
}

} // namespace

// ---- Verilog-A/MS

TVerilogAStyle::TVerilogAStyle() : TDocumentStyle(qedit::DocumentTypeVerilog, nullptr) {
    // Defaults come first, so the registry values loaded next override them.
    ApplyDefaults();
    GetFromRegistry();
}

void TVerilogAStyle::ApplyDefaults() {
    SetIgnoreCase(false);
    // The backtick opens Verilog compiler directives.
    SetPreprocChar('`');
    SetCommentsDelims("/*", "*/");
    SetSingleCommentsDelims("//", 0);
    SetStringDelims("\"", "\"");
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF colors[4] = {window, kBlue, window, text};
    // No extra word characters are given, which matches IsLegalChar returning false for every
    // character.
    const int section = InitKeywordSection("Verilog Keywords", colors, "", false);
    for (const char* word : documents::kVerilogKeywords)
        AddKeyword(word, section);
    ApplyTextColors(*this);
}

bool TVerilogAStyle::IsLegalChar(char) const {
    return false;
}

TDocumentStyle* TVerilogAStyle::CreateDefault() {
    auto* style = new TVerilogAStyle;
    // The constructor has already loaded the registry values. The reset drops them, so
    // ApplyDefaults yields the defaults alone.
    ResetToNeutral(*style);
    style->ApplyDefaults();
    return style;
}

// ---- C and C++

TCCodeStyle::TCCodeStyle() : TDocumentStyle(qedit::DocumentTypeCCode, nullptr) {
    ApplyDefaults();
    GetFromRegistry();
}

void TCCodeStyle::ApplyDefaults() {
    SetIgnoreCase(false);
    SetPreprocChar('#');
    SetHexPrefix("0x");
    SetCommentsDelims("/*", "*/");
    SetSingleCommentsDelims("//", 0);
    SetStringDelims("\"", "\"");
    SetStringEsc('\\');
    SetCharDelims("'", "'");
    SetCharEsc('\\');
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF keywordColors[4] = {window, kBlue, text, window};
    // "_." makes underscore and dot part of words, as IsLegalChar also reports. This lets entries
    // such as "__asm" match as whole keywords.
    const int section = InitKeywordSection("C/C++ Keywords", keywordColors, "_.", false);
    for (const char* word : documents::kCKeywords)
        AddKeyword(word, section);
    const COLORREF upiColors[4] = {window, kMaroon, text, window};
    // A second, empty section: no words are added to it here, and its index is not kept.
    InitKeywordSection("UPI Types and Functions", upiColors, nullptr, false);
    ApplyTextColors(*this);
}

bool TCCodeStyle::IsLegalChar(char c) const {
    return c == '_' || c == '.';
}

TDocumentStyle* TCCodeStyle::CreateDefault() {
    auto* style = new TCCodeStyle;
    ResetToNeutral(*style);
    style->ApplyDefaults();
    return style;
}

// ---- plain text

TTxtStyle::TTxtStyle() : TDocumentStyle(qedit::DocumentTypePlainText, nullptr) {
    // No ApplyDefaults here: the style holds only what the registry supplies over the library's
    // neutral settings.
    GetFromRegistry();
}

bool TTxtStyle::IsLegalChar(char) const {
    return false;
}

TDocumentStyle* TTxtStyle::CreateDefault() {
    // Unlike the code styles, there is no reset; the new object has already read the registry in
    // its constructor.
    return new TTxtStyle;
}

COLORREF TTxtStyle::GetNumbersColor(int first, int second) const {
    // Numbers use the default colour for the same slot, so plain text does not highlight numbers.
    return GetDefaultColor(first, second);
}
