#pragma once
// Opens files and folders with the desktop's default handler (xdg-open and the like).

#include "platform/ui/Workspace.h"

namespace platform::ui {

class DesktopWorkspace : public Workspace {
  public:
    bool openFile(const std::string& path) override;
};

} // namespace platform::ui
