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
#include <map>
#include <string>
#include <string_view>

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

// In ascending id order.
using TJobStatusMap = std::map<std::uint64_t, TJobStatusRecord>;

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
// The one row of all jobs in the state; empty when none is in it.
std::string BuildJobRows(const TServerPageContext& context, const TJobStatusMap& map,
                         std::uint32_t state);
// The status page for the id (0: every job) from the main window's answer (-1: unreachable) and
// the map it filled. The not-found caption shows the request's "id" text.
std::string RenderStatusReport(const TServerPageContext& context, std::uint64_t id,
                               LRESULT result, const TJobStatusMap& map);
// Sends WM_APP+1 to the main window (null: the page's error row) and renders its answer.
std::string BuildStatusReport(const TServerPageContext& context, HWND mainWindow,
                              std::uint64_t id);
std::string BuildPrepareReport(std::uint64_t id);
std::string BuildServerHelp();
