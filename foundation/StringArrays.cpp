/*
 * Joins string arrays into one quoted, comma-separated text and splits that text back, and finds
 * and sorts items either exactly or without case. Comparison without case turns each text into
 * UTF-16 through the ANSI code page and lowers it unit by unit with LowerUtf16. The no-case
 * compare, find and sort all share that helper, so they agree on which texts count as equal.
 */
#include "foundation/StringArrays.h"

#include "platform/win/CharCase.h"
#include "platform/win/CodePage.h"

#include <algorithm>
#include <string>
#include <vector>

// Each item is wrapped in quotes with its quotes and backslashes escaped: the items a"b and c give
// "a\"b","c". An empty array gives an empty text.
CString JoinQuotedList(const CStringArray& items) {
    std::string out;
    for (INT_PTR i = 0; i < items.GetSize(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        for (const char c : items[i].View()) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return CString(out.data(), static_cast<int>(out.size()));
}

// A three-state scan. Outside skips every byte up to a quote, Inside collects bytes up to the
// closing quote, and Escape takes the byte after a backslash as it is. For x"a\"b",junk"c" the
// result is a"b and c, and the answer is 2. An item is added only at its closing quote.
int SplitQuotedList(const CString& text, CStringArray& items) {
    items.RemoveAll();
    enum { Outside, Inside, Escape } state = Outside;
    std::string item;
    int count = 0;
    for (const char c : text.View()) {
        switch (state) {
        case Outside:
            if (c == '"') {
                item.clear();
                state = Inside;
            }
            break;
        case Inside:
            if (c == '\\') {
                state = Escape;
            } else if (c == '"') {
                items.Add(CString(item.data(), static_cast<int>(item.size())));
                ++count;
                state = Outside;
            } else {
                item += c;
            }
            break;
        case Escape:
            item += c;
            state = Inside;
            break;
        }
    }
    return count;
}

namespace {

// n counts the terminator, so the string is cut to n - 1 units. A null, empty or unconvertible
// text gives an empty string, which equals the lowered form of any other such text.
std::u16string LowerUtf16(const char* text) {
    if (!text || !*text) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    for (char16_t& c : wide)
        c = win::gCharLowerUnit(c);
    return wide;
}

} // namespace

int gCompareAnsiNoCase(const char* a, const char* b) {
    const int r = LowerUtf16(a).compare(LowerUtf16(b));
    // The compare result may have any magnitude, so only its sign is kept.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int FindInStringArray(const CStringArray& items, const char* text) {
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        if (items[i].Compare(text) == 0) return static_cast<int>(i);
    return -1;
}

int FindInStringArrayNoCase(const CStringArray& items, const char* text) {
    // The wanted text is lowered once, outside the loop, while each item is lowered as it is
    // reached.
    const std::u16string wanted = LowerUtf16(text);
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        if (LowerUtf16(items[i].GetString()) == wanted) return static_cast<int>(i);
    return -1;
}

void SortStringArray(CStringArray& items) {
    // The items are copied out, sorted, then copied back by index. The stable sort keeps equal
    // items in their original order.
    std::vector<CString> sorted(items.GetData(), items.GetData() + items.GetSize());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        items[i] = sorted[static_cast<std::size_t>(i)];
}

void SortStringArrayNoCase(CStringArray& items) {
    // Each item is lowered once, not once per comparison.
    std::vector<std::pair<std::u16string, CString>> keyed;
    keyed.reserve(static_cast<std::size_t>(items.GetSize()));
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        keyed.emplace_back(LowerUtf16(items[i].GetString()), items[i]);
    // Only the lowered keys are compared, so items differing only in case keep their original
    // order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        items[i] = keyed[static_cast<std::size_t>(i)].second;
}
