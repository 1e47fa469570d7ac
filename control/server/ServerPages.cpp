/*
 * Builds the command server's HTML pages: the status report for one job or for all jobs, the
 * reservation report and the help page. Status data arrives from the main window as a
 * TJobStatusMap, a vector kept sorted by id that serves as a map. RenderStatusReport turns it into
 * a table, and TJobRow writes each state's row of links in one pass of known length. Text from
 * jobs and requests passes through gHtmlEscape before it enters the markup.
 */
#include "control/server/ServerPages.h"

#include "control/server/ServerRequest.h"
#include "foundation/VersionTexts.h"
#include "platform/win/CodePage.h"
#include "platform/win/Messages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

const std::string kPageHeader = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"\n"
                                "\t\t\t\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";
constexpr std::string_view kTableStart = "<body>\n<table border=\"1\" width=\"80%\">\n";

// A job's text in the ANSI code page, escaped.
std::string Field(const CStringU& text) {
    const CString ansi = text.ToAnsi();
    return gHtmlEscape(std::string_view(ansi.GetString(), static_cast<std::size_t>(ansi.GetLength())));
}

void AppendPageEnd(std::string& page) {
    // Every report ends with these two rows and then closes the table, body and html elements that
    // its caller opened.
    page += "<tr><td>can accept</td><td>yes</td></tr>";
    const CString version = gGetProductVersionText();
    page += "<tr><td>version</td><td>";
    page.append(version.GetString(), static_cast<std::size_t>(version.GetLength()));
    page += "</td></tr>";
    page += "</table>\n</body>\n</html>\n";
}

// "<a href=\"http://host:port", the start of every link of a page.
std::string LinkStart(const TServerPageContext& context) {
    // The host is escaped because it lands inside the double-quoted href; the port is written as a
    // plain decimal number.
    return "<a href=\"http://" + gHtmlEscape(context.msHost) + ":" + std::to_string(context.mnPort);
}

} // namespace

std::string gHtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only the four markup characters change; every other byte, non-ASCII included, is copied
    // unchanged, so "a<b" becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string gAnsiCharsetName() {
    // Common code pages get their usual charset names; any other falls back to "windows-" and its
    // number, so code page 1252 gives "windows-1252".
    switch (const UINT cp = GetACP()) {
    case 65001: return "utf-8";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "euc-kr";
    case 950: return "big5";
    case 20127: return "us-ascii";
    case 28591: return "iso-8859-1";
    default: return "windows-" + std::to_string(cp);
    }
}

std::string JobStateName(std::uint32_t state) {
    // States 0 and 2, and any number not listed here, show as "unknown".
    switch (state) {
    case 1: return "queued";
    case 3: return "running";
    case 4: return "paused";
    case 5: return "wait to stop";
    case 6: return "stopped";
    case 7: return "finished";
    case 8: return "failed";
    case 9: return "removing";
    default: return "unknown";
    }
}

TJobStatusMap::iterator TJobStatusMap::find(std::uint64_t id) {
    // mItems is kept sorted by id, so a binary search finds the first item not below id; it counts
    // as a match only when its id is equal, otherwise end() is returned.
    const auto it = std::lower_bound(mItems.begin(), mItems.end(), id,
                                     [](const value_type& item, std::uint64_t key) { return item.first < key; });
    return it != mItems.end() && it->first == id ? it : mItems.end();
}

TJobStatusMap::const_iterator TJobStatusMap::find(std::uint64_t id) const {
    return const_cast<TJobStatusMap&>(*this).find(id);
}

std::pair<TJobStatusMap::iterator, bool> TJobStatusMap::try_emplace(std::uint64_t id) {
    // Ids that arrive in rising order take the fast path: appending at the back keeps the vector
    // sorted with no search and no shift.
    if (mItems.empty() || mItems.back().first < id) {
        mItems.emplace_back(id, TJobStatusRecord{});
        return {std::prev(mItems.end()), true};
    }
    const auto it = std::lower_bound(mItems.begin(), mItems.end(), id,
                                     [](const value_type& item, std::uint64_t key) { return item.first < key; });
    if (it != mItems.end() && it->first == id) return {it, false};
    // Otherwise a default record is inserted at its sorted place, shifting the later items; an id
    // already present returns its item with false and leaves it unchanged.
    return {mItems.emplace(it, id, TJobStatusRecord{}), true};
}

TJobStatusMap::iterator TJobStatusMap::try_emplace(const_iterator hint, std::uint64_t id) {
    // Every hint leads to the same place; only the end is quicker than a search.
    (void)hint;
    return try_emplace(id).first;
}

std::pair<TJobStatusMap::iterator, bool> TJobStatusMap::emplace(std::uint64_t id,
                                                                const TJobStatusRecord& record) {
    const auto [it, made] = try_emplace(id);
    // A duplicate id keeps its old record; the given record is copied only into a new item.
    if (made) it->second = record;
    return {it, made};
}

namespace {

// The row of the jobs in one state. An item is its id between fixed pieces ("...?status&id=",
// id, "\">", id, "</a>..."), so the row's length is known before it is written, and it is
// written once, into the page itself. Pieces and ids are copied in blocks of a fixed width
// (which the compiler turns into a few moves instead of a call per piece); the block may run past
// the piece into room at the page's end that the next piece overwrites or that is cut off.
class TJobRow {
public:
    TJobRow(const TServerPageContext& context, const std::vector<std::uint64_t>& ids, std::uint32_t state) {
        if (ids.empty()) return;
        msHead = "<tr><td>" + JobStateName(state) + "</td><td>#" + std::to_string(ids.size()) + ": ";
        const std::string start = LinkStart(context);
        std::vector<std::string> pieces{start + "/?status&id=", "\">", "</a>"};
        // Running jobs get stop and pause links and paused jobs get start and stop links, each
        // carrying the id again; other states get only the status link.
        if (state == 3) {
            pieces.back() += start + "/?stop&id=";
            pieces.push_back("\">[stop]</a>" + start + "/?pause&id=");
            pieces.push_back("\">[pause]</a>");
        } else if (state == 4) {
            pieces.back() += start + "/?start&id=";
            pieces.push_back("\">[start]</a>" + start + "/?stop&id=");
            pieces.push_back("\">[stop]</a>");
        }
        // Every item but the first begins with the separator.
        pieces.insert(pieces.begin(), "; " + pieces.front());
        std::size_t fixed = 0;
        for (std::string& piece : pieces) {
            mSizes.push_back(piece.size());
            // Padding to kWide lets put read a whole block from any short piece without leaving
            // its storage; mSizes keeps the true lengths.
            if (piece.size() < kWide) piece.resize(kWide, '\0');
            fixed += mSizes.back();
        }
        mPieces = std::move(pieces);
        // fixed now counts the separator-bearing first piece plus every later piece, which is the
        // bytes of one item apart from its ids.
        fixed -= mSizes[1]; // each item has one first piece
        // An id follows each piece but the last, and the two first-piece variants count once, so
        // with four pieces an item holds the id twice and with six it holds it four times.
        const std::size_t slots = mPieces.size() - 2;
        mDigits.resize(ids.size());
        // The first item uses the first piece without "; ", so the two-byte difference is taken
        // off once; the head and tail are added once.
        mnLength = msHead.size() + ids.size() * fixed - (mSizes[0] - mSizes[1]) + kTail.size();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            TDigits& d = mDigits[i];
            // A 64-bit id has at most 20 decimal digits, so it always fits in the 24 bytes of text
            // and its digit count fits in the uint8_t.
            d.size = static_cast<std::uint8_t>(std::to_chars(d.text, d.text + sizeof d.text, ids[i]).ptr - d.text);
            mnLength += slots * d.size;
        }
    }

    // Bytes AppendTo adds; 0 when no job is in the state.
    std::size_t Length() const { return mnLength; }

    void AppendTo(std::string& out) const {
        if (mDigits.empty()) return;
        const std::size_t at = out.size();
        // The extra kWide bytes are slack for block copies that run past the final piece, before
        // the last resize cuts them off.
        out.resize(at + mnLength + kWide);
        char* p = out.data() + at;
        const auto put = [&p](const char* data, std::size_t size) {
            // A short piece is padded to kWide, so copying a whole block reads only that piece's
            // own storage; a longer one is copied at its exact size. In both cases p moves on by
            // the true size, and the next copy overwrites the excess.
            if (size <= kWide)
                std::memcpy(p, data, kWide);
            else
                std::memcpy(p, data, size);
            p += size;
        };
        std::memcpy(p, msHead.data(), msHead.size());
        p += msHead.size();
        const std::size_t last = mPieces.size() - 1;
        for (std::size_t item = 0; item < mDigits.size(); ++item) {
            const TDigits& d = mDigits[item];
            const std::size_t first = item == 0 ? 1 : 0;
            put(mPieces[first].data(), mSizes[first]);
            // All 24 bytes of the digit buffer are copied but only d.size of them count; the rest
            // is overwritten by what comes next.
            std::memcpy(p, d.text, sizeof d.text);
            p += d.size;
            for (std::size_t i = 2; i < last; ++i) {
                put(mPieces[i].data(), mSizes[i]);
                std::memcpy(p, d.text, sizeof d.text);
                p += d.size;
            }
            put(mPieces[last].data(), mSizes[last]);
        }
        std::memcpy(p, kTail.data(), kTail.size());
        // Drops the slack, leaving exactly Length() new bytes.
        out.resize(at + mnLength);
    }

private:
    static constexpr std::size_t kWide = 64;
    static constexpr std::string_view kTail = "</td></tr>";
    struct TDigits {
        char text[24];
        std::uint8_t size;
    };
    std::vector<TDigits> mDigits;
    std::string msHead;
    // The first piece of an item after the first (with the separator), of the first item, then the
    // pieces after its ids; each padded to the block width.
    std::vector<std::string> mPieces;
    std::vector<std::size_t> mSizes;
    std::size_t mnLength = 0;
};

} // namespace

std::string RenderStatusReport(const TServerPageContext& context, std::uint64_t id,
                               LRESULT result, const TJobStatusMap& map) {
    std::string page = kPageHeader;
    page += "<html>\n<title>varkon status report</title>\n";
    page += kTableStart;
    // The result is -1 when there is no main window or when its handler answers -1; the map is
    // then ignored.
    if (result == -1) {
        page += "<tr><td>error:</td><td>-1</td></tr>";
    } else if (id == 0) {
        page += "\t<caption>job status: &lt;all&gt;</caption>\n";
        // Jobs starting, stopping or being removed are left out: peers rely on it.
        constexpr std::uint32_t kOrder[] = {3, 6, 4, 1, 7, 8};
        // Where each state's row comes in the page; -1: not shown.
        constexpr int kRowOfState[] = {-1, 3, -1, 0, 2, -1, 1, 4, 5, -1};
        // The rows need only the ids: one pass over the jobs gathers them.
        std::vector<std::uint64_t> ids[std::size(kOrder)];
        // The map is walked in ascending key order, so the ids within a row come out in that
        // order, and a state of 10 or more is skipped. A job in state 4, for example, maps to row
        // 2, the paused row, which is printed third.
        for (const auto& [key, record] : map)
            if (record.mnState < std::size(kRowOfState))
                if (const int row = kRowOfState[record.mnState]; row >= 0)
                    ids[row].push_back(record.mnId);
        std::vector<TJobRow> rows;
        std::size_t length = 0;
        // A row with no ids has length 0 and appends nothing, so an empty state leaves no row on
        // the page.
        for (std::size_t i = 0; i < std::size(kOrder); ++i)
            length += rows.emplace_back(context, ids[i], kOrder[i]).Length();
        // The page's end is short; room for it keeps the page in one allocation.
        page.reserve(page.size() + length + 512);
        for (const TJobRow& row : rows)
            row.AppendTo(page);
    } else if (const auto it = map.find(id); it != map.end()) {
        const TJobStatusRecord& record = it->second;
        page += "\t<caption>job status: &lt;" + std::to_string(id) + "&gt; (" +
                Field(record.msInput) + ")</caption>\n";
        page += "<tr><td>status</td><td>" + JobStateName(record.mnState) + "</td></tr>\n";
        page += "<tr><td>completeness</td><td>" + std::to_string(record.mnPercent) + "</td></tr>";
        page += "<tr><td>stage</td><td>" + Field(record.msStage) + "</td></tr>";
        page += "<tr><td>queued time</td><td>" + Field(record.msQueuedTime) + "</td></tr>";
        page += "<tr><td>start time</td><td>" + Field(record.msStartTime) + "</td></tr>";
        page += "<tr><td>stop time</td><td>" + Field(record.msStopTime) + "</td></tr>";
    } else {
        // When a request is present, the caption echoes its id parameter as the request carried
        // it, otherwise the numeric id; either way the text is escaped.
        const std::string typed =
            context.mpRequest ? FindIdParameter(*context.mpRequest) : std::to_string(id);
        page += "\t<caption>job status: &lt;" + gHtmlEscape(typed) + "&gt;</caption>\n";
        page += "<tr><td>status</td><td>not found</td></tr>\n";
    }
    AppendPageEnd(page);
    return page;
}

std::string BuildStatusReport(const TServerPageContext& context, HWND mainWindow,
                              std::uint64_t id) {
    TJobStatusMap map;
    LRESULT result = -1;
    // SendMessage returns only after the main window's handler has run, so the map on this stack
    // stays valid for the handler to fill, and the calling thread blocks until then.
    if (mainWindow)
        result = ::SendMessage(mainWindow, WM_APP + 1, static_cast<WPARAM>(id),
                               reinterpret_cast<LPARAM>(&map));
    return RenderStatusReport(context, id, result, map);
}

std::string BuildPrepareReport(std::uint64_t id) {
    std::string page = kPageHeader;
    page += "<html>\n<title>varkon prepare report</title>\n";
    page += kTableStart;
    if (id == 0) {
        page += "\t<caption>job can not be reserved</caption>\n<tr><td>id</td><td>0</td></tr>";
    } else {
        const std::string text = std::to_string(id);
        page += "\t<caption>job reserved: &lt;" + text + "&gt;</caption>\n";
        page += "<tr><td>id</td><td>" + text + "</td></tr>";
    }
    AppendPageEnd(page);
    return page;
}

std::string BuildServerHelp() {
    struct TItem {
        const char* title;
        const char* description;
        const char* query;
    };
    static const TItem kItems[] = {
        {"Server status:",
         "This command queries server status, server responses with list of jobs known to the "
         "Varkon and their status. Every job is assigned unique id, that can be used to control "
         "an individual job.",
         "/?status&id=0"},
        {"Start job:", "This command starts/resumes the job with NN id.", "/?start&id=NN"},
        {"Stop job:", "This commnad stops the job with NN id.", "/?stop&id=NN"},
        {"Pause job:", "This commnad pausess the job with NN id.", "/?pause&id=NN"},
    };
    std::string page = kPageHeader;
    page += "\n<html><body>";
    page += "\n<h1>Varkon server command help.</h1>";
    page += "\n<div>To communicate with Plexar, Varkon server implements standard http protocol.";
    page += "Thus it is possible to query Varkon server state using standard browser (Chrome, "
            "Firefox, IE, etc).<br/>";
    page += "The following commands are currently supported by Varkon:</br>";
    page += "\n<ol>";
    for (const TItem& item : kItems) {
        page += "\n\t<li><b>";
        page += item.title;
        page += "</b><br/>";
        page += item.description;
        page += "<br/>Example: <pre>http://127.0.0.1:5885";
        page += item.query;
        page += "</pre></li>";
    }
    page += "\n</ol>";
    page += "\n</div>";
    page += "\n</body></html>\n";
    return page;
}
