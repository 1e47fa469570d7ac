/*
 * Connects the current sink to C library cookie streams. Constructing a sink makes it the
 * process-wide current sink. gOpenOutputSink opens a stream on that sink when fopen is given its
 * exact path. Each stream cuts what is written into lines for the sink's callback. The sink keeps
 * a list of its open streams so that, if it is destroyed first, it can cut them loose. Closing a
 * stream hands on any unended last line, removes the stream from its sink's list and frees it.
 */
#include "standins/simulator/host/OutputSink.h"

#include "standins/simulator/host/protection/ProtectedDeck.h"

#include <cstring>

namespace standin::host {

namespace {

// This is the sink fopen consults: the most recently constructed one, cleared only if that same
// sink is destroyed.
TOutputSink* gpSink = nullptr;

} // namespace

struct TOutputSinkStream {
    TOutputSink* mpSink;
    std::string msPart; // a line not yet ended

    static ssize_t Write(void* cookie, const char* buffer, size_t size) {
        auto& stream = *static_cast<TOutputSinkStream*>(cookie);
        // A stream whose sink is gone still reports every byte as written, so the writer sees no
        // error.
        if (!stream.mpSink) return static_cast<ssize_t>(size);
        std::string_view text(buffer, size);
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
            // With nothing pending, the text before the line feed goes to the callback uncopied.
            // Otherwise it completes the pending part: with "x" pending, writing "ab\ncd" delivers
            // "xab" and leaves "cd" pending.
            if (stream.msPart.empty()) {
                stream.mpSink->mLine(text.substr(0, end));
            } else {
                stream.msPart.append(text.substr(0, end));
                stream.mpSink->mLine(stream.msPart);
                stream.msPart.clear();
            }
            text.remove_prefix(end + 1);
        }
        stream.msPart.append(text);
        return static_cast<ssize_t>(size);
    }
    static int Close(void* cookie) {
        auto* stream = static_cast<TOutputSinkStream*>(cookie);
        if (TOutputSink* sink = stream->mpSink) {
            if (!stream->msPart.empty()) sink->mLine(stream->msPart);
            std::erase(sink->mStreams, stream);
        }
        delete stream;
        return 0;
    }
};

TOutputSink::TOutputSink(std::function<void(std::string_view)> line)
    : msPath("/dev/null/vkn-sink-" + gRandomTag(16)), mLine(std::move(line)) {
    gpSink = this;
}

TOutputSink::~TOutputSink() {
    for (TOutputSinkStream* stream : mStreams)
        stream->mpSink = nullptr;
    if (gpSink == this) gpSink = nullptr;
}

FILE* gOpenOutputSink(const char* path, const char* mode) {
    if (!gpSink || !path || !mode || gpSink->Path() != path) return nullptr;
    const cookie_io_functions_t io{nullptr, &TOutputSinkStream::Write, nullptr,
                                   &TOutputSinkStream::Close};
    auto* stream = new TOutputSinkStream{gpSink, std::string()};
    FILE* file = fopencookie(stream, mode, io);
    if (!file) {
        delete stream;
        return nullptr;
    }
    gpSink->mStreams.push_back(stream);
    return file;
}

} // namespace standin::host
