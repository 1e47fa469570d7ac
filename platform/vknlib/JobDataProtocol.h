// The conversation between a simulator run and the job-data server: HTTP/1.1 on the loopback
// address. The server's URI is "http://127.0.0.1:PORT/TOKEN", where TOKEN is 32 hexadecimal
// digits drawn at random for each server; every request names it as the first segment of its
// target, and a request without it is dropped unanswered. Requests:
//
//   POST /TOKEN/report             body: one JSON object (holding "JobId")      -> 204
//   POST /TOKEN/reports            body: JSON objects, one a line                -> 204
//   GET  /TOKEN/status?job=ID                                                  -> 200 "0".."3"
//   POST /TOKEN/message?job=ID     body: the failure text, UTF-8               -> 204
//   POST /TOKEN/signal?job=ID&code=N                                           -> 204
//
// A report, message or signal is answered as soon as it is queued for its callback, not after
// the callback ran; the reports of one request are queued together, each for a call of its own,
// or not at all: 503 means the queue is full and the request should be sent again a little
// later. 400 answers a malformed request, 413 a body over the limit or more reports in one
// request than the queue can ever hold.
//
// Both sides include this header: the server of the engine library and the simulator stand-in.
#pragma once

#include <cstddef>

namespace vknlib::jobdata {

inline constexpr std::size_t kTokenLength = 32;
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

inline constexpr const char* kReport = "report";
inline constexpr const char* kReports = "reports";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kSignal = "signal";

// Status answers.
inline constexpr int kNoSuchJob = 0;
inline constexpr int kRun = 1;
inline constexpr int kPause = 2;
inline constexpr int kStop = 3;

// Signal codes.
inline constexpr int kRunEnded = 4;

} // namespace vknlib::jobdata
