#pragma once
// Cuts the event stream's bytes into lines: the bytes before each line feed, the line feed
// dropped, a carriage return kept. Each byte is scanned once, however long the line grows, and
// a line that is not valid UTF-8 still comes out, with U+FFFD for the bad bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace menulet::protocol {

class LineCutter {
  public:
    // Buffer memory kept between lines however short they are; more is given back once the
    // lines that needed it have been handed over.
    static constexpr std::size_t keptCapacity = 64 * 1024;

    // Adds one read's bytes and returns the lines they complete, in order.
    std::vector<std::string> append(std::string_view bytes);

    // Bytes waiting for their line feed.
    std::size_t pending() const { return buffer_.size() - start_; }
    // Memory the buffer holds.
    std::size_t capacity() const { return buffer_.capacity(); }

  private:
    std::string buffer_;
    std::size_t start_ = 0; // first byte of the incomplete line
};

} // namespace menulet::protocol
