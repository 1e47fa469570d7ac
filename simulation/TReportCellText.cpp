#include "simulation/TReportCellText.h"

#include "foundation/PathFunctions.h"
#include "platform/win/CodePage.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Cells remembered per generation: many pages of a list.
constexpr std::size_t kCellsPerGeneration = 4096;

// The dots of a cut text, measured with the terminating NUL as the list always measured them.
constexpr std::u16string_view kDots = u"...";
constexpr std::u16string_view kDotsMeasured{u"...\0", 4};

std::u16string ToUtf16(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int length = static_cast<int>(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    if (n <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, wide.data(), n);
    return wide;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

TFittedText TReportCellText::FitTextToWidth(const TTextMeasurer& measurer,
                                            std::u16string_view text, int width, int margin) {
    if (text.empty() || measurer.Extent(text) + margin <= width)
        return TFittedText{std::u16string(text), false};
    // Where each character ends: a cut never splits a character.
    std::vector<std::size_t> ends;
    ends.reserve(text.size());
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || !IsLowSurrogate(text[i])) ends.push_back(i);
    const int room = width - margin - measurer.Extent(kDotsMeasured);
    // The longest prefix of 1 to n-1 characters that fits, found by halving: widths grow with
    // the prefix, so this is the one that dropping characters one by one from the end reaches.
    std::size_t keep = ends.front();
    std::size_t low = 1;
    std::size_t high = ends.size() > 1 ? ends.size() - 1 : 0;
    while (low <= high) {
        const std::size_t middle = low + (high - low) / 2;
        if (measurer.Extent(text.substr(0, ends[middle - 1])) <= room) {
            keep = ends[middle - 1];
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    std::u16string cut(text.substr(0, keep));
    cut += kDots;
    return TFittedText{std::move(cut), true};
}

TFittedText TReportCellText::FitPathToWidth(const TTextMeasurer& measurer,
                                            std::string_view ansiPath, int width, int margin) {
    TFittedText whole = FitTextToWidth(measurer, ToUtf16(ansiPath), width, margin);
    const int length = static_cast<int>(ansiPath.size());
    if (!whole.cut || length < kMinPathLength) return whole;

    std::string buffer;
    auto abbreviated = [&](int n) {
        buffer.assign(ansiPath);
        gAbbreviatePath(buffer.data(), n, true);
        return std::string(buffer.c_str());
    };
    // Neighbouring lengths often give the same abbreviation: each is measured once.
    std::vector<std::pair<std::string, bool>> measured;
    auto fits = [&](const std::string& path) {
        for (const auto& [text, fit] : measured)
            if (text == path) return fit;
        const bool fit = measurer.Extent(ToUtf16(path)) + margin <= width;
        measured.emplace_back(path, fit);
        return fit;
    };
    // The largest n that fits, found by halving: a shorter abbreviation is never wider, so this
    // is the n that trying from the longest down one by one stops at.
    int best = 0;
    int low = kMinPathLength;
    int high = std::min(length, kMaxPathLength);
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (fits(abbreviated(middle))) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    if (best > 0) return TFittedText{ToUtf16(abbreviated(best)), false};
    return FitTextToWidth(measurer, ToUtf16(abbreviated(kMinPathLength)), width, margin);
}

std::size_t TReportCellText::THash::operator()(const TKeyView& k) const {
    std::size_t h = std::hash<std::string_view>()(k.text);
    const std::size_t extra = (static_cast<std::size_t>(static_cast<unsigned>(k.width)) << 33) ^
                              (static_cast<std::size_t>(static_cast<unsigned>(k.margin)) << 1) ^
                              (k.path ? 1u : 0u);
    return h ^ (extra + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

const TFittedText& TReportCellText::Fit(const TTextMeasurer& measurer, std::string_view ansiText,
                                        int width, int margin, bool path) {
    const TKeyView key{ansiText, width, margin, path};
    if (auto it = mCurrent.find(key); it != mCurrent.end()) return it->second;
    TFittedText fitted;
    if (auto it = mPrevious.find(key); it != mPrevious.end()) {
        fitted = std::move(it->second);
        mPrevious.erase(it);
    } else {
        fitted = path ? FitPathToWidth(measurer, ansiText, width, margin)
                      : FitTextToWidth(measurer, ToUtf16(ansiText), width, margin);
    }
    if (mCurrent.size() >= kCellsPerGeneration) {
        mPrevious = std::move(mCurrent);
        mCurrent.clear();
    }
    return mCurrent
        .emplace(TKey{std::string(ansiText), width, margin, path}, std::move(fitted))
        .first->second;
}

void TReportCellText::Clear() {
    mCurrent.clear();
    mPrevious.clear();
}
