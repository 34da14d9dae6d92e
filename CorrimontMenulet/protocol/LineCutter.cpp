#include "CorrimontMenulet/protocol/LineCutter.h"

#include "CorrimontMenulet/protocol/Utf8.h"

namespace menulet::protocol {

std::vector<std::string> LineCutter::append(std::string_view bytes) {
    std::vector<std::string> lines;
    const std::size_t oldSize = buffer_.size();
    buffer_.append(bytes);
    // Only the new bytes can hold a line feed that ends the waiting line.
    std::size_t lf = buffer_.find('\n', oldSize);
    while (lf != std::string::npos) {
        lines.push_back(decodeUtf8Lossy(std::string_view(buffer_).substr(start_, lf - start_)));
        start_ = lf + 1;
        lf = buffer_.find('\n', start_);
    }
    // Drop the handed-over front once it is at least half the buffer: amortised linear.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
        // A long line leaves its capacity behind; give it back once the buffer is mostly
        // empty (a quarter keeps regrowth from undoing it at once).
        if (buffer_.capacity() > keptCapacity && buffer_.size() * 4 < buffer_.capacity())
            buffer_.shrink_to_fit();
    }
    return lines;
}

} // namespace menulet::protocol
