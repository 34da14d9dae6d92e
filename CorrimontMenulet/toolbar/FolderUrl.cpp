#include "CorrimontMenulet/toolbar/FolderUrl.h"

namespace menulet::toolbar {

std::string escapedPath(const std::string& folderPath) {
    std::string escaped;
    escaped.reserve(folderPath.size());
    for (char c : folderPath) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return escaped;
}

FolderUrl folderUrl(const std::string& folderPath) {
    const std::string escaped = escapedPath(folderPath);
    return {"file://localhost" + escaped, "file:/localhost" + escaped};
}

bool FolderUrl::matches(const std::string& urlText) const {
    return urlText == longForm || urlText == shortForm;
}

} // namespace menulet::toolbar
