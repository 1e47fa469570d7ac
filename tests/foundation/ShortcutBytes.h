// Shell shortcut files built byte by byte, for the tests of the reader and of the folder walks.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

inline void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void SetU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string Utf16Bytes(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text)
        PutU16(out, c);
    PutU16(out, 0);
    return out;
}

// The pieces of a shortcut; the flags follow from what is present.
struct TShortcutBytes {
    bool idList = true;
    // Link information: a local path, a network share with a suffix, or both.
    bool linkInfo = true;
    bool unicodeInfo = false;
    std::string localBase = "C:\\work\\target.txt";
    std::string share;  // "\\\\server\\share" gives a network path
    std::string suffix; // the common path suffix
    std::u16string localBaseUnicode;
    std::u16string suffixUnicode;
    std::u16string relativePath = u"..\\target.txt"; // string data, in UTF-16
    std::u16string environmentTarget;                // an environment block when not empty
    bool terminal = true;
    std::uint32_t extraFlags = 0;

    // Offsets of the parts, filled by Build.
    std::size_t linkInfoAt = 0;
    std::size_t stringDataAt = 0;

    std::string Build() {
        std::uint32_t flags = 0x80 | extraFlags; // IsUnicode
        if (idList) flags |= 0x01;
        if (linkInfo) flags |= 0x02;
        if (!relativePath.empty()) flags |= 0x08;
        if (!environmentTarget.empty()) flags |= 0x200;

        std::string out;
        PutU32(out, 0x4C);
        const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        out.append(reinterpret_cast<const char*>(clsid), 16);
        PutU32(out, flags);
        PutU32(out, 0x20);        // file attributes
        out.append(24, '\0');     // three times
        PutU32(out, 1234);        // file size
        PutU32(out, 0);           // icon index
        PutU32(out, 1);           // show command
        out.append(2 + 2 + 8, 0); // hot key, reserved

        if (idList) {
            std::string items;
            PutU16(items, 6); // one opaque item of four bytes
            items += "ITEM";
            PutU16(items, 0); // terminal item
            PutU16(out, static_cast<std::uint16_t>(items.size()));
            out += items;
        }

        if (linkInfo) {
            linkInfoAt = out.size();
            const std::uint32_t headerSize = unicodeInfo ? 0x24 : 0x1C;
            std::string body;
            std::uint32_t infoFlags = 0, volumeAt = 0, baseAt = 0, netAt = 0, suffixAt = 0,
                          baseUAt = 0, suffixUAt = 0;
            if (!localBase.empty() || !localBaseUnicode.empty()) {
                infoFlags |= 1;
                volumeAt = headerSize + static_cast<std::uint32_t>(body.size());
                PutU32(body, 0x11); // volume id: size, drive type, serial, label offset, label
                PutU32(body, 3);
                PutU32(body, 0xCAFE);
                PutU32(body, 0x10);
                body += '\0';
                baseAt = headerSize + static_cast<std::uint32_t>(body.size());
                body += localBase;
                body += '\0';
            }
            if (!share.empty()) {
                infoFlags |= 2;
                netAt = headerSize + static_cast<std::uint32_t>(body.size());
                std::string net;
                PutU32(net, static_cast<std::uint32_t>(0x14 + share.size() + 1));
                PutU32(net, 0);       // flags
                PutU32(net, 0x14);    // net name offset
                PutU32(net, 0);       // device name offset
                PutU32(net, 0x20000); // provider
                net += share;
                net += '\0';
                body += net;
            }
            suffixAt = headerSize + static_cast<std::uint32_t>(body.size());
            body += suffix;
            body += '\0';
            if (unicodeInfo) {
                baseUAt = headerSize + static_cast<std::uint32_t>(body.size());
                body += Utf16Bytes(localBaseUnicode);
                suffixUAt = headerSize + static_cast<std::uint32_t>(body.size());
                body += Utf16Bytes(suffixUnicode);
            }
            PutU32(out, headerSize + static_cast<std::uint32_t>(body.size()));
            PutU32(out, headerSize);
            PutU32(out, infoFlags);
            PutU32(out, volumeAt);
            PutU32(out, baseAt);
            PutU32(out, netAt);
            PutU32(out, suffixAt);
            if (unicodeInfo) {
                PutU32(out, baseUAt);
                PutU32(out, suffixUAt);
            }
            out += body;
        }

        stringDataAt = out.size();
        if (!relativePath.empty()) {
            PutU16(out, static_cast<std::uint16_t>(relativePath.size()));
            for (const char16_t c : relativePath)
                PutU16(out, c);
        }

        if (!environmentTarget.empty()) {
            PutU32(out, 0x314);
            PutU32(out, 0xA0000001);
            std::string ansi(260, '\0');
            for (std::size_t i = 0; i < environmentTarget.size() && i < 259; ++i)
                ansi[i] =
                    static_cast<char>(environmentTarget[i] < 0x80 ? environmentTarget[i] : '?');
            out += ansi;
            std::string wide(520, '\0');
            for (std::size_t i = 0; i < environmentTarget.size() && i < 259; ++i) {
                wide[2 * i] = static_cast<char>(environmentTarget[i] & 0xFF);
                wide[2 * i + 1] = static_cast<char>(environmentTarget[i] >> 8);
            }
            out += wide;
        }
        if (terminal) PutU32(out, 0);
        return out;
    }
};

} // namespace testsupport
