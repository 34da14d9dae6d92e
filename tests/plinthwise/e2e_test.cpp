// The real tool on a throwaway machine: a product bundle, stand-ins for java, launchctl and
// open that record their calls, the real mv/rm/chmod/mkdir/cp/sleep, and the script runner
// installed as /usr/bin/osascript. Each run takes about 8 s (the administrator script's waits).

#include "platform/process/ChildProcess.h"
#include "tests/support/SandboxTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// These are real absolute paths, not ones below a temporary directory, so the test bodies must run
// inside the sandbox.
const fs::path resources = "/Applications/SkelvanePlus.app/Contents/Resources";
const fs::path lib = resources / "Java/lib";
const fs::path settings = resources / "settings";
const fs::path marker = settings / "osxinstall.pid";
const fs::path services = "/Library/Services";
const fs::path calls = "/var/calls.log";
const fs::path home = "/Users/tester";
const fs::path autostart = home / ".config/autostart/CorrimontMenulet.desktop";

enum class Java { Bits64, Bits32, Missing };

// A missing file reads as "", so comparing with a non-empty text also proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mode is set after the write and replaces what the umask left, so tests can rely on exact
// modes.
void writeFile(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, mode);
}

void writeProgram(const fs::path& p, const std::string& body) {
    writeFile(p, "#!/bin/sh\n" + body, fs::perms(0755));
}

// symlink_status reports on a link itself, so a link cannot pass with the mode of its target.
fs::perms modeOf(const fs::path& p) {
    return fs::symlink_status(p).permissions();
}

// java prints its version on standard error, as the real one does.
void installJava(Java java) {
    fs::remove("/usr/bin/java");
    if (java == Java::Missing)
        return;
    // The lines printed before this one are the same for both kinds, so the VM line alone has to
    // decide which jar is chosen.
    const std::string vm = java == Java::Bits64
                               ? "OpenJDK 64-Bit Server VM (build 17.0.15+6, mixed mode, sharing)"
                               : "Java HotSpot(TM) Client VM (build 25.51-b03, mixed mode)";
    // The quoted 'EOF' keeps the shell from expanding anything in the version text.
    writeProgram("/usr/bin/java", "echo \"java $*\" >> " + calls.string() +
                                      "\ncat >&2 <<'EOF'\nopenjdk version \"17.0.15\"\n"
                                      "OpenJDK Runtime Environment (build 17.0.15+6)\n" +
                                      vm + "\nEOF\n");
}

// A machine with the product installed and the programs the tool reaches.
void prepareMachine(Java java) {
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("HOME", home.c_str(), 1);
    // Without this variable the login item is expected below HOME, at the autostart path above.
    // Without TMPDIR the login-item script is expected in /tmp, which is where the check for
    // leftovers looks.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TMPDIR");
    fs::create_directories(home);
    fs::create_directories("/Library/LaunchDaemons");

    installJava(java);
    // The engine's job is not loaded yet: removing it fails, as launchctl's does.
    writeProgram("/bin/launchctl",
                 "echo \"launchctl $*\" >> " + calls.string() + "\n[ \"$1\" != remove ]\n");
    writeProgram("/usr/bin/open", "echo \"open $*\" >> " + calls.string() + "\n");
    // The real runner gets a second name because the wrapper below takes the name osascript. The
    // wrapper ends in exec with the same arguments, so its exit status is the runner's.
    fs::copy_file(OSASCRIPT_BIN, "/usr/bin/osascript-runner");
    // Keeps a copy of the login-item script (and its mode) before running it for real.
    writeProgram("/usr/bin/osascript", "stat -c %a \"$1\" > /var/login-script.mode\n"
                                       "cp \"$1\" /var/login-script\n"
                                       "exec /usr/bin/osascript-runner \"$@\"\n");

    // The jars differ in content so that the text of swt.jar tells which one was moved there.
    writeFile(lib / "swt_32.jar", "swt 32");
    writeFile(lib / "swt_64.jar", "swt 64");
    writeFile(resources / "AddtoSkelvanePlus.workflow/Contents/Info.plist", "info");
    writeFile(resources / "AddtoSkelvanePlus.workflow/Contents/document.wflow", "flow");
    writeFile(resources / "WexmoorEngine.plist", "engine plist");
    writeProgram(resources / "CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet", "");
    // These files and the subfolder start out closed to others, so finding them at 0777 later
    // proves that the recursive chmod reached them.
    writeFile(settings / "splash.html", "splash", fs::perms(0600));
    writeFile(settings / "sub/deep.txt", "deep", fs::perms(0600));
    fs::permissions(settings / "sub", fs::perms(0700));
    // The marker starts with content, so its later size of 0 shows that the tool emptied or
    // replaced it.
    writeFile(marker, "left by an earlier install");
}

// Standard error is merged into the output, so the empty-output check covers both streams. The
// arguments are there to show that they change nothing.
void runTool() {
    platform::process::Options options;
    options.stdinFromNull = true;
    options.mergeStderr = true;
    const auto result = platform::process::run(PLINTHWISE_BIN, {"ignored", "--args"}, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "") << "the tool reports nothing";
}

std::string expectedCalls(bool withJava) {
    return std::string(withJava ? "java -version\n" : "") +
           "launchctl remove WexmoorEngine\n"
           "launchctl load /Library/LaunchDaemons/WexmoorEngine.plist\n"
           "open -a " +
           (resources / "CorrimontMenulet.app").string() + "\n";
}

void expectAdministratorSteps() {
    EXPECT_EQ(slurp(services / "AddtoSkelvanePlus.workflow/Contents/document.wflow"), "flow");
    EXPECT_EQ(slurp(services / "AddtoSkelvanePlus.workflow/Contents/Info.plist"), "info");
    EXPECT_EQ(slurp("/Library/LaunchDaemons/WexmoorEngine.plist"), "engine plist");
    // This entry is what the runner makes of the login-item script: the bundle path becomes the
    // quoted program inside it, and hidden:false becomes X-LoginItem-Hidden=false.
    EXPECT_EQ(slurp(autostart),
              "[Desktop Entry]\nType=Application\nName=CorrimontMenulet\n"
              "Exec=\"" +
                  (resources / "CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet").string() +
                  "\"\nX-GNOME-Autostart-enabled=true\nX-LoginItem-Hidden=false\n");
    EXPECT_TRUE(sandbox::entriesBesideTrees("/tmp").empty())
        << "the login-item script file is gone";
}

void expectSettingsOpenAndMarked() {
    for (const auto& p :
         {settings, settings / "splash.html", settings / "sub", settings / "sub/deep.txt"})
        EXPECT_EQ(modeOf(p), fs::perms::all) << p;
    // The rest of the bundle keeps its modes.
    EXPECT_EQ(modeOf(resources), fs::perms(0755));
    // mv keeps the mode of its source, so swt.jar still has the 0644 that writeFile gave the jar
    // it came from.
    EXPECT_EQ(modeOf(lib / "swt.jar"), fs::perms(0644));
    // Checked without following links, so a link to a regular file fails here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
    EXPECT_EQ(fs::file_size(marker), 0u);
}

// An exception must not leave the sandboxed child: it would go on as the test runner.
void inSandbox(void (*body)()) {
    sandbox::runTest([body] {
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        }
    });
}

} // namespace

TEST(PlinthwiseEndToEnd, SixtyFourBitRuntimeThenASecondRun) {
    SKIP_UNLESS_SANDBOX();
    inSandbox([] {
        prepareMachine(Java::Bits64);
        runTool();

        EXPECT_EQ(slurp(lib / "swt.jar"), "swt 64");
        EXPECT_FALSE(fs::exists(lib / "swt_64.jar"));
        EXPECT_FALSE(fs::exists(lib / "swt_32.jar"));
        EXPECT_EQ(slurp(calls), expectedCalls(true));
        // The tool's own copy is deleted by the end of the run, so the text is read from the copy
        // that the osascript wrapper kept.
        EXPECT_EQ(slurp("/var/login-script"),
                  "tell application \"System Events\"\n \t make new login item at end with "
                  "properties{path:\"" +
                      (resources / "CorrimontMenulet.app").string() +
                      "\",hidden:false}\n \t end tell");
        EXPECT_EQ(slurp("/var/login-script.mode"), "600\n");
        expectAdministratorSteps();
        expectSettingsOpenAndMarked();

        // Both SWT sources are gone now: swt.jar stays as it is; everything else again.
        fs::remove(calls);
        runTool();
        EXPECT_EQ(slurp(lib / "swt.jar"), "swt 64");
        EXPECT_FALSE(fs::exists(lib / "swt_32.jar"));
        EXPECT_EQ(slurp(calls), expectedCalls(true));
        expectAdministratorSteps();
        expectSettingsOpenAndMarked();
        // The second run must overwrite the login item's entry; adding one under a new name would
        // make the count 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(autostart.parent_path()), {}), 1);
    });
}

TEST(PlinthwiseEndToEnd, ThirtyTwoBitRuntimeWithServicesFolderAndPlantedLink) {
    SKIP_UNLESS_SANDBOX();
    inSandbox([] {
        prepareMachine(Java::Bits32);
        // With the folder already there, the script's plain mkdir fails. The steps after it must
        // still run, and the other workflow must stay as it was.
        writeFile(services / "Other.workflow/Contents/document.wflow", "other");
        // Someone who could write to the open settings folder aims the marker elsewhere.
        writeFile("/etc/victim", "keep me");
        fs::remove(marker);
        fs::create_symlink("/etc/victim", marker);
        runTool();

        EXPECT_EQ(slurp(lib / "swt.jar"), "swt 32");
        EXPECT_FALSE(fs::exists(lib / "swt_64.jar"));
        EXPECT_FALSE(fs::exists(lib / "swt_32.jar"));
        EXPECT_EQ(slurp(services / "Other.workflow/Contents/document.wflow"), "other");
        EXPECT_EQ(slurp(calls), expectedCalls(true));
        expectAdministratorSteps();
        expectSettingsOpenAndMarked();
        // Emptying the marker through the link would have truncated this file.
        EXPECT_EQ(slurp("/etc/victim"), "keep me");
    });
}

TEST(PlinthwiseEndToEnd, NoJavaAndNoSettingsFolder) {
    SKIP_UNLESS_SANDBOX();
    inSandbox([] {
        prepareMachine(Java::Missing);
        // The script's first command, chmod on this folder, now fails, so the checks below also
        // show that the later commands do not depend on it.
        fs::remove_all(settings);
        runTool();

        // The shell's "not found" is not a 64-bit runtime.
        EXPECT_EQ(slurp(lib / "swt.jar"), "swt 32");
        EXPECT_FALSE(fs::exists(lib / "swt_64.jar"));
        EXPECT_EQ(slurp(calls), expectedCalls(false));
        expectAdministratorSteps();
        // Neither the script nor the marker step may create the folder when it is missing.
        EXPECT_FALSE(fs::exists(settings));
    });
}
