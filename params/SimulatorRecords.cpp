/*
 * Gives Boost the serialization for the simulator records and wraps each top-level record in a
 * text archive of its own. Every record writes its fields in the order shown, which is their order
 * in the archive, so reordering them breaks existing files. Each class is stamped with version 1,
 * and the serializers ignore the version they receive. A stream written by one SaveTextArchive
 * overload can be read back only by the LoadTextArchive for the same record type.
 */
#include "params/SimulatorRecords.h"

#include "params/ParamsSerialization.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/deque.hpp>
#include <boost/serialization/version.hpp>

// The version is stored in the archive, and the loaders here do not branch on it.
BOOST_CLASS_VERSION(vknapi::TSubcktDefinition, 1)
BOOST_CLASS_VERSION(vknapi::TDevicePin, 1)
BOOST_CLASS_VERSION(vknapi::TSubcktLexicon, 1)
BOOST_CLASS_VERSION(vknapi::TNodeDeviceConnections, 1)

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, vknapi::TSubcktDefinition& definition, const unsigned int) {
    ar& make_nvp("msName", definition.msName);
    ar& make_nvp("mnID", definition.mnID);
    ar& make_nvp("mnParent", definition.mnParent);
    ar& make_nvp("mdMult", definition.mdMult);
}

template <class Archive>
void serialize(Archive& ar, vknapi::TDevicePin& pin, const unsigned int) {
    ar& make_nvp("mnSubcktID", pin.mnSubcktID);
    ar& make_nvp("msDeviceName", pin.msDeviceName);
    ar& make_nvp("mnPin", pin.mnPin);
    // The pairs are written through Boost's deque and pair support.
    ar& make_nvp("mIndexPairs", pin.mIndexPairs);
}

template <class Archive>
void serialize(Archive& ar, vknapi::TSubcktLexicon& lexicon, const unsigned int) {
    ar& make_nvp("mSubckts", lexicon.mSubckts);
}

template <class Archive>
void serialize(Archive& ar, vknapi::TNodeDeviceConnections& connections, const unsigned int) {
    ar& make_nvp("mConnections", connections.mConnections);
}

} // namespace boost::serialization

namespace vknapi {

// The archive lives only for this call and is destroyed on return, so each call writes one
// complete archive.
void SaveTextArchive(std::ostream& stream, const TSubcktLexicon& lexicon) {
    boost::archive::text_oarchive archive(stream);
    archive << lexicon;
}

void LoadTextArchive(std::istream& stream, TSubcktLexicon& lexicon) {
    boost::archive::text_iarchive archive(stream);
    archive >> lexicon;
}

void SaveTextArchive(std::ostream& stream, const TNodeDeviceConnections& connections) {
    boost::archive::text_oarchive archive(stream);
    archive << connections;
}

void LoadTextArchive(std::istream& stream, TNodeDeviceConnections& connections) {
    boost::archive::text_iarchive archive(stream);
    archive >> connections;
}

} // namespace vknapi
