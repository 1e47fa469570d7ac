/*
 * Instantiates Boost's text and XML input archive templates for the two params archives and
 * implements their checks. TLoadGuard maps each type's process-wide slot to the class id Boost
 * gives in registration order. A pointer's class id is checked against its type's id, and sizes
 * are checked against the input length. gReadNumber parses every number, including nan and inf.
 */
#include "params/ParamsInputArchive.h"

#include "foundation/UndefinedNumber.h"

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

namespace boost::archive {
// The archives derive from Boost's implementation templates, whose bodies come from the .ipp files
// above, so they are instantiated here.
template class detail::archive_serializer_map<TParamsTextIArchive>;
template class basic_text_iarchive<TParamsTextIArchive>;
template class text_iarchive_impl<TParamsTextIArchive>;
template class detail::archive_serializer_map<TParamsXmlIArchive>;
template class basic_xml_iarchive<TParamsXmlIArchive>;
template class xml_iarchive_impl<TParamsXmlIArchive>;
} // namespace boost::archive

using boost::archive::archive_exception;

namespace params::detail {

int gNextTypeSlot() {
    static std::atomic<int> next{0};
    return next++;
}

void TLoadGuard::Register(int slot) {
    if (static_cast<std::size_t>(slot) >= mClassIdBySlot.size())
        mClassIdBySlot.resize(static_cast<std::size_t>(slot) + 1, -1);
    int& id = mClassIdBySlot[static_cast<std::size_t>(slot)];
    // Only a type's first registration takes an id, as Boost numbers a class once. Slots
    // registered as 5, 2, 5 get ids 0, 1, 0.
    if (id < 0) id = mnClassCount++;
}

void TLoadGuard::CheckPointerClassId(int classId) {
    const int slot = mnPendingPointerSlot;
    mnPendingPointerSlot = -1;
    if (classId == -1) return; // the null pointer
    // A class id with no pointer pending, or not the one registered for the pointer's type, is
    // refused before Boost indexes its table with it.
    if (slot < 0 || classId != mClassIdBySlot[static_cast<std::size_t>(slot)])
        throw archive_exception(archive_exception::unregistered_class);
}

void TLoadGuard::CheckSize(std::size_t size) const {
    if (size > mnInputSize) throw archive_exception(archive_exception::input_stream_error);
}

double gReadNumber(std::istream& stream) {
    const std::istream::sentry sentry(stream); // skips blanks and line breaks
    if (!sentry) throw archive_exception(archive_exception::input_stream_error);
    char token[64];
    std::size_t length = 0;
    for (;;) {
        const int c = stream.peek();
        if (c == std::char_traits<char>::eof()) break;
        const bool partOfNumber = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                  (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-' ||
                                  c == '(' || c == ')' || c == '_';
        if (!partOfNumber) break;
        // A token longer than 64 characters fails rather than overrunning the buffer.
        if (length == sizeof token) throw archive_exception(archive_exception::input_stream_error);
        token[length++] = static_cast<char>(stream.get());
    }
    const char* first = token;
    const char* last = token + length;
    if (first != last && *first == '+') ++first; // from_chars takes no plus sign
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole token must be one number: "1.5x" stops early and fails, as does an empty token.
    if (first == last || error != std::errc() || end != last) {
        stream.setstate(std::ios::failbit);
        throw archive_exception(archive_exception::input_stream_error);
    }
    // Any NaN, including "-nan", reads as the undefined number; "inf" stays infinite.
    return std::isnan(value) ? gUndefinedDouble : value;
}

} // namespace params::detail

void TParamsTextIArchive::load(std::string& s) {
    std::size_t size = 0;
    basic_text_iprimitive<std::istream>::load(size);
    // The length is checked before the resize, so a forged length cannot force a huge allocation.
    mGuard.CheckSize(size);
    is.get(); // the blank between length and text
    s.resize(size);
    if (size == 0) return;
    is.read(s.data(), static_cast<std::streamsize>(size));
    if (!is || static_cast<std::size_t>(is.gcount()) != size)
        throw archive_exception(archive_exception::input_stream_error);
}

void TParamsXmlIArchive::Finish() {
    if (!gimpl->windup(is)) throw archive_exception(archive_exception::input_stream_error);
}

void TParamsXmlIArchive::load_end(const char* name) {
    if (!name) {
        Base::load_end(name);
        return;
    }
    // The closing tag is read up to the next ">"; its name is no longer than what lies before.
    std::size_t ahead = 0;
    // The memory buffer counts ahead without moving. Any other stream is read to the next ">" and
    // sought back, which needs a seekable stream.
    if (const auto* memory = dynamic_cast<const params::detail::TMemoryBuf*>(is.rdbuf())) {
        ahead = memory->CountUntil('>');
    } else {
        const std::istream::pos_type start = is.tellg();
        if (start == std::istream::pos_type(-1))
            throw archive_exception(archive_exception::input_stream_error);
        for (int c = is.get(); c != std::char_traits<char>::eof() && c != '>'; c = is.get())
            ++ahead;
        is.clear();
        is.seekg(start);
    }
    msPaddedName.assign(name);
    // A 3-letter expected name with 10 characters ahead gets 11 zeros. Boost's read at the found
    // name's length then stays inside the string.
    msPaddedName.append(ahead + 1, '\0');
    Base::load_end(msPaddedName.c_str());
}

void TParamsXmlIArchive::init() {
    gimpl->init(is);
    if (gimpl->rv.version > boost::archive::BOOST_ARCHIVE_VERSION())
        throw archive_exception(archive_exception::unsupported_version);
    set_library_version(boost::archive::library_version_type(gimpl->rv.version));
}
