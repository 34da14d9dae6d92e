#include "tests/transfer/HaulquillTest.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using DownloadTest = HaulquillTest;

namespace {
const std::vector<std::string> downloadFields{
    "qsn_transaction", "qsn_key",          "qsn_pid",      "qsn_username",
    "qsn_partno",      "qsn_partcount",    "qsn_filename", "qsn_pcdescription",
    "qsn_path",        "qsn_lastmodified", "qsn_filesize", "submit"};
const std::string succeeded = "answer:1\r\nstatus:completed\r\n";
const std::string failed = "answer:0\r\nstatus:completed\r\n";
} // namespace

TEST_F(DownloadTest, WritesTheReplyAndPrintsExactLines) {
    const std::string bytes = RandomBytes(1500 * 1024, 3);
    WriteFile(server_->storage() + "/archive.bin", bytes);
    Call call;
    call.fileName = "\"/Users/someone/archive.bin\"";
    call.url = server_->url();
    call.transaction = "getfile";
    const std::string output = folder_ + "/restored.bin";
    call.extra = {output};

    const RunResult run = RunHaulquill(call);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) +
                                               "Test FileName: /Users/someone/archive.bin\n" +
                                               "argv[12]: " + output + "\n" + succeeded);
    EXPECT_GT(run.output.find("progress:"), run.output.find("argv[12]:"));
    auto pairs = ProgressPairs(run.output);
    ASSERT_FALSE(pairs.empty());
    const auto size = static_cast<long long>(bytes.size());
    EXPECT_EQ(pairs.back(), std::make_pair(size, size));

    EXPECT_EQ(ReadFile(output), bytes);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"restored.bin"});

    auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(PartNames(requests[0]), downloadFields);
    EXPECT_EQ(Field(requests[0], "qsn_transaction"), "getfile");
    EXPECT_EQ(Field(requests[0], "qsn_filename"), "/Users/someone/archive.bin");
    EXPECT_EQ(Field(requests[0], "qsn_path"), "/Users/someone/Documents");
    EXPECT_EQ(Field(requests[0], "qsn_partno"), "0");
    EXPECT_EQ(Field(requests[0], "qsn_partcount"), "0");
    EXPECT_EQ(Field(requests[0], "qsn_filesize"), "42");
}

// A reply is what the server sent: an empty one gives an empty file, and a redirect's body is
// the reply (it is not followed), each replacing the old file but keeping its permissions. An
// HTTP error status is a failed download: the old file stays whole and nothing is left beside
// it.
TEST_F(DownloadTest, ErrorStatusesFailAndOtherRepliesReplaceTheFile) {
    WriteFile(server_->storage() + "/empty.bin", "");
    WriteFile(server_->storage() + "/archive.bin", "the archive");
    struct Case {
        std::string fileName, query;
        bool succeeds;
        std::string content;
    };
    const Case cases[] = {
        {"archive.bin", "?fail=500", false, "old contents"},
        {"never-stored.bin", "", false, "old contents"}, // 404
        {"archive.bin", "?redirect=/elsewhere", true, "moved\n"},
        {"empty.bin", "", true, ""},
    };
    for (const auto& c : cases) {
        const std::string output = makeFile("out.bin", "old contents");
        ::chmod(output.c_str(), 0640);
        Call call;
        call.fileName = c.fileName;
        call.url = server_->url(c.query);
        call.transaction = "getfile";
        call.extra = {output};
        const RunResult run = RunHaulquill(call);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) + "argv[12]: " + output +
                                                   "\n" + (c.succeeds ? succeeded : failed))
            << c.fileName << c.query;
        EXPECT_EQ(ReadFile(output), c.content) << c.fileName << c.query;
        struct stat info {};
        ::stat(output.c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"});
        EXPECT_EQ(newRequests().size(), 1u) << "a redirect was followed";
    }
}

// A failed download says so, and leaves neither a truncated file nor a temporary one; a file
// already at the output path keeps its contents.
TEST_F(DownloadTest, FailuresReportZeroAndKeepTheExistingFile) {
    WriteFile(server_->storage() + "/big.bin", RandomBytes(2 << 20, 9));
    const std::string existing = folder_ + "/out.bin";
    const std::string quiet = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/form";
    struct Case {
        const char* what;
        std::string url;
        std::vector<std::string> extra;
        bool echoesOutput, reachesServer;
    };
    const Case cases[] = {
        {"nothing listening", quiet, {existing}, true, false},
        {"connection reset halfway", server_->url("?fail=reset"), {existing}, true, true},
        {"not http", "ftp://127.0.0.1:" + server_->url().substr(17), {existing}, true, false},
        {"output folder missing", server_->url(), {folder_ + "/no/such/out.bin"}, true, false},
        {"output is a folder", server_->url(), {folder_}, true, false},
        {"no output position", server_->url(), {}, false, false},
        {"fourteen positions", server_->url(), {existing, "x"}, false, false},
    };
    for (const auto& c : cases) {
        WriteFile(existing, "old contents");
        Call call;
        call.fileName = "big.bin";
        call.url = c.url;
        call.transaction = "getfile";
        call.extra = c.extra;
        const RunResult run = RunHaulquill(call);
        EXPECT_EQ(run.exitStatus, 0) << c.what;
        const std::string echo = c.echoesOutput ? "argv[12]: " + c.extra[0] + "\n" : "";
        EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) + echo + failed)
            << c.what;
        EXPECT_EQ(ReadFile(existing), "old contents") << c.what;
        EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"}) << c.what;
        EXPECT_EQ(newRequests().size(), c.reachesServer ? 1u : 0u) << c.what;
    }
}

// While the reply is still coming, the old file stays whole, and the new bytes go to a file
// that has no name yet: nothing shows beside the old one.
TEST_F(DownloadTest, OldFileStaysWholeWhileTheReplyArrives) {
    WriteFile(server_->storage() + "/stalled.bin", RandomBytes(1 << 20, 4));
    const std::string output = makeFile("out.bin", "old contents");
    Call call;
    call.fileName = "stalled.bin";
    call.url = server_->url("?fail=stall&seconds=2");
    call.transaction = "getfile";
    call.extra = {output};

    RunResult run;
    std::thread haulquill([&] { run = RunHaulquill(call); });
    // The server logs the request once half the reply is sent, then stalls.
    EXPECT_EQ(waitForRequests().size(), 1u);
    EXPECT_EQ(ReadFile(output), "old contents");
    const auto during = folderListing();
    haulquill.join();

    EXPECT_EQ(during, std::vector<std::string>{"out.bin"});
    EXPECT_EQ(ReadFile(output), "old contents");
    EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"});
    EXPECT_NE(run.output.find(failed), std::string::npos);
}

// A run stopped while the reply arrives leaves nothing behind, also when it is killed
// outright and can do nothing about it.
TEST_F(DownloadTest, StoppedRunLeavesNoTemporaryFile) {
    WriteFile(server_->storage() + "/stopped.bin", RandomBytes(1 << 20, 6));
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const std::string output = makeFile("out.bin", "old contents");
        Call call;
        call.fileName = "stopped.bin";
        call.url = server_->url("?fail=stall&seconds=3");
        call.transaction = "getfile";
        call.extra = {output};

        const pid_t pid = StartHaulquill(call.positions());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForRequests().size(), 1u); // half the reply is in
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"});
        EXPECT_EQ(ReadFile(output), "old contents");
    }
}

// Where the file system has no unnamed files, the reply goes to a hidden file beside the
// target instead, renamed over it at the end; a stopped run removes it.
TEST_F(DownloadTest, WithoutUnnamedFilesAHiddenOneServes) {
    const std::string bytes = RandomBytes(1 << 20, 12);
    WriteFile(server_->storage() + "/hidden.bin", bytes);
    const auto preload = Preloading(NO_UNNAMED_FILES);
    const std::string output = makeFile("out.bin", "old contents");
    Call call;
    call.fileName = "hidden.bin";
    call.url = server_->url("?fail=stall&seconds=3");
    call.transaction = "getfile";
    call.extra = {output};

    const pid_t pid = StartHaulquill(call.positions(), preload);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForRequests().size(), 1u);
    const auto during = folderListing();
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".haulquill-", 0), 0u) << during[0];
    EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(ReadFile(output), "old contents");

    call.url = server_->url();
    const RunResult run = RunHaulquill(call.positions(), preload);
    EXPECT_NE(run.output.find(succeeded), std::string::npos) << run.output;
    EXPECT_TRUE(ReadFile(output) == bytes);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"out.bin"});
}

// An output path that is a symbolic link is written through, as opening it would be: the
// link stays a link and its target gets the reply, also a target not made yet. Links that
// loop fail and change nothing.
TEST_F(DownloadTest, WritesThroughALinkToItsTarget) {
    WriteFile(server_->storage() + "/reply.bin", "the reply");
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string linkTo; // relative to the test's folder
        bool targetExists, succeeds;
    };
    const Case cases[] = {
        {"existing target", "restore/old.bin", true, true},
        {"target not made yet", "restore/new.bin", false, true},
        {"link to a link to a new file", "hop", false, true},
        {"links that loop", "loop", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/restore");
        if (c.targetExists)
            WriteFile(folder_ + "/" + c.linkTo, "old contents");
        fs::create_symlink("restore/new.bin", folder_ + "/hop");
        fs::create_symlink("out.bin", folder_ + "/loop");
        const std::string output = folder_ + "/out.bin";
        fs::create_symlink(c.linkTo, output);

        Call call;
        call.fileName = "reply.bin";
        call.url = server_->url();
        call.transaction = "getfile";
        call.extra = {output};
        const RunResult run = RunHaulquill(call);

        EXPECT_NE(run.output.find(c.succeeds ? succeeded : failed), std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::is_symlink(output));
        EXPECT_EQ(fs::read_symlink(output), c.linkTo);
        if (c.succeeds) {
            EXPECT_EQ(ReadFile(output), "the reply");
        }
        const auto listed = folderListing();
        EXPECT_EQ(listed, (std::vector<std::string>{"hop", "loop", "out.bin", "restore"}));
        std::vector<std::string> restored;
        for (const auto& entry : fs::directory_iterator(folder_ + "/restore"))
            restored.push_back(entry.path().filename().string());
        EXPECT_EQ(restored.size(), c.succeeds || c.targetExists ? 1u : 0u);
    }
}

// A FIFO at the output path (another user's in /tmp, say) is written as a pipe is: a reply
// goes to the reader there is, and without one the run fails at once, before any request,
// instead of waiting for a reader for ever.
TEST_F(DownloadTest, AFifoIsWrittenOnlyWhenItHasAReader) {
    const std::string bytes = RandomBytes(1 << 20, 8);
    WriteFile(server_->storage() + "/piped.bin", bytes);
    const std::string fifo = folder_ + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
        // Reading and writing, so the open neither waits for a writer nor sees the end of
        // the pipe before the reply is all there.
        const int reader = withReader ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        std::string received;
        std::thread drain([&] {
            char buffer[65536];
            while (reader >= 0 && received.size() < bytes.size()) {
                const ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                received.append(buffer, static_cast<std::size_t>(n));
            }
        });
        Call call;
        call.fileName = "piped.bin";
        call.url = server_->url();
        call.transaction = "getfile";
        call.extra = {fifo};
        std::atomic<bool> done{false};
        RunResult run;
        std::thread haulquill([&] {
            run = RunHaulquill(call);
            done = true;
        });
        for (int i = 0; i < 1000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(done) << "still waiting for a reader after 20 s";
        if (!done) // a reader that goes at once lets the run end
            ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        haulquill.join();
        drain.join();
        if (reader >= 0)
            ::close(reader);

        EXPECT_NE(run.output.find(withReader ? succeeded : failed), std::string::npos)
            << run.output;
        EXPECT_EQ(newRequests().size(), withReader ? 1u : 0u);
        EXPECT_TRUE(received == (withReader ? bytes : "")) << received.size() << " bytes read";
    }
}

// A write that fails because its reader has gone is a failure like any other, not the end of
// the run: a FIFO whose reader leaves before the reply is written gets the answer 0 and the
// closing lines; with standard output itself a pipe nobody reads any more, the run still ends
// normally.
TEST_F(DownloadTest, AReaderThatLeavesIsAnOrdinaryFailure) {
    WriteFile(server_->storage() + "/small.bin", RandomBytes(1000, 11));
    const std::string fifo = folder_ + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Call call;
    call.fileName = "small.bin";
    call.url = server_->url("?delay=1");
    call.transaction = "getfile";
    call.extra = {fifo};
    RunResult run;
    std::thread haulquill([&] { run = RunHaulquill(call); });
    // Logged as the reply's head goes out, its body a second later.
    EXPECT_EQ(waitForRequests().size(), 1u);
    ::close(reader);
    haulquill.join();
    EXPECT_EQ(run.exitStatus, 0) << "ended by a signal";
    EXPECT_EQ(WithoutProgress(run.output),
              EchoLines(call.positions()) + "argv[12]: " + fifo + "\n" + failed);

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    call.url = server_->url();
    call.extra = {folder_ + "/out.bin"};
    std::vector<std::string> args{HAULQUILL_BIN};
    for (const auto& p : call.positions())
        args.push_back(p);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, HAULQUILL_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(ReadFile(folder_ + "/out.bin"), ReadFile(server_->storage() + "/small.bin"));
}
