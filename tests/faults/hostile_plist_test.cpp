// Property lists shaped to trip libplist: texts holding NUL, which it reads into keys and
// strings it then aborts on or writes back cut short. Such files are refused whole.
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace plist = platform::plist;

namespace {

std::string bytes(const char* literal, std::size_t size) {
    return std::string(literal, size);
}

std::string bigEndian(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t i = 0; i < width; ++i)
        out[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// depth arrays, each holding the next; the innermost holds an empty string. With loop, the
// innermost holds the outermost instead.
std::string nestedBinary(std::size_t depth, bool loop = false) {
    std::string body = "bplist00";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < depth; ++i) {
        offsets.push_back(body.size());
        const std::size_t next = (loop && i + 1 == depth) ? 0 : i + 1;
        body += '\xA1' + bigEndian(next, 4);
    }
    offsets.push_back(body.size());
    body += '\x50';
    const std::size_t table = body.size();
    for (auto offset : offsets)
        body += bigEndian(offset, 4);
    return body + std::string(6, '\0') + "\x04\x04" + bigEndian(offsets.size(), 8) +
           bigEndian(0, 8) + bigEndian(table, 8);
}

// depth arrays, each holding the next twice; the innermost holds an empty string. Read as
// libplist reads it, a tree of 2^(depth+1) - 1 values.
std::string doubledBinary(std::size_t depth) {
    std::string body = "bplist00";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < depth; ++i) {
        offsets.push_back(body.size());
        body += '\xA2' + bigEndian(i + 1, 1) + bigEndian(i + 1, 1);
    }
    offsets.push_back(body.size());
    body += '\x50';
    const std::size_t table = body.size();
    for (auto offset : offsets)
        body += bigEndian(offset, 2);
    return body + std::string(6, '\0') + "\x02\x01" + bigEndian(offsets.size(), 8) +
           bigEndian(0, 8) + bigEndian(table, 8);
}

// An array referring twice to an array that refers inner times to one data value of size
// bytes: 2 * inner copies of it, read as libplist reads it.
std::string sharedData(std::size_t inner, std::size_t size) {
    std::string body = "bplist00\xA2\x01\x01";
    const std::size_t innerAt = body.size();
    body += "\xAF\x12" + bigEndian(inner, 4) + std::string(inner, '\x02');
    const std::size_t dataAt = body.size();
    body += "\x4F\x12" + bigEndian(size, 4) + std::string(size, 'B');
    const std::size_t table = body.size();
    for (auto offset : {std::size_t{8}, innerAt, dataAt})
        body += bigEndian(offset, 4);
    return body + std::string(6, '\0') + "\x04\x01" + bigEndian(3, 8) + bigEndian(0, 8) +
           bigEndian(table, 8);
}

std::string nestedXml(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + open + "<string>x</string>" + close +
           "</plist>";
}

} // namespace

TEST(HostilePropertyList, TextsHoldingNulAreRefused) {
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"UTF-16 key holding U+0000",
         bytes("bplist00\xd1\x01\x02\x63\x00\xe9\x00\x00\x00\x62\x51\x78\x08\x0b\x12\x00\x00\x00"
               "\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x14",
               55)},
        {"UTF-16 string holding U+0000",
         bytes("bplist00\xd1\x01\x02\x51\x6b\x63\x00\xe9\x00\x00\x00\x79\x08\x0b\x0d\x00\x00\x00"
               "\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x14",
               55)},
        {"ASCII string holding NUL",
         bytes("bplist00\xd1\x01\x02\x51\x6b\x53\x78\x00\x79\x08\x0b\x0d\x00\x00\x00\x00\x00\x00"
               "\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x11",
               52)},
        {"XML with a raw NUL in a string",
         std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a") +
             '\0' + "b</string></dict></plist>"},
    };
    for (const auto& c : cases) {
        const auto parsed = plist::parse(c.file);
        EXPECT_TRUE(parsed.tree.empty()) << c.what;
        EXPECT_FALSE(parsed.error.empty()) << c.what;
    }
}

TEST(HostilePropertyList, ZeroBytesOutsideTextsStillRead) {
    // {"éb": "x", "k": "xy"}: UTF-16 units with a zero high byte, zeros in the trailer.
    const std::string file =
        bytes("bplist00\xd2\x01\x02\x03\x04\x51\x6b\x62\x00\xe9\x00\x62\x52\x78\x79\x51\x78\x08"
              "\x0d\x0f\x14\x17\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x19",
              62);
    const auto parsed = plist::parse(file);
    ASSERT_FALSE(parsed.tree.empty()) << parsed.error;
    const auto root = parsed.tree.root();
    EXPECT_EQ(root.find("\xc3\xa9"
                        "b")
                  ->string(),
              "x");
    EXPECT_EQ(root.find("k")->string(), "xy");
    const auto written = plist::toBinary(root);
    EXPECT_TRUE(written.error.empty());
    EXPECT_FALSE(plist::parse(written.bytes).tree.empty());
}

// libplist follows nesting by recursion: a deep enough file would exhaust the stack.
TEST(HostilePropertyList, NestingBeyondFiveHundredTwelveOrALoopIsRefused) {
    struct Case {
        const char* what;
        std::string file;
        bool readable;
    };
    const Case cases[] = {
        {"binary, 500 deep", nestedBinary(500), true},
        {"XML, 500 deep", nestedXml(500), true},
        {"binary, 600 deep", nestedBinary(600), false},
        {"XML, 600 deep", nestedXml(600), false},
        {"binary, 200000 deep", nestedBinary(200000), false},
        {"XML, 200000 deep", nestedXml(200000), false},
        {"binary array holding itself", nestedBinary(1, true), false},
        {"binary, a loop three deep", nestedBinary(3, true), false},
    };
    for (const auto& c : cases) {
        const auto parsed = plist::parse(c.file);
        EXPECT_EQ(!parsed.tree.empty(), c.readable) << c.what << ": " << parsed.error;
    }
}

// libplist copies an object for each reference to it: a few hundred bytes can stand for more
// values than memory holds, a few megabytes for more bytes. Shared references as such still
// read.
TEST(HostilePropertyList, FilesExpandingBeyondTwoMillionValuesOr256MiBAreRefused) {
    struct Case {
        const char* what;
        std::string file;
        bool readable;
    };
    const Case cases[] = {
        {"2^11 - 1 values", doubledBinary(10), true},
        {"2^22 - 1 values", doubledBinary(21), false},
        {"2^41 - 1 values in 243 bytes", doubledBinary(40), false},
        {"twice 10 copies of 1 MiB", sharedData(10, 1 << 20), true},
        {"twice 150 copies of 1 MiB", sharedData(150, 1 << 20), false},
    };
    for (const auto& c : cases) {
        const auto parsed = plist::parse(c.file);
        EXPECT_EQ(!parsed.tree.empty(), c.readable) << c.what << ": " << parsed.error;
    }
    EXPECT_EQ(cases[2].file.size(), 243u);
}
