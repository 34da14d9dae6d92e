/*
 * Decides between 64-bit and other runtimes from the text that "java -version" prints. The
 * command's output is checked as UTF-8 and then searched line by line. A failed start gives an
 * empty text and invalid bytes give nullopt; both end as a no.
 */
#include "Plinthwise/JavaRuntime.h"

#include "platform/process/ChildProcess.h"

#include <iconv.h>
#include <string_view>

namespace plinthwise {

std::optional<std::string> decodeUtf8(const std::string& bytes) {
    // Converting UTF-8 to itself checks every sequence.
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in = bytes;
    // Valid UTF-8 converted to itself keeps its length, so a buffer of the input's size is enough.
    std::string out(bytes.size(), '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // iconv also returns -1 for a sequence cut off at the end, so text that stops inside a
    // character is refused.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> javaVersionText(std::chrono::milliseconds limit) {
    platform::process::Options options;
    options.stdinFromNull = true;
    // The runtime prints its version on standard error, so without the merge the text would lack
    // it.
    options.mergeStderr = true;
    options.outputTimeout = limit;
    options.waitForExit = false;
    try {
        return decodeUtf8(
            platform::process::run("/bin/sh", {"-c", "java -version"}, options).output);
    } catch (const platform::process::Failure&) {
        return std::string();
    }
}

bool is64BitRuntime(const std::optional<std::string>& versionText) {
    if (!versionText)
        return false;
    std::string_view rest = *versionText;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a line feed. npos + 1 wraps to 0, so without this case rest would
        // never shrink and the loop would not end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t vm = line.find(" VM ");
        if (vm != std::string_view::npos && line.find("(build ", vm) != std::string_view::npos &&
            line.find("64-Bit") != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace plinthwise
