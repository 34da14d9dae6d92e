/*
 * Converts between local paths and file URLs byte by byte, without checking that anything exists
 * at the path. Encoding makes a path absolute, trims trailing slashes and escapes what lies
 * outside a fixed set. Strict decoding reverses this and trims too, so differently spelled URLs of
 * one folder give the same string to compare. Decoding for display is lenient and has no failure
 * result. No state is kept, but encoding a relative path depends on the process's working folder.
 */
#include "platform/places/FileUrl.h"

#include "platform/text/HexDigit.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace platform::places {
namespace {

// strchr also matches a string's terminating NUL, so zero is ruled out first. "%" is not in the
// set: a literal one becomes %25 and decodes back to itself.
bool keptAsIs(unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr("!$&'()*+,-./:=@_~", c) != nullptr);
}

using platform::text::hexValue;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Stopping at one character keeps the root: "/a//" gives "/a", and "//" gives "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string workingFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

} // namespace

std::string fileUrlForPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        const std::string cwd = workingFolder();
        // An empty path means the working folder itself. The root's own slash is dropped before
        // joining, so "a" in "/" gives "/a", not "//a".
        absolute = absolute.empty() ? cwd : (cwd == "/" ? "" : cwd) + "/" + absolute;
    }
    absolute = withoutTrailingSlashes(absolute);
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : absolute) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            url += ch;
        } else {
            // High half first: a space, 0x20, gives %20, and the bytes C3 A9 give %C3%A9.
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

std::optional<std::string> pathForFileUrl(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, 5), scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) != "//")
        return std::nullopt;
    rest.remove_prefix(2);
    const auto pathStart = rest.find('/');
    if (pathStart == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, pathStart);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
        return std::nullopt;
    const std::string_view encoded = rest.substr(pathStart);
    // Tested before decoding, so the escapes %3F and %23 still pass as part of a name.
    if (encoded.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;

    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Both digits must be there: a final "%4" is refused rather than read past the end.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const auto hi = hexValue(encoded[i + 1]);
        const auto lo = hexValue(encoded[i + 2]);
        if (!hi || !lo)
            return std::nullopt;
        const char decoded = static_cast<char>(*hi * 16 + *lo);
        // A NUL cannot be part of a path, and an escaped "/" would change its components.
        if (decoded == '\0' || decoded == '/')
            return std::nullopt;
        path += decoded;
        i += 2;
    }
    return withoutTrailingSlashes(path);
}

std::string decodeForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto hi = hexValue(text[i + 1]);
            const auto lo = hexValue(text[i + 2]);
            // Unlike the strict decoder this lets %2F become "/"; %00 and malformed escapes such
            // as %zz stay as written.
            if (hi && lo && *hi * 16 + *lo != 0) {
                out += static_cast<char>(*hi * 16 + *lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace platform::places
