#include "standins/simulator/host/OutputSink.h"

#include "standins/simulator/host/ProtectedDeck.h"

#include <cstring>

namespace standin::host {

namespace {

TOutputSink* gpSink = nullptr;

} // namespace

struct TOutputSinkStream {
    static ssize_t Write(void* cookie, const char* buffer, size_t size) {
        TOutputSink& sink = *static_cast<TOutputSink*>(cookie);
        std::string_view text(buffer, size);
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
            if (sink.msPart.empty()) {
                sink.mLine(text.substr(0, end));
            } else {
                sink.msPart.append(text.substr(0, end));
                sink.mLine(sink.msPart);
                sink.msPart.clear();
            }
            text.remove_prefix(end + 1);
        }
        sink.msPart.append(text);
        return static_cast<ssize_t>(size);
    }
    static int Close(void* cookie) {
        TOutputSink& sink = *static_cast<TOutputSink*>(cookie);
        if (!sink.msPart.empty()) sink.mLine(sink.msPart);
        sink.msPart.clear();
        return 0;
    }
};

TOutputSink::TOutputSink(std::function<void(std::string_view)> line)
    : msPath("/dev/null/vkn-sink-" + gRandomTag(16)), mLine(std::move(line)) {
    gpSink = this;
}

TOutputSink::~TOutputSink() {
    if (gpSink == this) gpSink = nullptr;
}

FILE* gOpenOutputSink(const char* path, const char* mode) {
    if (!gpSink || !path || !mode || gpSink->Path() != path) return nullptr;
    const cookie_io_functions_t io{nullptr, &TOutputSinkStream::Write, nullptr,
                                   &TOutputSinkStream::Close};
    return fopencookie(gpSink, mode, io);
}

} // namespace standin::host
