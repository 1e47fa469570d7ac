/*
 * Keeps the registered control as a plain non-owning pointer; setting null clears it.
 */
#include "app/ServerControl.h"

namespace app {

namespace {

TServerControl* gpControl = nullptr;

} // namespace

TServerControl* gGetServerControl() { return gpControl; }
void gSetServerControl(TServerControl* control) { gpControl = control; }

} // namespace app
