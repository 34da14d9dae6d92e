#pragma once
// Reads the console's reply to one command: "gotoresult:" then "1" or "0" then a line feed,
// anywhere in what the peer has sent so far. The buffer belongs to one command and only grows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace menulet::protocol {

class ReplyReader {
  public:
    // A peer that sends this much without a reply is not a console; see exhausted().
    static constexpr std::size_t defaultLimit = 64 * 1024;

    explicit ReplyReader(std::size_t limit = defaultLimit) : limit_(limit) {}

    // Adds one read's bytes. Returns the whole text received so far when it is 7-bit ASCII
    // (the agent logs it once per read); nullopt when it is not, in which case no reply can be
    // found on this connection any more.
    std::optional<std::string> append(std::string_view bytes);

    bool found() const { return found_; }
    // The console's answer; true until a reply says otherwise (a peer that closes without a
    // reply counts as handled).
    bool handled() const { return handled_; }
    // The limit is reached without a reply: the caller stops reading.
    bool exhausted() const { return !found_ && buffer_.size() >= limit_; }

  private:
    std::size_t limit_;
    std::string buffer_;
    bool found_ = false;
    bool handled_ = true;
};

} // namespace menulet::protocol
