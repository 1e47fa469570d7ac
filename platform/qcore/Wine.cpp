/*
 * Keeps the Wine answer in a relaxed atomic, true until a test changes it.
 */
#include "Wine.h"

#include <atomic>

namespace qcore {
namespace {
std::atomic<bool> sWine{true};
}

bool gIsWine() { return sWine.load(std::memory_order_relaxed); }
void gSetWineForTesting(bool wine) { sWine.store(wine, std::memory_order_relaxed); }

} // namespace qcore
