// The reading archives of params files: Boost's text and XML archives, read the way Boost reads
// them, with the checks that keep a damaged or foreign file from reaching memory it does not own.
//
// Boost trusts the class id that precedes a pointer and indexes its class table with it; a wrong
// id writes outside that table. The archives here keep their own copy of the class ids Boost
// hands out (in the order Boost registers the types) and refuse a pointer whose id is not the id
// of its own class. Counts and string lengths larger than the whole input are refused before
// anything is allocated for them. A number may also be written "nan" or "inf", which Boost
// writes but cannot read; every NaN reads as the undefined number.
//
// Internal to params: only ParamsArchive.cpp builds these archives.
#pragma once

#include "params/TCircuitParams.h"
#include "params/TMemoryBuf.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>

#include <cstddef>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

namespace params::detail {

int gNextTypeSlot();

// One small number per type, handed out on first use.
template <class T>
int gTypeSlot() {
    static const int slot = gNextTypeSlot();
    return slot;
}

template <class T>
struct TIsNvp : std::false_type {};
template <class T>
struct TIsNvp<boost::serialization::nvp<T>> : std::true_type {
    using value_type = T;
};

// Whether Boost registers the type's class (and so hands out a class id) when it loads an object
// of it: the rule by which Boost chooses its standard load.
template <class T>
constexpr bool gLoadsWithClassId() {
    using namespace boost::serialization;
    constexpr int level = implementation_level<T>::value;
    if (level <= primitive_type) return false;
    if (level >= object_class_info) return true;
    return level == object_serializable && tracking_level<T>::value != track_never;
}

// What one reading archive has seen: the class ids Boost gave out, the pointer being read, the
// records Boost made on the heap for pointers, and the size of the whole input.
class TLoadGuard {
public:
    explicit TLoadGuard(std::size_t inputSize) : mnInputSize(inputSize) {}

    template <class T>
    void Note() {
        using U = std::remove_cv_t<T>;
        if constexpr (TIsNvp<U>::value) {
            Note<typename TIsNvp<U>::value_type>();
        } else if constexpr (std::is_pointer_v<U>) {
            using P = std::remove_cv_t<std::remove_pointer_t<U>>;
            Register(gTypeSlot<P>());
            mnPendingPointerSlot = gTypeSlot<P>();
        } else if constexpr (std::is_class_v<U> && !std::is_array_v<U>) {
            if constexpr (gLoadsWithClassId<U>()) Register(gTypeSlot<U>());
        }
    }

    // Called with the class id read for the pointer that Note saw last.
    void CheckPointerClassId(int classId);
    void CheckSize(std::size_t size) const;

    std::vector<TModelClassDef*> mFreshClasses;
    std::vector<TModelData*> mFreshModels;

private:
    void Register(int slot);

    std::size_t mnInputSize;
    std::vector<int> mClassIdBySlot;
    int mnClassCount = 0;
    int mnPendingPointerSlot = -1;
};

// Reads one number token: digits, signs, exponent, "nan", "inf".
double gReadNumber(std::istream& stream);

} // namespace params::detail

class TParamsTextIArchive : public boost::archive::text_iarchive_impl<TParamsTextIArchive> {
    using Base = boost::archive::text_iarchive_impl<TParamsTextIArchive>;
    friend class boost::archive::detail::interface_iarchive<TParamsTextIArchive>;
    friend class boost::archive::basic_text_iarchive<TParamsTextIArchive>;
    friend class boost::archive::load_access;

public:
    TParamsTextIArchive(std::istream& stream, params::detail::TLoadGuard& guard)
        : Base(stream, 0), mGuard(guard) {
        init();
    }
    ~TParamsTextIArchive() override = default;

    params::detail::TLoadGuard& GetLoadGuard() { return mGuard; }

protected:
    template <class T>
    void load_override(T& t) {
        mGuard.Note<T>();
        Base::load_override(t);
    }
    void load_override(boost::archive::class_id_type& t) {
        Base::load_override(t);
        mGuard.CheckPointerClassId(t);
    }

    using Base::load;
    void load(double& t) { t = params::detail::gReadNumber(is); }
    void load(boost::serialization::collection_size_type& t) {
        Base::load(t);
        mGuard.CheckSize(t);
    }
    void load(std::string& s);

private:
    params::detail::TLoadGuard& mGuard;
};

// Built without Boost's own header handling: the envelope is read by init and Finish, so that a
// missing end of the envelope fails the read instead of escaping from a destructor.
class TParamsXmlIArchive : public boost::archive::xml_iarchive_impl<TParamsXmlIArchive> {
    using Base = boost::archive::xml_iarchive_impl<TParamsXmlIArchive>;
    friend class boost::archive::detail::interface_iarchive<TParamsXmlIArchive>;
    friend class boost::archive::basic_xml_iarchive<TParamsXmlIArchive>;
    friend class boost::archive::load_access;

public:
    TParamsXmlIArchive(std::istream& stream, params::detail::TLoadGuard& guard)
        : Base(stream, boost::archive::no_header), mGuard(guard) {
        init();
    }
    ~TParamsXmlIArchive() override = default;

    params::detail::TLoadGuard& GetLoadGuard() { return mGuard; }
    // Reads the envelope's start. Boost refuses a newer library version for text archives only.
    void init();
    // Reads the end of the envelope; fails when it is not there.
    void Finish();

    // Boost compares a closing tag by reading the expected name at the index of the length of
    // the name found in the file, past the end of a shorter expected name. The name handed on is
    // padded with zeros to cover any name that the closing tag can hold.
    void load_end(const char* name);

protected:
    template <class T>
    void load_override(T& t) {
        mGuard.Note<T>();
        Base::load_override(t);
    }
    void load_override(boost::archive::class_id_type& t) {
        Base::load_override(t);
        mGuard.CheckPointerClassId(t);
    }

    using Base::load;
    void load(double& t) { t = params::detail::gReadNumber(is); }
    void load(boost::serialization::collection_size_type& t) {
        Base::load(t);
        mGuard.CheckSize(t);
    }

private:
    params::detail::TLoadGuard& mGuard;
    std::string msPaddedName;
};
