// A file name through which ngspice's redirection of a command's output ("show all > <name>")
// writes straight to the host. ngspice's shared library sends what it prints to the host a line
// at a time, at a cost per line (allocations and locks of its own) that the batch program does not
// pay: the bias point's device tables, millions of lines for a large circuit, would take twice the
// batch program's time. What a command writes to a file goes through the C library alone.
//
// Thread rule: ngspice's thread, the host's main thread; a sink lives while ngspice writes to it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

struct TOutputSinkStream;

class TOutputSink {
public:
    // `line`: each whole line written, without its line feed; a last line without one when the
    // file is closed.
    explicit TOutputSink(std::function<void(std::string_view)> line);
    ~TOutputSink();
    TOutputSink(const TOutputSink&) = delete;
    TOutputSink& operator=(const TOutputSink&) = delete;

    // A name no file has (its folder is a device) and no deck can guess.
    const std::string& Path() const { return msPath; }

private:
    friend struct TOutputSinkStream;
    friend FILE* gOpenOutputSink(const char* path, const char* mode);
    std::string msPath;
    std::function<void(std::string_view)> mLine;
    // Streams opened on it and not yet closed; one that outlives the sink writes nowhere.
    std::vector<TOutputSinkStream*> mStreams;
};

// The stream for `path` when a sink has that name, else nullptr: asked by the process's fopen.
FILE* gOpenOutputSink(const char* path, const char* mode);

} // namespace standin::host
