#pragma once
// The desktop's handler for files and folders (the file manager for a folder).

#include <string>

namespace platform::ui {

class Workspace {
  public:
    virtual ~Workspace() = default;
    virtual bool openFile(const std::string& path) = 0;
};

} // namespace platform::ui
