/*
 * Answers each command-server request on the listen thread. The server makes the listen socket,
 * and the listen socket makes a request socket per connection. That socket's HandleRequest checks
 * where the request comes from, parses its query, and turns the command into a page, a SendMessage
 * to the main window or a bare status. The only state shared with another thread is the announcer
 * pointer: gSetServerAnnouncer stores it and the "pid" command loads it. HandleRequest returns
 * false on every path, after stuffing a status, an error or a page.
 */
#include "control/server/VknServer.h"

#include "control/server/ServerLog.h"
#include "control/server/ServerPages.h"
#include "control/server/ServerRequest.h"
#include "foundation/CStringU.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unistd.h>

namespace {

// Atomic because it is set outside the listen thread while the listen thread reads it.
std::atomic<TServerAnnouncer*> sAnnouncer{nullptr};

// The wParam of the announcement that carries this process's id.
constexpr WPARAM kAnnouncePid = 0x1106;

// The lengths must match, then each byte pair is compared through std::tolower, so "LocalHost"
// matches "localhost".
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "127.0.0.1:port", "localhost:port" or "[::1]:port".
bool IsOwnAuthority(std::string_view authority, std::uint32_t port) {
    // The port must be the text's own suffix: for port 8080, "localhost:8080" leaves host
    // "localhost", while ":8080" alone and "localhost:80801" fail.
    const std::string suffix = ":" + std::to_string(port);
    if (authority.size() <= suffix.size() ||
        authority.substr(authority.size() - suffix.size()) != suffix)
        return false;
    const std::string_view host = authority.substr(0, authority.size() - suffix.size());
    return host == "127.0.0.1" || SameText(host, "localhost") || host == "[::1]";
}

HWND MainWindow() {
    // Null on a thread without a framework thread object, and also when the application has no
    // main window.
    if (!AfxGetThread()) return nullptr;
    CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

// A posted body as a log entry; a body with bytes of 0x80 and above is UTF-8.
void LogBody(const std::string& body) {
    // The whole entry, markers included, is converted from UTF-8 to ANSI when any body byte is
    // 0x80 or above; otherwise the bytes are logged unchanged.
    std::string text = "\n<<<BODY\n" + body + ">>>BODY\n";
    const bool wide = std::any_of(body.begin(), body.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (wide) {
        const CString ansi = CStringU().FromUtf8(text.c_str(), text.size()).ToAnsi();
        text.assign(ansi.GetString(), static_cast<std::size_t>(ansi.GetLength()));
    }
    LogServerText(text);
}

} // namespace

void gSetServerAnnouncer(TServerAnnouncer* pAnnouncer) {
    sAnnouncer.store(pAnnouncer);
}

namespace vknserver {

httpserver::TListenSocket* TVknServer::CreateListenSocket() {
    return new TVknListenSocket(*this);
}

httpserver::TRequestSocket* TVknListenSocket::CreateRequestSocket() {
    return new TVknRequestSocket(GetServer());
}

// Each header is checked only when present, so a request with none of them passes. For port 8080,
// Host "example.com:8080" fails. Sec-Fetch-Site "cross-site" passes only with mode "navigate" and
// user "?1". Any other site value, such as "same-origin", skips that check.
bool gIsRequestFromOwnPages(const httpserver::TRequest& request, std::uint32_t port) {
    if (const std::string* host = request.FindHeader("host"); host && !IsOwnAuthority(*host, port))
        return false;
    if (const std::string* site = request.FindHeader("sec-fetch-site");
        site && (SameText(*site, "cross-site") || SameText(*site, "same-site"))) {
        const std::string* mode = request.FindHeader("sec-fetch-mode");
        const std::string* user = request.FindHeader("sec-fetch-user");
        const bool clicked = mode && SameText(*mode, "navigate") && user && *user == "?1";
        if (!clicked) return false;
    }
    if (const std::string* origin = request.FindHeader("origin")) {
        const std::string_view scheme = "http://";
        if (origin->compare(0, scheme.size(), scheme) != 0 ||
            !IsOwnAuthority(std::string_view(*origin).substr(scheme.size()), port))
            return false;
    }
    return true;
}

bool TVknRequestSocket::HandleRequest() {
    httpserver::TRequest& request = *GetRequest();
    request.msPeerAddress = GetPeerName();
    const HWND mainWindow = MainWindow();
    // Nothing set: the framework answers that the service is unavailable.
    if (!mainWindow) return false;
    httpserver::THttpSvr& server = GetServer();
    // This check comes before the query is parsed, so a refused request is never parsed or logged.
    if (!gIsRequestFromOwnPages(request, server.GetPort())) {
        StuffError(403);
        return false;
    }
    const bool logging = gIsServerLoggingOn();
    TServerRequest parsed;
    // Parses into parsed, and logs it when logging was on at the start of this request.
    const auto parse = [&] {
        ParseServerRequest(request.GetQuery(), parsed);
        if (logging) LogServerRequest(parsed);
    };
    const auto page = [&](std::string body) {
        StuffStatus(200);
        // The pages are ANSI bytes, so the charset names the ANSI code page.
        StuffHeader("Content-Type", "text/html; charset=" + gAnsiCharsetName());
        StuffString(std::move(body));
    };
    // The "id" as a number; a text that is not one answers 400 and sends nothing.
    const auto id = [&](std::uint64_t& value) {
        // An absent id reads as empty text, which gParseServerId rejects, so a command that needs
        // an id answers 400 without one.
        if (gParseServerId(FindIdParameter(parsed), value)) return true;
        StuffError(400);
        return false;
    };
    // Anything not taken as a GET here, any other method included, must pass the POST checks
    // below.
    const bool isGet = request.mnGetTest == 0 && SameText(request.msMethod, "GET");
    std::uint64_t value = 0;

    if (isGet) {
        if (request.mnErrorWord != 0 || request.mnQueryWord == 0) {
            StuffError(501);
            return false;
        }
        parse();
        switch (parsed.mnCommand) {
        case kServerStatus: {
            // A bare "status" answers 202 with no page. "status&x=1" and "status&id=" leave value
            // 0 and show every job, "status&id=abc" answers 400, and "status&id=7" shows job 7.
            if (parsed.mParameters.empty()) {
                StuffStatus(202);
                break;
            }
            if (!FindIdParameter(parsed).empty() && !id(value)) break;
            const TServerPageContext context{&parsed, server.GetHostName(), server.GetPort()};
            page(BuildStatusReport(context, mainWindow, value));
            break;
        }
        case kServerStart:
        case kServerStop:
        case kServerPause: {
            if (parsed.mParameters.empty()) {
                StuffStatus(402);
                break;
            }
            if (!id(value)) break;
            // start, stop and pause become WM_APP+2, +3 and +4, with the id as wParam.
            const UINT message = parsed.mnCommand == kServerStart  ? WM_APP + 2
                                 : parsed.mnCommand == kServerStop ? WM_APP + 3
                                                                   : WM_APP + 4;
            // A nonzero answer from the main window gives 202, and zero gives 404.
            StuffStatus(::SendMessage(mainWindow, message, static_cast<WPARAM>(value), 0) != 0
                            ? 202
                            : 404);
            break;
        }
        case kServerPid:
            // The broadcast goes out only when an announcer is set and has a registered message;
            // the answer is 202 either way.
            if (TServerAnnouncer* announcer = sAnnouncer.load())
                if (const UINT message = announcer->GetAnnouncementMessage())
                    ::PostMessage(HWND_BROADCAST, message, kAnnouncePid,
                                  static_cast<LPARAM>(getpid()));
            StuffStatus(202);
            break;
        case kServerHelp:
            page(BuildServerHelp());
            if (logging) LogServerRequest(parsed);
            break;
        // Other GET commands, prepare, result and show included, answer 501, as do unknown words.
        default:
            StuffError(501);
        }
        return false;
    }

    // A request that is not a GET needs request state 4, the method POST in any case, and
    // mnErrorWord 0.
    if (GetRequestState() != 4 || !SameText(request.msMethod, "POST") ||
        request.mnErrorWord != 0) {
        StuffError(501);
        return false;
    }
    parse();
    switch (parsed.mnCommand) {
    case kServerPrepare:
        if (parsed.mParameters.empty()) {
            // prepare with no parameters asks the main window to reserve an id, then shows the
            // prepare page for it.
            const LRESULT reserved = ::SendMessage(mainWindow, WM_APP + 5, 0, 0);
            // No id reserved: nothing set.
            if (reserved != 0) page(BuildPrepareReport(static_cast<std::uint64_t>(reserved)));
            break;
        }
        // With an id, the body goes to the main window as lParam. SendMessage returns only after
        // the message is handled, so the pointer is used within the call, and the body is logged
        // after it.
        if (!id(value)) break;
        ::SendMessage(mainWindow, WM_APP + 6, static_cast<WPARAM>(value),
                      reinterpret_cast<LPARAM>(request.msBody.c_str()));
        StuffStatus(202);
        LogBody(request.msBody);
        break;
    case kServerStart:
        // Unlike GET start, a missing id answers 404 and a bad one 400; the main window's answer
        // is not checked, and 202 follows.
        if (FindIdParameter(parsed).empty()) {
            StuffStatus(404);
            break;
        }
        if (!id(value)) break;
        ::SendMessage(mainWindow, WM_APP + 2, static_cast<WPARAM>(value), 0);
        StuffStatus(202);
        break;
    // show needs no id and ignores the parameters; the body goes as lParam with wParam 0.
    case kServerShow:
        ::SendMessage(mainWindow, WM_APP + 7, 0, reinterpret_cast<LPARAM>(request.msBody.c_str()));
        StuffStatus(202);
        LogBody(request.msBody);
        break;
    // A POST of any other command answers 501.
    default:
        StuffError(501);
    }
    return false;
}

} // namespace vknserver
