#include "CorrimontMenulet/sidebar/foldericon/IcnsPacker.h"

#include "platform/bytes/BigEndian.h"

namespace menulet::sidebar::foldericon {

namespace {

// Runs of 3 to 130 equal bytes as 0x80 + (n - 3) and the byte; other bytes as literals,
// 1 to 128 of them after n - 1.
void packChannel(const std::vector<std::uint8_t>& channel, std::string& out) {
    std::size_t i = 0;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) {
            out += static_cast<char>(literal.size() - 1);
            out += literal;
            literal.clear();
        }
    };
    while (i < channel.size()) {
        std::size_t run = 1;
        // Stops at 130 because 0x80 + 127 is 0xFF, the highest control byte.
        while (i + run < channel.size() && run < 130 && channel[i + run] == channel[i])
            ++run;
        if (run >= 3) {
            // Pending literals come before the run, so they must be written first. The bytes 7, 5,
            // 5, 5, 5 become 0x00 7, then 0x81 5.
            flush();
            out += static_cast<char>(0x80 + (run - 3));
            out += static_cast<char>(channel[i]);
            i += run;
            continue;
        }
        literal += static_cast<char>(channel[i++]);
        // A count of 128 is stored as 127, the last value below the run codes.
        if (literal.size() == 128)
            flush();
    }
    flush();
}

} // namespace

std::string packedColour(const Picture& picture, bool leadingZeros) {
    std::string out = leadingZeros ? std::string(4, '\0') : std::string();
    for (int c = 0; c < 3; ++c) {
        std::vector<std::uint8_t> channel;
        for (std::size_t i = c; i < picture.rgba.size(); i += 4)
            channel.push_back(picture.rgba[i]);
        // Each channel is packed on its own, so no run crosses from red into green.
        packChannel(channel, out);
    }
    return out;
}

std::string alphaMask(const Picture& picture) {
    std::string out;
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4)
        out += static_cast<char>(picture.rgba[i]);
    return out;
}

std::string packIconFamily(const std::vector<IcnsElement>& elements) {
    std::string toc, body;
    for (const auto& [type, data] : elements) {
        const auto length = static_cast<std::uint32_t>(data.size() + 8);
        toc += type;
        platform::be::append32(toc, length);
        body += type;
        platform::be::append32(body, length);
        body += data;
    }
    std::string tocElement = "TOC ";
    platform::be::append32(tocElement, static_cast<std::uint32_t>(toc.size() + 8));
    tocElement += toc;
    std::string family = "icns";
    platform::be::append32(family, static_cast<std::uint32_t>(8 + tocElement.size() + body.size()));
    return family + tocElement + body;
}

} // namespace menulet::sidebar::foldericon
