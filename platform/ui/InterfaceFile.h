#pragma once
// Loads a Qt Designer interface file at run time, made of Qt's own widgets.

#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform::ui {

class InterfaceFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file's top-level widget with everything it holds; raises InterfaceFileError with the
// loader's reason when the file is missing or not an interface file.
std::unique_ptr<QWidget> loadInterfaceFile(const std::string& path);

} // namespace platform::ui
