#pragma once
// Which Java runtime is installed, as far as the console's SWT library cares: 64-bit or not.

#include <chrono>
#include <optional>
#include <string>

namespace plinthwise {

// How long "java -version" may take to finish its output: a cold runtime on a busy machine
// takes seconds, a broken one may never end. Past it the text so far decides.
inline constexpr std::chrono::milliseconds javaCheckLimit{30000};

// What "java -version" says, standard output and error together, through /bin/sh (so a
// missing runtime gives the shell's error text). nullopt when the bytes are not UTF-8. The
// command's end is not waited for beyond its output, and its output not beyond limit.
std::optional<std::string> javaVersionText(std::chrono::milliseconds limit = javaCheckLimit);

// Yes when a line names the virtual machine with its build, as HotSpot, OpenJDK and J9
// runtimes do ("OpenJDK 64-Bit Server VM (build ...", "... VM (build ..., amd64-64-Bit ..."),
// and says "64-Bit". Empty, missing and error texts, and 32-bit runtimes, are a no.
bool is64BitRuntime(const std::optional<std::string>& versionText);

// bytes when they are valid UTF-8, else nullopt.
std::optional<std::string> decodeUtf8(const std::string& bytes);

} // namespace plinthwise
