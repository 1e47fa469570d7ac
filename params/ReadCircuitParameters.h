// The reader the parameter browsers use: a params file, text or XML archive as its content
// shows, read into a model that is then only looked at. Nothing escapes it: a missing,
// oversized, damaged or foreign file, and any exception while reading, come back as the error
// text.
#pragma once

#include "params/TCircuitParams.h"

#include <cstdint>
#include <memory>

namespace vknwiz {

// A params file larger than this is refused before it is read: it would be held whole in
// memory, and the model built from it takes several times as much.
inline constexpr std::int64_t kMaxParamsFileSize = std::int64_t{256} << 20;

// The reader's answer: an error text (empty on success) and the model (null on failure).
struct TModelReadResult {
    CStringU msError;
    std::shared_ptr<const TCircuitParams> mpModel;
};

TModelReadResult gReadCircuitParameters(const CStringU& path);

} // namespace vknwiz
