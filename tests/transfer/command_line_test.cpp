/*
 * Runs the real binary against the local server and checks three things for each command line:
 * exit status, exact output and the requests logged. Expected output is built from EchoLines plus
 * the answers, with progress lines removed where a transfer may print them.
 */
#include "tests/transfer/HaulquillTest.h"

using CommandLineTest = HaulquillTest;

// Only 11, 12 or 13 positions after the program's path set up a request; any other count
// echoes what there is (up to position 11) and exits with 255.
TEST_F(CommandLineTest, WrongCountsExit255AfterTheEchoLinesOnly) {
    Call call;
    call.fileName = makeFile("f.bin", "x");
    call.url = server_->url();
    const std::vector<std::string> full = call.positions();
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{10}}) {
        std::vector<std::string> positions(full.begin(),
                                           full.begin() + static_cast<std::ptrdiff_t>(count));
        const RunResult run = RunHaulquill(positions);
        EXPECT_EQ(run.exitStatus, 255) << count;
        EXPECT_EQ(run.output, EchoLines(positions)) << count;
    }
    std::vector<std::string> fourteen = full;
    // Fourteen positions is one above the accepted range, as ten above is one below it.
    fourteen.insert(fourteen.end(), {"12", "13", "14"});
    const RunResult run = RunHaulquill(fourteen);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, EchoLines(fourteen));
    // The address was a working one, so an empty log shows that the runs stopped before sending.
    EXPECT_TRUE(newRequests().empty());
}

TEST_F(CommandLineTest, ModeIsChosenByCaseSensitiveSubstring) {
    struct Case {
        const char* transaction;
        bool uploads;
    };
    const Case cases[] = {
        {"preuploadpost", true}, {"upload", true}, {"Upload", false},
        {"GETFILE", false},      {"", false},      {"up load", false},
    };
    const std::string file = makeFile("mode.bin", "abc");
    for (const auto& c : cases) {
        Call call;
        // The echo lines show the name with its quotes, while the "Test FileName" line shows it
        // without them.
        call.fileName = "\"" + file + "\"";
        call.url = server_->url();
        call.transaction = c.transaction;
        const RunResult run = RunHaulquill(call);
        EXPECT_EQ(run.exitStatus, 0) << c.transaction;
        std::string expected = EchoLines(call.positions()) + "Test FileName: " + file + "\n";
        if (c.uploads)
            expected += "answer:ok size=3 crc=" + std::to_string(ZlibCrc("abc")) +
                        "\r\nstatus:completed\r\n";
        EXPECT_EQ(WithoutProgress(run.output), expected) << c.transaction;
        // newRequests moves its mark forward on each call, so every case counts only the requests
        // of its own run.
        EXPECT_EQ(newRequests().size(), c.uploads ? 1u : 0u) << c.transaction;
    }
}

// Both words: the upload runs first, then the download with a form of its own; here the
// download fetches back what the upload stored.
TEST_F(CommandLineTest, UploadThenDownloadInOneRun) {
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    const std::string bytes = RandomBytes(70000, 5);
    Call call;
    call.fileName = makeFile("both.bin", bytes);
    call.url = server_->url();
    call.transaction = "upload+getfile";
    const std::string output = folder_ + "/fetched.bin";
    // This is position 12, which EchoLines leaves out. Its line is expected later, between the
    // upload's answer and the download's.
    call.extra = {output};

    const RunResult run = RunHaulquill(call);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutProgress(run.output),
              EchoLines(call.positions()) + "answer:ok size=70000 crc=" +
                  std::to_string(ZlibCrc(bytes)) + "\r\nstatus:completed\r\n" +
                  "argv[12]: " + output + "\n" + "answer:1\r\nstatus:completed\r\n");
    EXPECT_EQ(ReadFile(output), bytes);
    auto requests = newRequests();
    // Stops the test here on a wrong count, since the checks below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(Part(requests[0], "qsn_file"));
    // The second form must carry neither the file nor its checksum, so nothing of the upload's
    // parts may leak into it.
    EXPECT_FALSE(Part(requests[1], "qsn_file"));
    EXPECT_FALSE(Part(requests[1], "qsn_crc"));
}
