// The report list of the simulation manager: cell texts fitted to their columns (checked against
// the rules applied one step at a time, with a table of glyph widths), the messages it remembers,
// and its rows as painted offscreen.
#include "simulation/CListCtrlVknEx.h"

#include "foundation/PathFunctions.h"
#include "platform/mfc/SysColor.h"
#include "platform/win/CodePage.h"
#include "tests/platform/FrameworkTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Widths from a table: narrow dots and slashes, wide capitals, 6 per UTF-16 unit elsewhere in
// the surrogate range, 7 otherwise. Prefixes are never wider than the whole, as with a font.
class TTableMeasurer : public TTextMeasurer {
public:
    // Width given to a NUL. The dots are measured together with a NUL, so the tests vary this
    // value to show that the fit counts it.
    int mnNulWidth = 0;
    // Sums the per-unit widths, so no prefix measures more than the whole, and each surrogate half
    // adds 6: an emoji pair is 12.
    int Extent(std::u16string_view text) const override {
        int width = 0;
        for (char16_t c : text)
            width += Width(c);
        return width;
    }
    // Example: "Wil" is 11 + 3 + 3 = 17.
    int Width(char16_t c) const {
        if (c == u'\0') return mnNulWidth;
        if (c == u'.' || c == u'/' || c == u'\\' || c == u'i' || c == u'l') return 3;
        if (c == u'W' || c == u'M') return 11;
        if (c >= 0xD800 && c <= 0xDFFF) return 6;
        return 7;
    }
};

// Converts with the process ANSI code page. The paths in these tests are UTF-8 bytes, so they read
// correctly only while that page is UTF-8.
std::u16string Utf16(std::string_view ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                      nullptr, 0);
    // A count of 0 or below (empty input or a failed conversion) gives an empty string and skips
    // the second call.
    std::u16string wide(static_cast<std::size_t>(std::max(n, 0)), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

// A low surrogate is the second half of a pair, so it is never counted as a character of its own.
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The cut as the list always made it: one character after another from the end.
TFittedText OneByOneFit(const TTextMeasurer& m, std::u16string_view text, int width, int margin) {
    // Text that fits with its margin, or empty text, is returned whole and not marked cut. The
    // test is <=, so text that exactly fills the width fits.
    if (text.empty() || m.Extent(text) + margin <= width) return {std::u16string(text), false};
    // The dots are measured as four units including the NUL, which is why mnNulWidth changes the
    // answer.
    const int dots = m.Extent(std::u16string_view(u"...\0", 4));
    std::u16string rest(text);
    auto characters = [](const std::u16string& s) {
        return std::count_if(s.begin(), s.end(), [](char16_t c) { return !IsLowSurrogate(c); });
    };
    // At least one character is kept: a single character that still does not fit is shown with the
    // dots anyway, as the later W check expects.
    while (characters(rest) > 1) {
        rest.pop_back();
        // After a low surrogate is dropped, its high surrogate goes too, so a pair is never split.
        // For "r" followed by an emoji, one pop removes the low half and this line the high half,
        // leaving "r".
        if (!rest.empty() && rest.back() >= 0xD800 && rest.back() <= 0xDBFF) rest.pop_back();
        // Stops at the longest prefix that fits together with the margin and the dots.
        if (m.Extent(rest) + margin + dots <= width) break;
    }
    // Three dots are appended, without the NUL that was measured with them.
    return {rest + u"...", true};
}

// The path loop as the list always ran it: abbreviate in place to n = min(length, 80), 79, ...
// while the text is still cut, down to 5.
TFittedText OneByOnePath(const TTextMeasurer& m, const std::string& ansi, int width, int margin) {
    // The plain cut comes first, and it is the whole answer for paths shorter than five bytes.
    TFittedText shortened = OneByOneFit(m, Utf16(ansi), width, margin);
    if (ansi.size() < 5) return shortened;
    // gAbbreviatePath edits a NUL-terminated buffer in place, so each round works on the result of
    // the round before.
    std::vector<char> cell(ansi.begin(), ansi.end());
    cell.push_back('\0');
    // n starts at the path length capped at 80 and drops by one each round, stopping at the first
    // uncut result or when n reaches 4. For a 44-byte path that is n = 44, 43 and so on.
    for (int n = std::min(static_cast<int>(ansi.size()), 80); shortened.cut && n > 4; --n) {
        gAbbreviatePath(cell.data(), n, true);
        shortened = OneByOneFit(m, Utf16(cell.data()), width, margin);
    }
    return shortened;
}

// Example: ("block_", 2) gives "block_0/block_1/".
std::string RepeatedFolders(const std::string& folder, int count) {
    std::string path;
    for (int i = 0; i < count; ++i)
        path += folder + std::to_string(i) + "/";
    return path;
}

TEST(ReportCellText, CutsTextsAsOneCharacterAtATimeWould) {
    TTableMeasurer m;
    // These texts cover empty, narrow and wide single characters, mixed widths, surrogate pairs
    // and accented and CJK text, so cuts land at every kind of boundary.
    const std::u16string texts[] = {u"",
                                    u"a",
                                    u"W",
                                    u"Transient analysis",
                                    u"iiiiWWWW....llll",
                                    u"r\U0001F600s\U0001F600t\U0001F600",
                                    u"\U0001F600",
                                    u"\u00E9t\u00E9 \u65E5\u672C\u8A9E"};
    for (int nul : {0, 5}) {
        m.mnNulWidth = nul; // the dots are measured with their terminating NUL
        for (const std::u16string& text : texts) {
            const int full = m.Extent(text);
            for (int margin : {0, 4, 12}) {
                // Widths run from -1, below any fit, to two past the full text plus margin,
                // covering every point where the answer can change.
                for (int width = -1; width <= full + margin + 2; ++width) {
                    const TFittedText ours =
                        TReportCellText::FitTextToWidth(m, text, width, margin);
                    const TFittedText expected = OneByOneFit(m, text, width, margin);
                    ASSERT_EQ(Utf8(ours.text), Utf8(expected.text))
                        << Utf8(text) << " width " << width << " margin " << margin;
                    ASSERT_EQ(ours.cut, expected.cut);
                    if (ours.cut) {
                        // Whole characters only, and never more than the original ones.
                        const std::size_t kept = ours.text.size() - 3;
                        ASSERT_FALSE(IsLowSurrogate(text[kept]));
                        ASSERT_EQ(ours.text.compare(0, kept, text, 0, kept), 0);
                    }
                }
            }
        }
    }
    // The fixed points of the rules.
    EXPECT_EQ(Utf8(TReportCellText::FitTextToWidth(m, u"abc", 21 + 4, 4).text), "abc");
    // "W" is 11 wide, more than 5, yet the single character is kept before the dots.
    const TFittedText one = TReportCellText::FitTextToWidth(m, u"W", 5, 0);
    EXPECT_EQ(Utf8(one.text), "W...") << "a character that does not fit keeps itself";
    EXPECT_TRUE(one.cut);
    // Empty text is never cut, even at a negative width.
    EXPECT_FALSE(TReportCellText::FitTextToWidth(m, u"", -50, 12).cut);
}

TEST(ReportCellText, AbbreviatesPathsAsTheOneByOneLoopWould) {
    TTableMeasurer m;
    // Both long paths exceed 260 bytes, as the asserts check. wideUtf8 mixes two-, three- and
    // four-byte UTF-8 sequences.
    const std::string longUnix = "/home/designer/" + RepeatedFolders("block_", 30) + "top.sp";
    const std::string wideUtf8 = "/home/\xC3\xBC/" + RepeatedFolders("\xC3\x84rger_\xE6\x97\xA5\xE6\x9C\xAC", 18) +
                                 "\xE6\x9C\x80\xE7\xB5\x82\xF0\x9F\x98\x80.sp";
    ASSERT_GT(longUnix.size(), 260u);
    ASSERT_GT(wideUtf8.size(), 260u);
    const std::string paths[] = {
        "/home/user/projects/amplifier/sim/netlist.sp",
        "C:\\Program Files\\Sim\\Tools\\bin\\tool.exe",
        "\\\\server\\share\\projects\\deep\\netlist.sp",
        "../relative/folder/of/a/run.out",
        "a.sp",
        "/a/b",
        "/x/y.sp",
        "no_folders_at_all_in_this_rather_long_file_name.raw",
        "/home/M/WWWWWWWW/iiiiiiiiiii/WW/lll/out.raw",
        longUnix,
        wideUtf8,
    };
    for (const std::string& path : paths) {
        const int full = m.Extent(Utf16(path));
        // Very wide paths are sampled at every third width to keep the run short.
        const int step = full > 600 ? 3 : 1;
        for (int width = 0; width <= full + 14; width += step) {
            const TFittedText ours = TReportCellText::FitPathToWidth(m, path, width, 12);
            const TFittedText expected = OneByOnePath(m, path, width, 12);
            ASSERT_EQ(Utf8(ours.text), Utf8(expected.text)) << path << " width " << width;
            ASSERT_EQ(ours.cut, expected.cut) << path << " width " << width;
            // A U+FFFD in the result would mean a multi-byte character was broken during
            // conversion.
            ASSERT_EQ(ours.text.find(u'\uFFFD'), std::u16string::npos)
                << "a character was split: " << path << " width " << width;
        }
    }
}

TEST(ReportCellText, LongLinuxPathsKeepTheirFileName) {
    TTableMeasurer m;
    struct TCase {
        std::string path;
        std::string name;
    } cases[] = {
        {"/home/designer/" + RepeatedFolders("block_", 30) + "top_level_netlist.sp",
         "/top_level_netlist.sp"},
        {"/home/\xC3\xBC/" + RepeatedFolders("\xE6\x97\xA5\xE6\x9C\xAC_", 25) +
             "\xE6\x9C\x80\xE7\xB5\x82\xF0\x9F\x98\x80.sp",
         "/\xE6\x9C\x80\xE7\xB5\x82\xF0\x9F\x98\x80.sp"},
    };
    for (const TCase& c : cases) {
        ASSERT_GT(c.path.size(), 260u);
        const int nameWidth = m.Extent(Utf16(c.name));
        // Widths of 60 to 400 units beyond the file name, all far less than the whole path.
        for (int width : {nameWidth + 60, nameWidth + 150, nameWidth + 400}) {
            const TFittedText fitted = TReportCellText::FitPathToWidth(m, c.path, width, 12);
            const std::string shown = Utf8(fitted.text);
            EXPECT_FALSE(fitted.cut) << shown;
            // An uncut result holds "/..." where folders were dropped, ends with the whole file
            // name and fits the width with its margin.
            EXPECT_NE(shown.find("/..."), std::string::npos) << shown;
            ASSERT_GE(shown.size(), c.name.size());
            EXPECT_EQ(shown.substr(shown.size() - c.name.size()), c.name) << shown;
            EXPECT_LE(m.Extent(fitted.text) + 12, width);
        }
    }
    // Four characters or fewer are never abbreviated as a path, only cut.
    const TFittedText tiny = TReportCellText::FitPathToWidth(m, "/a/b", 19, 0);
    EXPECT_EQ(Utf8(tiny.text), "/a...");
    EXPECT_TRUE(tiny.cut);
}

TEST(ReportCellText, RemembersFittedTextsPerWidthUntilTheFontChanges) {
    // Counts the measurements to see which answers were remembered.
    class TCounting : public TTableMeasurer {
    public:
        // Mutable so the const Extent can count its calls.
        mutable int mnCalls = 0;
        int Extent(std::u16string_view text) const override {
            ++mnCalls;
            return TTableMeasurer::Extent(text);
        }
    } m;
    TReportCellText cells;
    const std::string path = "/home/user/projects/amplifier/sim/netlist.sp";
    // The first call measures and keeps the answer for this text, width and path flag.
    const std::string first = Utf8(cells.Fit(m, path, 150, 12, true).text);
    EXPECT_EQ(first, Utf8(TReportCellText::FitPathToWidth(m, path, 150, 12).text));
    m.mnCalls = 0;
    EXPECT_EQ(Utf8(cells.Fit(m, path, 150, 12, true).text), first);
    EXPECT_EQ(m.mnCalls, 0) << "the same text at the same width is not measured again";
    // Another width, or the same text as a plain cell, is another answer.
    EXPECT_TRUE(cells.Fit(m, path, 150, 12, false).cut);
    EXPECT_EQ(Utf8(cells.Fit(m, path, 1000, 12, true).text), path);
    EXPECT_GT(m.mnCalls, 0);
    EXPECT_EQ(cells.CachedCount(), 3u);
    // Clear empties the store, so the next call measures again, as after a font change.
    cells.Clear();
    EXPECT_EQ(cells.CachedCount(), 0u);
    m.mnCalls = 0;
    cells.Fit(m, path, 150, 12, true);
    EXPECT_GT(m.mnCalls, 0);

    // Many pages later the recent cells are still known, the memory stays bounded.
    for (int i = 0; i < 20000; ++i)
        cells.Fit(m, "/run/" + std::to_string(i) + ".sp", 40, 12, true);
    // 20000 distinct entries leave fewer than 10000 kept, so older entries are dropped.
    EXPECT_LT(cells.CachedCount(), 10000u);
    m.mnCalls = 0;
    // One of the last entries added is still found without measuring.
    cells.Fit(m, "/run/19990.sp", 40, 12, true);
    EXPECT_EQ(m.mnCalls, 0);
}

// ---- the list control

constexpr UINT kListId = 1201;

// A parent that answers display requests the way owners do: copied into the offered buffer, cut
// to its size.
class TOwnerWnd : public CWnd {
public:
    // Texts by row index. at() throws if the list asks for a row with no entry.
    std::vector<std::string> mTexts; // by row, for column 1
    void OnGetDispInfo(NMHDR* pHeader, LRESULT* pResult) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(pHeader);
        const std::string& text = mTexts.at(static_cast<std::size_t>(info->item.iItem));
        // Copies at most cchTextMax - 1 bytes so the NUL always fits. The long-text test therefore
        // shows its path whole only if the list offers a large enough buffer.
        const std::size_t n =
            std::min(text.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
        text.copy(info->item.pszText, n);
        info->item.pszText[n] = '\0';
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TOwnerWnd, CWnd)
ON_NOTIFY(LVN_GETDISPINFO, kListId, &TOwnerWnd::OnGetDispInfo)
END_MESSAGE_MAP()

QColor Colour(COLORREF c) {
    // Opaque QColor for comparing sampled pixels with Windows colours.
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before any window is made.
        test::gEnsureQtApplication();
        ASSERT_TRUE(
            mOwner.Create(nullptr, "owner", WS_OVERLAPPED, CRect(0, 0, 640, 300), nullptr, 0));
    }
    void TearDown() override {
        // The owner is destroyed and deletions still pending are flushed, so no window outlives
        // the test.
        mOwner.DestroyWindow();
        test::gFlushDeletes();
    }
    // Columns of 150 + 120 + 80 pixels in a list some 600 wide: room right of the last one.
    void MakeList(CListCtrlVknEx& list, DWORD style = 0) {
        // LVS_ICON is requested, and the first test shows the control still becomes an owner-drawn
        // report list.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | style, CRect(0, 0, 600, 260),
                                &mOwner, kListId));
        list.InsertColumn(0, "Netlist", LVCFMT_LEFT, 150);
        list.InsertColumn(1, "Output", LVCFMT_LEFT, 120);
        list.InsertColumn(2, "Time", LVCFMT_RIGHT, 80);
        for (int i = 0; i < 4; ++i) {
            list.InsertItem(i, ("amp" + std::to_string(i) + ".sp").c_str());
            list.SetItemText(i, 1, "/home/u/sims/out.raw");
            list.SetItemText(i, 2, "12 s");
        }
        // A distinctive row background lets pixel checks tell plain rows from highlighted ones.
        list.SetTextBkColor(kRowBackground);
        mOwner.ShowWindow(SW_SHOW);
    }
    static QImage Grab(CListCtrlVknEx& list) { return list.GetWidget()->grab().toImage(); }
    static int RowMiddle(CListCtrlVknEx& list, int row) {
        RECT r;
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        // Vertical middle of the row's bounds, where pixel checks sample.
        return (r.top + r.bottom) / 2;
    }
    // A point in the row right of the last column, near the client area's right edge.
    static QPoint RightOfColumns(CListCtrlVknEx& list, int row) {
        // The three columns cover 350 pixels, so a point 40 pixels from the 600-pixel right edge
        // lies in no cell.
        return QPoint(list.GetWidget()->width() - 40, RowMiddle(list, row));
    }
    // What the window shows at a point of the list: its backing store, not a fresh rendering.
    QColor Shown(CListCtrlVknEx& list, QPoint at) {
        QWidget* window = mOwner.GetWidget();
        const QPoint p = list.GetWidget()->mapTo(window, at);
        // Grabs one pixel of the owner window from the screen, so only what was actually painted
        // shows.
        return window->screen()
            ->grabWindow(window->winId(), p.x(), p.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    }
    // Scans the area including its edges and answers true at the first pixel that differs.
    static bool HasColourOtherThan(const QImage& image, const QRect& area, QColor colour) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != colour) return true;
        return false;
    }

    static constexpr COLORREF kRowBackground = RGB(250, 250, 210);
    TOwnerWnd mOwner;
};

TEST_F(ReportListTest, IsMadeAReportListThatDrawsItsRows) {
    CListCtrlVknEx list;
    MakeList(list);
    // Although made with LVS_ICON, the list reads as report style, owner-drawn, with full-row
    // select.
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(list.GetStyle() & LVS_OWNERDRAWFIXED);
    EXPECT_TRUE(list.IsFullRowSelect());
    EXPECT_TRUE(list.IsKindOf(RUNTIME_CLASS(CListCtrl)));

    // Turning full-row select off also drops owner-draw. The return value tells whether anything
    // changed.
    EXPECT_TRUE(list.EnableFullRowSelect(FALSE));
    EXPECT_FALSE(list.GetStyle() & LVS_OWNERDRAWFIXED);
    EXPECT_FALSE(list.IsFullRowSelect());
    EXPECT_FALSE(list.EnableFullRowSelect(FALSE)) << "nothing changed";
    EXPECT_TRUE(list.EnableFullRowSelect(TRUE));
    EXPECT_TRUE(list.GetStyle() & LVS_OWNERDRAWFIXED);

    // The runtime class can create an instance dynamically, of the derived type.
    std::unique_ptr<CObject> made(RUNTIME_CLASS(CListCtrlVknEx)->CreateObject());
    EXPECT_NE(dynamic_cast<CListCtrlVknEx*>(made.get()), nullptr);
}

TEST_F(ReportListTest, RemembersColoursAndTheStateImageWidth) {
    CListCtrlVknEx list;
    MakeList(list);
    // Before any set call, the remembered colours are the system window colours, except the text
    // background set in MakeList.
    EXPECT_EQ(list.GetRememberedTextColor(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(list.GetRememberedBkColor(), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(list.GetRememberedTextBkColor(), kRowBackground);
    list.SetTextColor(RGB(1, 2, 3));
    list.SetBkColor(RGB(4, 5, 6));
    EXPECT_EQ(list.GetRememberedTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(list.GetRememberedBkColor(), RGB(4, 5, 6));
    EXPECT_EQ(list.GetTextColor(), RGB(1, 2, 3)) << "the list's own handling still ran";

    EXPECT_EQ(list.GetClientWidth(), list.GetWidget()->width());
    EXPECT_EQ(list.GetStateImageWidth(), 0);
    CImageList states;
    ASSERT_TRUE(states.Create(13, 13, ILC_COLOR32, 2, 0));
    CImageList icons;
    ASSERT_TRUE(icons.Create(16, 16, ILC_COLOR32, 2, 0));
    RECT before;
    list.GetItemRect(0, &before, LVIR_LABEL);
    // No state list was set before, so nullptr comes back and the state image width becomes 13.
    EXPECT_EQ(list.SetImageList(&states, LVSIL_STATE), nullptr);
    EXPECT_EQ(list.GetStateImageWidth(), 13);
    list.SetImageList(&icons, LVSIL_SMALL);
    EXPECT_EQ(list.GetStateImageWidth(), 13) << "only the state images count";
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL), &icons);
    RECT icon, label;
    list.GetItemRect(0, &icon, LVIR_ICON);
    list.GetItemRect(0, &label, LVIR_LABEL);
    // The icon starts 13 pixels into the old label and is 16 wide. The label now begins after it
    // while its right edge stays put.
    EXPECT_EQ(icon.left, before.left + 13);
    EXPECT_EQ(icon.right - icon.left, 16);
    EXPECT_EQ(label.left, icon.right);
    EXPECT_EQ(label.right, before.right);

    CImageList unmade; // its size cannot be read
    // The earlier state list is returned, and the width falls to 0 because the new list's size
    // cannot be read.
    EXPECT_EQ(list.SetImageList(&unmade, LVSIL_STATE), &states);
    EXPECT_EQ(list.GetStateImageWidth(), 0);
}

TEST_F(ReportListTest, CellsFollowTheirColumnsRules) {
    CListCtrlVknEx list;
    TTableMeasurer m;
    const CString path("/home/user/projects/amplifier/sim/netlist.sp");
    const int width = 150; // too narrow for the whole path
    struct TCase {
        int column;
        bool abbreviated;
        int margin;
    } cases[] = {{0, false, 4}, {1, true, 12}, {2, true, 12}, {3, false, 12}, {7, false, 12}};
    for (const TCase& c : cases) {
        const TFittedText& fitted = list.FitCellText(m, c.column, path, width);
        const std::string shown = Utf8(fitted.text);
        if (c.abbreviated) {
            EXPECT_FALSE(fitted.cut) << c.column << ": " << shown;
            EXPECT_NE(shown.find("/.../"), std::string::npos) << c.column << ": " << shown;
            // An abbreviated cell keeps the file name whole at its end.
            EXPECT_EQ(shown.substr(shown.size() - 11), "/netlist.sp");
        } else {
            EXPECT_TRUE(fitted.cut) << c.column << ": " << shown;
            EXPECT_EQ(shown.rfind("/home/user/", 0), 0u) << "cut at the end only: " << shown;
            EXPECT_EQ(Utf8(fitted.text),
                      Utf8(TReportCellText::FitTextToWidth(m, Utf16(path.GetString()), width,
                                                           c.margin)
                               .text))
                << c.column;
        }
    }

    struct TAlign {
        int format;
        bool cut;
        int expected;
    } aligns[] = {{LVCFMT_LEFT, false, LVCFMT_LEFT},    {LVCFMT_RIGHT, false, LVCFMT_RIGHT},
                  {LVCFMT_CENTER, false, LVCFMT_CENTER}, {LVCFMT_RIGHT, true, LVCFMT_LEFT},
                  {LVCFMT_CENTER, true, LVCFMT_LEFT},    {LVCFMT_JUSTIFYMASK, false, LVCFMT_LEFT}};
    // Cut text is left-aligned so its start stays visible, and a format of the whole justify mask
    // also gives left.
    for (const TAlign& a : aligns) {
        TFittedText text;
        text.cut = a.cut;
        EXPECT_EQ(CListCtrlVknEx::CellAlignment(text, a.format), a.expected)
            << a.format << (a.cut ? " cut" : "");
    }
}

TEST_F(ReportListTest, OwnerTextsOfAnyLengthAreShownWhole) {
    CListCtrlVknEx list;
    MakeList(list);
    const std::string longPath =
        "/home/designer/" + RepeatedFolders("\xE6\x97\xA5\xE6\x9C\xAC_block_", 20) + "final.raw";
    ASSERT_GT(longPath.size(), 260u);
    // Only row 3 has a text; the others are empty strings.
    mOwner.mTexts = {"", "", "", longPath};
    // LPSTR_TEXTCALLBACK makes the list ask the owner, whose answer is longer than 260 bytes.
    list.SetItemText(3, 1, LPSTR_TEXTCALLBACK);
    EXPECT_EQ(std::string(list.GetItemText(3, 1).GetString()), longPath);

    TTableMeasurer m;
    const TFittedText& shown = list.FitCellText(m, 1, list.GetItemText(3, 1), 200);
    const std::string text = Utf8(shown.text);
    EXPECT_FALSE(shown.cut) << text;
    EXPECT_EQ(text.substr(text.size() - 10), "/final.raw") << text;
    // No U+FFFD: no multi-byte character was split at a buffer boundary.
    EXPECT_EQ(shown.text.find(u'\uFFFD'), std::u16string::npos) << text;
    // And the painted row reads it too: nothing to check but that drawing survives it.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_FALSE(Grab(list).isNull());
}

TEST_F(ReportListTest, SelectedRowsAreHighlightedToTheClientArea) {
    CListCtrlVknEx list;
    // LVS_SHOWSELALWAYS keeps the selection visible without the focus.
    MakeList(list, LVS_SHOWSELALWAYS);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const QImage image = Grab(list);
    const QColor highlight = Colour(GetSysColor(COLOR_HIGHLIGHT));
    const QColor background = Colour(kRowBackground);
    // Past the last column the selected row is highlighted to the edge, while its neighbours keep
    // the row background.
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 1)), highlight);
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 0)), background);
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 2)), background);

    // The row's own cells are highlighted too and keep their texts, in the highlight's text
    // colour: the view paints nothing over what the row drew.
    RECT label;
    list.GetItemRect(1, &label, LVIR_LABEL);
    const int top = label.top + 2;
    const int bottom = label.bottom - 3;
    // The inner part of the second and third columns, inset 6 pixels on each side, where their
    // texts are drawn.
    const QRect secondColumn(label.right + 6, top, 120 - 12, bottom - top);
    const QRect thirdColumn(label.right + 120 + 6, top, 80 - 12, bottom - top);
    EXPECT_EQ(image.pixelColor(label.right + 2, top), highlight);
    EXPECT_EQ(image.pixelColor(label.right + 120 + 79, top), highlight);
    EXPECT_TRUE(HasColourOtherThan(image, secondColumn, highlight)) << "the path is drawn";
    EXPECT_TRUE(HasColourOtherThan(image, thirdColumn, highlight)) << "the time is drawn";
    // A small patch at the second column's top-left is plain highlight, with nothing else painted
    // there.
    EXPECT_FALSE(HasColourOtherThan(image, QRect(secondColumn.left(), top, 4, 2), highlight));
}

TEST_F(ReportListTest, TheSelectionShowsWithTheFocusOrWhenTheStyleKeepsIt) {
    CListCtrlVknEx list;
    MakeList(list);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(2, LVIS_DROPHILITED, LVIS_DROPHILITED);
    const QColor highlight = Colour(GetSysColor(COLOR_HIGHLIGHT));
    const QColor background = Colour(kRowBackground);
    // The list has neither the focus nor LVS_SHOWSELALWAYS here.
    ASSERT_NE(CWnd::GetFocus(), &list);
    QImage image = Grab(list);
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 1)), background)
        << "a selected row without the focus is drawn unselected";
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 2)), highlight)
        << "a drop target stays highlighted";

    QWidget* window = mOwner.GetWidget();
    // The window must be active before SetFocus can give the list the focus.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    list.SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CWnd::GetFocus() == &list; }));
    image = Grab(list);
    EXPECT_EQ(image.pixelColor(RightOfColumns(list, 1)), highlight);
}

TEST_F(ReportListTest, SelectedRowsAreRepaintedAtOnceForTheirNewLook) {
    CListCtrlVknEx list;
    MakeList(list, LVS_SHOWSELALWAYS);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(3, LVIS_FOCUSED, LVIS_FOCUSED);
    QWidget* window = mOwner.GetWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The focus is removed, so only the style keeps the selection visible.
    list.GetWidget()->clearFocus();
    const QColor highlight = Colour(GetSysColor(COLOR_HIGHLIGHT));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(list, RightOfColumns(list, 1)) == highlight; }));
    // Without the style (and without the focus) the selected row looks unselected: repainted
    // now, before any event is handled.
    list.CWnd::ModifyStyle(LVS_SHOWSELALWAYS, 0);
    list.InvalidateSelectedRows();
    EXPECT_EQ(Shown(list, RightOfColumns(list, 1)), Colour(kRowBackground));
}

TEST_F(ReportListTest, ARowRepaintReachesTheClientAreasRightEdge) {
    CListCtrlVknEx list;
    MakeList(list, LVS_SHOWSELALWAYS);
    QWidget* window = mOwner.GetWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto shown = [&](QPoint at) { return Shown(list, at); };
    const QColor highlight = Colour(GetSysColor(COLOR_HIGHLIGHT));
    // Waits for the first paint to reach the screen, so later reads do not see an unpainted
    // window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(RightOfColumns(list, 2)) == Colour(kRowBackground); }));
    // The view repaints only the row's cells when the selection changes.
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The area right of the last column must follow the row both when it is selected and when it
    // is deselected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(RightOfColumns(list, 2)) == highlight; }));
    list.SetItemState(2, 0, LVIS_SELECTED);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown(RightOfColumns(list, 2)) == Colour(kRowBackground); }));
}

TEST_F(ReportListTest, StateImagesAndIconsAreDrawnBesideTheLabel) {
    CListCtrlVknEx list;
    MakeList(list);
    CImageList states;
    ASSERT_TRUE(states.Create(12, 12, ILC_COLOR32, 2, 0));
    std::vector<std::uint32_t> red(12 * 12, 0xFFFF0000u);
    std::vector<std::uint32_t> green(12 * 12, 0xFF00FF00u);
    EXPECT_EQ(states.Add(red.data()), 0);
    EXPECT_EQ(states.Add(green.data()), 1);
    CImageList icons;
    ASSERT_TRUE(icons.Create(16, 16, ILC_COLOR32, 1, 0));
    std::vector<std::uint32_t> blue(16 * 16, 0xFF0000FFu);
    EXPECT_EQ(icons.Add(blue.data()), 0);
    list.SetImageList(&states, LVSIL_STATE);
    list.SetImageList(&icons, LVSIL_SMALL);
    // INDEXTOSTATEIMAGEMASK is one-based: row 0 shows image 1 (green), row 1 shows image 0 (red),
    // and row 3 shows none.
    list.SetItemState(0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    list.SetItemState(1, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);

    const QImage image = Grab(list);
    RECT bounds0, bounds1, bounds3, icon;
    list.GetItemRect(0, &bounds0, LVIR_BOUNDS);
    list.GetItemRect(1, &bounds1, LVIR_BOUNDS);
    list.GetItemRect(3, &bounds3, LVIR_BOUNDS);
    list.GetItemRect(0, &icon, LVIR_ICON);
    // Sampled 5 pixels into each row's start, inside the 12-pixel state image.
    EXPECT_EQ(image.pixelColor(bounds0.left + 5, bounds0.top + 5), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(bounds1.left + 5, bounds1.top + 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(bounds3.left + 5, bounds3.top + 5), Colour(kRowBackground))
        << "no state image";
    // The middle of row 0's 16-pixel icon is blue.
    EXPECT_EQ(image.pixelColor(icon.left + 8, bounds0.top + 8), QColor(0, 0, 255));
}

} // namespace
