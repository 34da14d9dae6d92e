#pragma once
// Keys of "TB Item Plists": each names the position of its item's identifier in
// "TB Item Identifiers", as decimal text. When an identifier goes in or out, the records
// after it move with it, so that no key ends up naming another item or overwriting its record.

#include "platform/plist/Tree.h"

#include <cstddef>
#include <optional>
#include <string>

namespace menulet::toolbar {

// The position a key names: its decimal text exactly as "%d" writes a position (no sign, no
// leading zero), or nullopt for any other key.
std::optional<std::size_t> positionOfKey(const std::string& key);
std::string keyOfPosition(std::size_t position);

// A copy of records in which each key naming a position at or after `from` names the
// position `shift` places further on (+1 after an insertion, -1 after a removal); every
// other key is kept as it is, and the order of the keys too.
platform::plist::Tree shiftedRecords(platform::plist::Node records, std::size_t from, int shift);

} // namespace menulet::toolbar
