/*
 * Covers the way from an executable's path to its bundle folder and on to a resource file: first
 * on path text, then on a scratch tree holding both an app and a bare tool's folder, last on the
 * running program itself. An app keeps its resources in Contents/Resources, while a bare tool's
 * resources lie directly in the folder that counts as its bundle.
 */
#include "platform/bundle/Bundle.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::bundle;

TEST(Bundle, BundleOfAnExecutable) {
    // Both folder names must match and a folder must stand above Contents: /x/Other/MacOS/tool and
    // /Contents/MacOS/tool each give the executable's own folder, and /tool gives the root.
    const std::pair<std::string, std::string> cases[] = {
        {"/build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet",
         "/build/CorrimontMenulet.app"},
        {"/Applications/My App.app/Contents/MacOS/tool", "/Applications/My App.app"},
        {"/usr/local/bin/tool", "/usr/local/bin"},
        {"/x/Contents/bin/tool", "/x/Contents/bin"},
        {"/x/Other/MacOS/tool", "/x/Other/MacOS"},
        {"/Contents/MacOS/tool", "/Contents/MacOS"},
        {"/tool", "/"},
    };
    for (const auto& [exe, bundle] : cases)
        EXPECT_EQ(bundlePathForExecutable(exe), bundle) << exe;
}

TEST(Bundle, ResourcesOfABundleAndOfABareTool) {
    // The process id keeps parallel runs out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("bundle_test." + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path app = root / "Probe.app";
    fs::create_directories(app / "Contents/Resources");
    std::ofstream(app / "Contents/Resources/picture.png") << "png";
    std::ofstream(app / "Contents/Resources/README") << "text";
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin/data.json") << "{}";

    EXPECT_EQ(pathForResource(app.string(), "picture", "png"),
              (app / "Contents/Resources/picture.png").string());
    EXPECT_EQ(pathForResource(app.string(), "README", ""),
              (app / "Contents/Resources/README").string());
    EXPECT_EQ(pathForResource(app.string(), "picture", "jpg"), std::nullopt);
    EXPECT_EQ(pathForResource((root / "bin").string(), "data", "json"),
              (root / "bin/data.json").string());
    fs::remove_all(root);
}

TEST(Bundle, TheRunningProgramFindsItsOwnFolder) {
    // This test program is a bare tool, so its bundle is the folder it sits in.
    const auto bundle = mainBundlePath();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(fs::exists(fs::path(*bundle) / "bundle_test"));
}
