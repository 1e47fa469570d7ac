/*
 * Saves a TCircuitParams as a Boost text or XML archive and loads it back through the guarded
 * reading archives. The value helpers turn a NaN into the file's fixed number and back. Each load
 * gives its archive a TLoadGuard. Afterwards it moves the objects Boost allocated for pointers
 * into the model and clears every link that points outside the model. This happens on success and
 * on failure alike.
 */
#include "params/ParamsArchive.h"

#include "foundation/UndefinedNumber.h"
#include "params/ParamsInputArchive.h"
#include "params/ParamsSerialization.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_set>

using boost::archive::archive_exception;

void gEncodeParamValue(TParamValue& value) {
    if (double* number = boost::get<double>(&value)) {
        if (std::isnan(*number)) *number = params::kUndefinedInFile;
    } else if (bool* flag = boost::get<bool>(&value)) {
        // Reading the raw byte with memcpy turns a stored 2 into true without loading the bool as
        // a bool.
        unsigned char byte = 0; // a bool's byte may hold more than 0 or 1
        std::memcpy(&byte, flag, 1);
        *flag = byte != 0;
    }
}

void gDecodeParamValue(TParamValue& value) {
    if (double* number = boost::get<double>(&value)) {
        // Only the exact value matches; 123456789.5 stays a number.
        if (*number == params::kUndefinedInFile) gSetUndefinedDouble(number);
    }
}

void gEncodeParamValues(TParamValueMap& values) {
    for (auto& entry : values)
        gEncodeParamValue(entry.second);
}

void gDecodeParamValues(TParamValueMap& values) {
    for (auto& entry : values)
        gDecodeParamValue(entry.second);
}

namespace params {
namespace {

// Hands the records Boost made for pointers to the model, and clears every link that does not
// point at a record of its own kind inside the model. False when one had to be cleared.
bool AdoptAndCheckLinks(TCircuitParams& model, detail::TLoadGuard& guard, bool replaceOld) {
    // After a successful load the new records replace those of earlier loads. After a failure the
    // earlier records are kept, because fields not yet overwritten may still point into them.
    if (replaceOld) {
        model.mLoadedClasses.clear();
        model.mLoadedModels.clear();
    }
    for (TModelClassDef* fresh : guard.mFreshClasses)
        model.mLoadedClasses.emplace_back(fresh);
    for (TModelData* fresh : guard.mFreshModels)
        model.mLoadedModels.emplace_back(fresh);
    // Each record is then owned once, by the model's lists.
    guard.mFreshClasses.clear();
    guard.mFreshModels.clear();

    // The addresses of the stored map values are the valid targets, so a link must point at an
    // entry held in the model.
    std::unordered_set<const void*> classes;
    for (const auto& entry : model.mModelClasses)
        classes.insert(&entry.second);
    for (const auto& entry : model.mOpticalClasses)
        classes.insert(&entry.second);
    for (const auto& loaded : model.mLoadedClasses)
        classes.insert(loaded.get());
    std::unordered_set<const void*> models;
    for (const auto& outer : model.mCircuitModelDatasets)
        for (const auto& entry : outer.second)
            models.insert(&entry.second);
    for (const auto& loaded : model.mLoadedModels)
        models.insert(loaded.get());

    bool valid = true;
    // A null link passes. Any other link whose address is not in the set is nulled, and the load
    // is marked invalid.
    auto check = [&valid](auto*& link, const std::unordered_set<const void*>& allowed) {
        if (link && allowed.count(link) == 0) {
            link = nullptr;
            valid = false;
        }
    };
    for (auto& outer : model.mCircuitModelDatasets)
        for (auto& entry : outer.second)
            check(entry.second.mpModelClassDef, classes);
    for (const auto& loaded : model.mLoadedModels)
        check(loaded->mpModelClassDef, classes);
    for (auto& outer : model.mCircuitDeviceDatasets) {
        for (auto& entry : outer.second) {
            check(entry.second.mpModelClassDef, classes);
            check(entry.second.mpModelData, models);
        }
    }
    return valid;
}

template <class Archive>
void LoadModel(std::istream& stream, std::size_t inputSize, TCircuitParams& model) {
    detail::TLoadGuard guard(inputSize);
    // An index built for the earlier contents would name entries this load may replace.
    model.mDeviceIndex.clear(); // it names what the model held before
    try {
        Archive archive(stream, guard);
        archive >> boost::serialization::make_nvp("CircuitParams", model);
        if constexpr (std::is_same_v<Archive, TParamsXmlIArchive>) archive.Finish();
    } catch (...) {
        // Records are adopted even on failure, so nothing Boost allocated is left unowned and no
        // link dangles. The check result is ignored because the original exception is rethrown.
        AdoptAndCheckLinks(model, guard, false);
        throw;
    }
    const bool linksValid = AdoptAndCheckLinks(model, guard, true);
    // A string cut short by the end of the input leaves only the stream to tell.
    if (stream.bad() || (stream.fail() && !stream.eof()))
        throw archive_exception(archive_exception::input_stream_error);
    // A stream error is reported before a link conflict when both occur.
    if (!linksValid) throw archive_exception(archive_exception::pointer_conflict);
}

} // namespace

void gSaveTextArchive(std::ostream& stream, const TCircuitParams& model) {
    boost::archive::text_oarchive archive(stream);
    archive << boost::serialization::make_nvp("cCircuitParams", model);
}

void gSaveXmlArchive(std::ostream& stream, const TCircuitParams& model) {
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp("cCircuitParams", model);
}

void gLoadTextArchive(std::istream& stream, std::size_t inputSize, TCircuitParams& model) {
    LoadModel<TParamsTextIArchive>(stream, inputSize, model);
}

void gLoadXmlArchive(std::istream& stream, std::size_t inputSize, TCircuitParams& model) {
    LoadModel<TParamsXmlIArchive>(stream, inputSize, model);
}

} // namespace params
