// The command server's HTML pages: the status page of one job or of all jobs, the prepare page
// and the help page, as ANSI bytes. Texts that come from jobs, the host or the query are
// HTML-escaped; the rest is fixed text.
//
// Thread rule: the builders are plain functions (any thread); BuildStatusReport sends to the main
// window and runs on the listen thread.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TServerRequest;

// One job's entry in the status map that the main window fills for WM_APP+1.
struct TJobStatusRecord {
    std::uint64_t mnId = 0;
    std::uint32_t mnKind = 0;
    std::uint32_t mnState = 0;
    CStringU msInput;
    CStringU msOutput;
    CStringU msQueuedTime;
    CStringU msStartTime;
    CStringU msStopTime;
    CStringU msStage;
    std::uint64_t mnPercent = 0;
};

// The jobs by id, in ascending id order, in one array. The main window fills it in id order, so
// each record goes at the end, and the all-jobs page reads it front to back: a tree of ten
// thousand nodes made following its links the slowest part of that page. The map's calls as
// callers use them; an insertion moves the records after it (references to records do not
// survive one).
class TJobStatusMap {
public:
    using value_type = std::pair<std::uint64_t, TJobStatusRecord>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return mItems.begin(); }
    iterator end() { return mItems.end(); }
    const_iterator begin() const { return mItems.begin(); }
    const_iterator end() const { return mItems.end(); }
    std::size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    void clear() { mItems.clear(); }
    void reserve(std::size_t count) { mItems.reserve(count); }

    iterator find(std::uint64_t id);
    const_iterator find(std::uint64_t id) const;
    std::size_t count(std::uint64_t id) const { return find(id) != end() ? 1 : 0; }
    // The record of the id, made empty when there is none.
    TJobStatusRecord& operator[](std::uint64_t id) { return try_emplace(id).first->second; }
    std::pair<iterator, bool> try_emplace(std::uint64_t id);
    // The hint end() costs nothing when the id is above every id held.
    iterator try_emplace(const_iterator hint, std::uint64_t id);
    // Keeps a record already held for the id.
    std::pair<iterator, bool> emplace(std::uint64_t id, const TJobStatusRecord& record);

private:
    std::vector<value_type> mItems;
};

struct TServerPageContext {
    const TServerRequest* mpRequest = nullptr;
    std::string msHost;
    std::uint32_t mnPort = 0;
};

// "&", "<", ">" and '"' as entities.
std::string gHtmlEscape(std::string_view text);
// The charset name of the ANSI code page for the pages' content type ("utf-8", "windows-1252").
std::string gAnsiCharsetName();

std::string JobStateName(std::uint32_t state);
// The status page for the id (0: every job) from the main window's answer (-1: unreachable) and
// the map it filled. The not-found caption shows the request's "id" text.
std::string RenderStatusReport(const TServerPageContext& context, std::uint64_t id,
                               LRESULT result, const TJobStatusMap& map);
// Sends WM_APP+1 to the main window (null: the page's error row) and renders its answer.
std::string BuildStatusReport(const TServerPageContext& context, HWND mainWindow,
                              std::uint64_t id);
std::string BuildPrepareReport(std::uint64_t id);
std::string BuildServerHelp();
