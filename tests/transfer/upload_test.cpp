/*
 * Runs the haulquill program as a child process against a local form server and checks an upload
 * from both ends: the text the program prints and the form the server logs. A test fills in a
 * Call, whose positions() become the command line, runs it, and compares the output with the
 * progress lines removed. It then takes the logged requests with newRequests(), which hands over
 * those since the last call, so a loop has to take them in every round to keep its counts right.
 * Failed transfers are told by the answer line, since the exit status stays 0.
 */
#include "platform/process/ChildProcess.h"
#include "tests/transfer/HaulquillTest.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using UploadTest = HaulquillTest;

namespace {
// Compared as a whole vector, so a part that is missing, added or moved fails the test.
const std::vector<std::string> uploadFields{
    "qsn_transaction", "qsn_key",          "qsn_pid",  "qsn_username",
    "qsn_partno",      "qsn_partcount",    "qsn_file", "qsn_pcdescription",
    "qsn_path",        "qsn_lastmodified", "qsn_crc",  "qsn_filesize",
    "submit"};
// Ends the output of failed uploads as well as good ones, so it says nothing about success.
const std::string closing = "status:completed\r\n";
} // namespace

TEST_F(UploadTest, SendsTheFormInOrderAndPrintsExactLines) {
    const std::string bytes = RandomBytes(300 * 1024 + 7);
    const std::string file = makeFile("notes.bin", bytes);
    Call call;
    // The quotes are part of the value itself. They are stripped before use, and a quoted value
    // gets its own "Test" line, which the unquoted names in the later tests do not.
    call.fileName = "\"" + file + "\"";
    call.path = "\"/Users/someone/My Documents\"";
    // 300 * 1024 + 7, the real length of the file, as text because every position is text.
    call.fileSize = "307207";
    call.url = server_->url();
    call.transaction = "upload";

    const RunResult run = RunHaulquill(call);

    // In decimal, worked out from the bytes in memory. The server's answer, the qsn_crc field and
    // the file part as received must all agree with it.
    const std::string crc = std::to_string(ZlibCrc(bytes));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) + "Test FileName: " + file +
                                               "\n" + "Test PATH: /Users/someone/My Documents\n" +
                                               "answer:ok size=307207 crc=" + crc + "\r\n" +
                                               closing);

    auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    const LoggedRequest& request = requests[0];
    EXPECT_EQ(PartNames(request), uploadFields);
    EXPECT_EQ(Field(request, "qsn_transaction"), "upload");
    EXPECT_EQ(Field(request, "qsn_key"), "K-1");
    EXPECT_EQ(Field(request, "qsn_pid"), "PID-2");
    EXPECT_EQ(Field(request, "qsn_username"), "someone");
    EXPECT_EQ(Field(request, "qsn_partno"), "0");
    EXPECT_EQ(Field(request, "qsn_partcount"), "0");
    EXPECT_EQ(Field(request, "qsn_pcdescription"), "desk pc");
    EXPECT_EQ(Field(request, "qsn_path"), "/Users/someone/My Documents");
    EXPECT_EQ(Field(request, "qsn_lastmodified"), "1700000000");
    EXPECT_EQ(Field(request, "qsn_crc"), crc);
    EXPECT_EQ(Field(request, "qsn_filesize"), "307207");
    EXPECT_EQ(Field(request, "submit"), "send");
    const LoggedPart* part = Part(request, "qsn_file");
    // Stops the test here when the part is missing, because the lines below dereference the
    // pointer.
    ASSERT_TRUE(part && part->isFile);
    EXPECT_EQ(part->fileName, "notes.bin");
    EXPECT_EQ(part->crc, ZlibCrc(bytes));
    EXPECT_EQ(ReadFile(part->storedPath), bytes);

    // Progress lines sit between the test lines and the answer, count up to the whole body.
    EXPECT_GT(run.output.find("progress:"), run.output.find("Test PATH:"));
    EXPECT_LT(run.output.rfind("progress:"), run.output.find("answer:"));
    auto pairs = ProgressPairs(run.output);
    ASSERT_FALSE(pairs.empty());
    // The counters cover the whole request body, form fields and part headers included, so the end
    // value comes from the server's count and not from the file's length.
    const auto body = static_cast<long long>(request.bodyBytes);
    EXPECT_EQ(pairs.back(), std::make_pair(body, body));
    // Equal neighbours are allowed: a callback may report the same count twice, but never a
    // smaller one.
    for (std::size_t i = 1; i < pairs.size(); ++i)
        EXPECT_LE(pairs[i - 1].first, pairs[i].first);
}

TEST_F(UploadTest, PartNumbersComeOnlyFromFourteenPositions) {
    const std::string file = makeFile("part.bin", "some bytes");
    struct Case {
        std::vector<std::string> extra;
        const char* partNo;
        const char* partCount;
    };
    // The extra values start at position 12, counted from argv[0]. One alone is ignored; two make
    // fourteen positions and give part 3 of 17.
    const Case cases[] = {{{}, "0", "0"}, {{"unused12"}, "0", "0"}, {{"3", "17"}, "3", "17"}};
    for (const auto& c : cases) {
        Call call;
        call.fileName = file;
        call.url = server_->url();
        call.extra = c.extra;
        const RunResult run = RunHaulquill(call);
        EXPECT_EQ(run.exitStatus, 0);
        // Positions 12 and 13 are never echoed by an upload.
        EXPECT_EQ(WithoutProgress(run.output),
                  EchoLines(call.positions()) + "answer:ok size=10 crc=" +
                      std::to_string(ZlibCrc("some bytes")) + "\r\n" + closing)
            << c.extra.size() << " extra positions";
        auto requests = newRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Field(requests[0], "qsn_partno"), c.partNo);
        EXPECT_EQ(Field(requests[0], "qsn_partcount"), c.partCount);
    }
}

TEST_F(UploadTest, EmptyFileGoesAheadWithChecksumZero) {
    Call call;
    call.fileName = makeFile("empty.bin", "");
    call.url = server_->url();
    const RunResult run = RunHaulquill(call);
    EXPECT_EQ(WithoutProgress(run.output),
              EchoLines(call.positions()) + "answer:ok size=0 crc=0\r\n" + closing);
    auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "qsn_crc"), "0");
    // Crc32 also gives 0 for a file it cannot open, so the checksum alone proves little; the file
    // part must be there, with size 0.
    ASSERT_TRUE(Part(requests[0], "qsn_file"));
    EXPECT_EQ(Part(requests[0], "qsn_file")->size, 0u);
}

// The answer is the reply body read as text, whatever the HTTP status; "0" only when the
// transfer itself failed.
TEST_F(UploadTest, AnswerLineCarriesTheReplyOrZero) {
    const std::string file = makeFile("answer.bin", RandomBytes(300 * 1024));
    struct Case {
        std::string url;
        std::string answer;
        bool reachesServer;
    };
    const Case cases[] = {
        {server_->url("?reply=line%201%0D%0Aline%202%0A"), "line 1\r\nline 2\n", true},
        {server_->url("?reply=before%00after"), "before", true},
        {server_->url("?reply="), "", true},
        {server_->url("?fail=500&reply=disk%20full"), "disk full", true},
        {server_->url("?fail=reset"), "0", true},
        {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/form", "0", false},
        {"ftp://127.0.0.1:" + server_->url().substr(17), "0", false},
        {"file://" + file, "0", false},
    };
    for (const auto& c : cases) {
        Call call;
        call.fileName = file;
        call.url = c.url;
        const RunResult run = RunHaulquill(call);
        EXPECT_EQ(run.exitStatus, 0) << c.url;
        EXPECT_EQ(WithoutProgress(run.output),
                  EchoLines(call.positions()) + "answer:" + c.answer + "\r\n" + closing)
            << c.url;
        // The reset case counts one request although its answer is 0: the server had logged it
        // before the transfer failed.
        EXPECT_EQ(newRequests().size(), c.reachesServer ? 1u : 0u) << c.url;
    }
}

// A sparse file of 4 EiB (tmpfs, XFS and btrfs allow that size): its checksum, worked out
// before the request, takes neither memory by its length nor the time to read its holes. With
// nothing listening the request then fails at once.
TEST_F(UploadTest, ExabyteSparseFileStillGetsItsAnswerLines) {
    // An array and not a pointer to a literal, because mkstemp writes the final name into it.
    char name[] = "/dev/shm/haulquill-giant-XXXXXX"; // tmpfs: a hole costs nothing
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // 4 << 60 is 2^62, which off_t still holds. The byte at 1 MiB puts data between two holes: the
    // first chunk runs from 0 over the hole to 9 MiB, the second takes the rest as one hole.
    const bool sized = ::ftruncate(fd, off_t{4} << 60) == 0 && ::pwrite(fd, "x", 1, 1 << 20) == 1;
    ::close(fd);
    Call call;
    call.fileName = name;
    call.url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/form";
    // A failed setup skips the run but still reaches the unlink; asserting earlier would leave the
    // file behind.
    const RunResult run = sized ? RunHaulquill(call) : RunResult{};
    ::unlink(name);
    ASSERT_TRUE(sized);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) + "answer:0\r\n" + closing);
}

TEST_F(UploadTest, UnreadableFileFailsTheRequest) {
    Call call;
    call.fileName = folder_ + "/missing.bin";
    call.url = server_->url();
    const RunResult run = RunHaulquill(call);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutProgress(run.output), EchoLines(call.positions()) + "answer:0\r\n" + closing);
}

// Only a regular file has an end: a device that never ends, a FIFO nobody writes to and a
// folder are refused at once, before any request.
TEST_F(UploadTest, WhatIsNoRegularFileIsRefusedWithoutARequest) {
    const std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The first name is spelled as a std::string because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& name : {std::string("/dev/zero"), fifo, folder_}) {
        Call call;
        call.fileName = name;
        call.url = server_->url();
        platform::process::Options options;
        options.stdinFromNull = true;
        options.mergeStderr = true;
        // Opening the FIFO for reading or reading /dev/zero to its end would block for ever; the
        // limit turns that into a failed test.
        options.outputTimeout = std::chrono::seconds(20);
        const auto run = platform::process::run(HAULQUILL_BIN, call.positions(), options);
        ASSERT_FALSE(run.timedOut) << name;
        EXPECT_EQ(run.exitStatus, 0) << name;
        // Compared without removing progress lines, so not even one may be printed.
        EXPECT_EQ(run.output, EchoLines(call.positions()) + "answer:0\r\n" + closing) << name;
        EXPECT_TRUE(newRequests().empty()) << name;
    }
}

// 80000 bytes per second (position 9 is in bits): 200 KiB cannot arrive in under a second,
// while without a cap it takes milliseconds.
TEST_F(UploadTest, SpeedCapLimitsTheRate) {
    Call call;
    call.fileName = makeFile("slow.bin", RandomBytes(200 * 1024));
    // 640000 / 8 = 80000 bytes per second, so 204800 bytes take about 2.6 seconds; the limit of
    // 1.0 below leaves room for a burst at the start.
    call.speed = "640000";
    call.url = server_->url();
    const RunResult run = RunHaulquill(call);
    EXPECT_NE(run.output.find("answer:ok size=204800 "), std::string::npos) << run.output;
    auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    // Timed by the server between first and last byte, so starting the program and working out the
    // checksum do not count.
    EXPECT_GT(requests[0].lastByte - requests[0].firstByte, 1.0);
}

// Values far past any fixed field size go out whole, in the echo and in the form.
TEST_F(UploadTest, LongValuesAreTakenWhole) {
    Call call;
    // 204 characters, within the 255 that common file systems allow for one name.
    call.fileName = makeFile(std::string(200, 'n') + ".bin", "x");
    call.key = std::string(5000, 'k');
    call.username = std::string(3000, 'u');
    // Linux takes at most 128 KiB for a single argument, so this length stays below that.
    call.path = "\"" + std::string(100000, 'p') + "\"";
    call.url = server_->url();
    // With the long tail the value no longer equals "upload", yet the run must still send the
    // file.
    call.transaction = "upload" + std::string(1000, 't');
    const RunResult run = RunHaulquill(call);
    EXPECT_EQ(WithoutProgress(run.output),
              EchoLines(call.positions()) + "Test PATH: " + std::string(100000, 'p') + "\n" +
                  "answer:ok size=1 crc=" + std::to_string(ZlibCrc("x")) + "\r\n" + closing);
    auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "qsn_key"), call.key);
    EXPECT_EQ(Field(requests[0], "qsn_username"), call.username);
    EXPECT_EQ(Field(requests[0], "qsn_path"), std::string(100000, 'p'));
    EXPECT_EQ(Field(requests[0], "qsn_transaction"), call.transaction);
    ASSERT_TRUE(Part(requests[0], "qsn_file"));
    EXPECT_EQ(Part(requests[0], "qsn_file")->fileName, std::string(200, 'n') + ".bin");
}
