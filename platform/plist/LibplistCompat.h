#pragma once

// What differs between the libplist releases the programs are built against (2.2 on
// Debian 12, 2.6 on Debian 13), behind one call each. The build finds out which calls the
// library has (platform/plist/CMakeLists.txt).

#include <cstdint>
#include <plist/plist.h>

namespace platform::plist {

// An integer node that files hold signed, as the Mac's own writer makes them. libplist 2.2
// keeps every integer as 64 bits that the binary format's readers take as signed; 2.3 and
// later keep a sign of their own and write a value made with plist_new_uint beyond INT64_MAX
// as a 128-bit unsigned integer, so a negative number must be made with plist_new_int there.
plist_t newSignedInteger(std::int64_t value);

} // namespace platform::plist
