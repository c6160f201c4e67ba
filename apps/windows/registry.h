// Where the screensaver's settings are kept: the values of store.h under
// HKEY_CURRENT_USER\Software\sparkshow\Screensaver.
#pragma once

#include <string>

#include "store.h"

namespace sparkshow::windows {

// The values found (none where the key or a value is missing).
StoredValues load_stored_values();

// Writes `values`, removing those that are none; false with the reason when
// it could not.
bool save_stored_values(const StoredValues& values, std::string& error);

}  // namespace sparkshow::windows
