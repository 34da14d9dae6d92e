/*
 * Makes signed integer nodes; without plist_new_int, -1 is passed as its 64-bit two's-complement
 * pattern.
 */
#include "platform/plist/LibplistCompat.h"

namespace platform::plist {

plist_t newSignedInteger(std::int64_t value) {
#if CORRIMONT_HAVE_PLIST_NEW_INT
    return plist_new_int(value);
#else
    return plist_new_uint(static_cast<std::uint64_t>(value));
#endif
}

} // namespace platform::plist
