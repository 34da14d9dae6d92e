#pragma once

#include <string>

namespace menulet::toolbar {

// Systems whose version text holds "10.5" anywhere keep the legacy layout; all others, older
// or newer, the current one. A plain substring test, on purpose.
bool usesLegacyLayout(const std::string& versionText);

} // namespace menulet::toolbar
