// The syntax styles of the shell's own editor views: Verilog-A/MS sources, C and C++ sources and
// headers, and plain text (SPICE netlists use the editor library's own style). The Verilog and C
// styles apply their defaults and then the user's saved colours; CreateDefault gives the defaults
// alone, whatever was saved. Colours stay 0x00BBGGRR here and become Qt colours only in the widget.
//
// Thread rule: GUI thread only (the defaults read the system colours of the palette).
#pragma once

#include "platform/qedit/DocumentStyle.h"

class TVerilogAStyle : public qedit::TDocumentStyle {
public:
    TVerilogAStyle();
    bool IsLegalChar(char c) const override;
    qedit::TDocumentStyle* CreateDefault() override;

private:
    void ApplyDefaults();
};

class TCCodeStyle : public qedit::TDocumentStyle {
public:
    TCCodeStyle();
    bool IsLegalChar(char c) const override;
    qedit::TDocumentStyle* CreateDefault() override;

private:
    void ApplyDefaults();
};

// No keywords and no defaults of its own: numbers look like ordinary text.
class TTxtStyle : public qedit::TDocumentStyle {
public:
    TTxtStyle();
    bool IsLegalChar(char c) const override;
    qedit::TDocumentStyle* CreateDefault() override;
    COLORREF GetNumbersColor(int first, int second) const override;
};

namespace documents {
// The keyword tables in the order the styles add them (duplicates included).
extern const char* const kVerilogKeywords[190];
extern const char* const kCKeywords[91];
} // namespace documents
