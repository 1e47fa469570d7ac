// The params archive: one TCircuitParams as a Boost text or XML archive on a stream. Parameter
// values of definitions and devices travel converted: an undefined (or any other NaN) number is
// written as 123456789.0, which reads back as the undefined number. Model values travel as they
// are; a NaN among them is written "nan" and reads back as the undefined number.
#pragma once

#include "params/TCircuitParams.h"

#include <cstddef>
#include <iosfwd>

// In place, for writing: any NaN becomes 123456789.0, a bool becomes a clean true or false.
void gEncodeParamValue(TParamValue& value);
// In place, after reading: exactly 123456789.0 becomes the undefined number.
void gDecodeParamValue(TParamValue& value);
void gEncodeParamValues(TParamValueMap& values);
void gDecodeParamValues(TParamValueMap& values);

namespace params {

// What an undefined number stands as in a params file.
inline constexpr double kUndefinedInFile = 123456789.0;

// The whole archive on a stream: header, the model as its one top-level object ("cCircuitParams"
// in XML), end. Boost's archive exceptions pass through.
void gSaveTextArchive(std::ostream& stream, const TCircuitParams& model);
void gSaveXmlArchive(std::ostream& stream, const TCircuitParams& model);

// `inputSize` is the length of the whole input; no count or length read may exceed it. After a
// failure the model holds what was read up to it, with every link pointing into the model itself
// or null. Any valid name of the outermost XML element is accepted.
void gLoadTextArchive(std::istream& stream, std::size_t inputSize, TCircuitParams& model);
void gLoadXmlArchive(std::istream& stream, std::size_t inputSize, TCircuitParams& model);

} // namespace params
