// The texts a report list shows in its cells, fitted to their columns: a text too wide for its
// column ends in "...", and a path first loses folders from its middle ("/home/.../run/a.sp",
// keeping its file name) and is only then cut. Widths come from a measurer, so that the rules
// hold apart from any screen: the list measures in its font, tests with a table of widths.
//
// Thread rule: an object serves one list on the GUI thread; it keeps what it fitted, per text,
// width and margin, until the font changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// The width of a text in the font it is drawn with. Widths grow with the text: a prefix is never
// wider than the whole.
class TTextMeasurer {
public:
    virtual ~TTextMeasurer() = default;
    virtual int Extent(std::u16string_view text) const = 0;
};

struct TFittedText {
    std::u16string text;
    bool cut = false; // ends in "..." after a cut (such a text is always drawn left-aligned)
};

class TReportCellText {
public:
    // The longest path length tried when a path is abbreviated.
    static constexpr int kMaxPathLength = 80;
    // The shortest: below it only the file name would be left.
    static constexpr int kMinPathLength = 5;

    // The text unchanged when it is empty or its extent plus the margin fits the width; else its
    // longest run of whole leading characters (at least one) whose extent plus the margin plus
    // the width of "..." fits, followed by "...".
    static TFittedText FitTextToWidth(const TTextMeasurer& measurer, std::u16string_view text,
                                      int width, int margin);
    // A path (text in the ANSI code page) that does not fit is abbreviated keeping its file name
    // to at most n characters, n the largest from the smaller of its length and 80 down to 5 that
    // makes it fit; when none does, the path of 5 is cut as above. A path of fewer than five
    // characters is only cut.
    static TFittedText FitPathToWidth(const TTextMeasurer& measurer, std::string_view ansiPath,
                                      int width, int margin);

    // FitPathToWidth (path) or FitTextToWidth of a text in the ANSI code page, answered from
    // what was fitted before when the same text met the same width and margin. The answer stays
    // valid until the next call.
    const TFittedText& Fit(const TTextMeasurer& measurer, std::string_view ansiText, int width,
                           int margin, bool path);
    // Forgets what was fitted (the font changed).
    void Clear();
    std::size_t CachedCount() const { return mCurrent.size() + mPrevious.size(); }

private:
    struct TKey {
        std::string text;
        int width;
        int margin;
        bool path;
    };
    struct TKeyView {
        std::string_view text;
        int width;
        int margin;
        bool path;
    };
    struct THash {
        using is_transparent = void;
        std::size_t operator()(const TKeyView& k) const;
        std::size_t operator()(const TKey& k) const {
            return (*this)(TKeyView{k.text, k.width, k.margin, k.path});
        }
    };
    struct TEqual {
        using is_transparent = void;
        static TKeyView View(const TKey& k) { return {k.text, k.width, k.margin, k.path}; }
        static const TKeyView& View(const TKeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            const TKeyView& x = View(a);
            const TKeyView& y = View(b);
            return x.width == y.width && x.margin == y.margin && x.path == y.path &&
                   x.text == y.text;
        }
    };
    using TMap = std::unordered_map<TKey, TFittedText, THash, TEqual>;

    // Two generations: a full one becomes the previous, so what was drawn last stays.
    TMap mCurrent;
    TMap mPrevious;
};
