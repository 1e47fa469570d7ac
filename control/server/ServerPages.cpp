#include "control/server/ServerPages.h"

#include "control/server/ServerRequest.h"
#include "foundation/VersionTexts.h"
#include "platform/win/CodePage.h"
#include "platform/win/Messages.h"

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
    page += "<tr><td>can accept</td><td>yes</td></tr>";
    const CString version = gGetProductVersionText();
    page += "<tr><td>version</td><td>";
    page.append(version.GetString(), static_cast<std::size_t>(version.GetLength()));
    page += "</td></tr>";
    page += "</table>\n</body>\n</html>\n";
}

// "<a href=\"http://host:port", the start of every link of a page.
std::string LinkStart(const TServerPageContext& context) {
    return "<a href=\"http://" + gHtmlEscape(context.msHost) + ":" + std::to_string(context.mnPort);
}

} // namespace

std::string gHtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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

namespace {

// The row of the jobs given, all in the state, appended in place; nothing when there are none.
void AppendJobRows(std::string& out, const TServerPageContext& context,
                   const std::vector<const TJobStatusRecord*>& jobs, std::uint32_t state) {
    if (jobs.empty()) return;
    out += "<tr><td>";
    out += JobStateName(state);
    out += "</td><td>#";
    out += std::to_string(jobs.size());
    out += ": ";
    const std::string start = LinkStart(context);
    // Each item is put together in a buffer and appended at once: a page of thousands of jobs
    // is mostly these items.
    std::string item(3 * (start.size() + 64) + 16, '\0');
    bool first = true;
    for (const TJobStatusRecord* record : jobs) {
        char* p = item.data();
        const auto put = [&](std::string_view text) {
            std::memcpy(p, text.data(), text.size());
            p += text.size();
        };
        char digits[24];
        const std::string_view id(digits, static_cast<std::size_t>(
                                              std::to_chars(digits, digits + sizeof digits,
                                                            record->mnId)
                                                  .ptr -
                                              digits));
        const auto link = [&](std::string_view query, std::string_view end) {
            put(start);
            put(query);
            put(id);
            put(end);
        };
        if (!first) put("; ");
        first = false;
        link("/?status&id=", "\">");
        put(id);
        put("</a>");
        if (state == 3) {
            link("/?stop&id=", "\">[stop]</a>");
            link("/?pause&id=", "\">[pause]</a>");
        } else if (state == 4) {
            link("/?start&id=", "\">[start]</a>");
            link("/?stop&id=", "\">[stop]</a>");
        }
        out.append(item.data(), static_cast<std::size_t>(p - item.data()));
    }
    out += "</td></tr>";
}

std::vector<const TJobStatusRecord*> JobsInState(const TJobStatusMap& map, std::uint32_t state) {
    std::vector<const TJobStatusRecord*> jobs;
    for (const auto& [key, record] : map)
        if (record.mnState == state) jobs.push_back(&record);
    return jobs;
}

} // namespace

std::string BuildJobRows(const TServerPageContext& context, const TJobStatusMap& map,
                         std::uint32_t state) {
    std::string row;
    AppendJobRows(row, context, JobsInState(map, state), state);
    return row;
}

std::string RenderStatusReport(const TServerPageContext& context, std::uint64_t id,
                               LRESULT result, const TJobStatusMap& map) {
    std::string page = kPageHeader;
    page += "<html>\n<title>varkon status report</title>\n";
    page += kTableStart;
    if (result == -1) {
        page += "<tr><td>error:</td><td>-1</td></tr>";
    } else if (id == 0) {
        page += "\t<caption>job status: &lt;all&gt;</caption>\n";
        // Jobs starting, stopping or being removed are left out: peers rely on it.
        constexpr std::uint32_t kOrder[] = {3, 6, 4, 1, 7, 8};
        std::vector<const TJobStatusRecord*> byState[std::size(kOrder)];
        for (const auto& [key, record] : map)
            for (std::size_t i = 0; i < std::size(kOrder); ++i)
                if (record.mnState == kOrder[i]) byState[i].push_back(&record);
        // Room for every item at once: each has at most three links and an id in each.
        const std::size_t link = LinkStart(context).size() + 2 * 20 + 20;
        std::size_t items = 0;
        for (const auto& jobs : byState)
            items += jobs.size();
        page.reserve(page.size() + items * 3 * link + 1024);
        for (std::size_t i = 0; i < std::size(kOrder); ++i)
            AppendJobRows(page, context, byState[i], kOrder[i]);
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
