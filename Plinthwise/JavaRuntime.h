#pragma once
// Which Java runtime is installed, as far as the console's SWT library cares: 64-bit or not.

#include <optional>
#include <string>

namespace plinthwise {

// What "java -version" says, standard output and error together, through /bin/sh (so a
// missing runtime gives the shell's error text). nullopt when the bytes are not UTF-8.
std::optional<std::string> javaVersionText();

// Yes when a line names the virtual machine with its build, as HotSpot, OpenJDK and J9
// runtimes do ("OpenJDK 64-Bit Server VM (build ...", "... VM (build ..., amd64-64-Bit ..."),
// and says "64-Bit". Empty, missing and error texts, and 32-bit runtimes, are a no.
bool is64BitRuntime(const std::optional<std::string>& versionText);

// bytes when they are valid UTF-8, else nullopt.
std::optional<std::string> decodeUtf8(const std::string& bytes);

} // namespace plinthwise
