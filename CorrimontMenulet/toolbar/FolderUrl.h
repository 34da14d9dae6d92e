#pragma once
// The folder's URL text as the file manager's preferences hold it.

#include <string>

namespace menulet::toolbar {

struct FolderUrl {
    std::string longForm;  // "file://localhost" + escaped path: the only form written
    std::string shortForm; // "file:/localhost" + escaped path: also accepted when searching

    // Exact, case-sensitive comparison with either form.
    bool matches(const std::string& urlText) const;
};

// Every blank becomes "%20"; nothing else is escaped or changed.
std::string escapedPath(const std::string& folderPath);

FolderUrl folderUrl(const std::string& folderPath);

} // namespace menulet::toolbar
