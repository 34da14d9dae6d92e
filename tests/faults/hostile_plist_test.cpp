// Property lists shaped to trip libplist: texts holding NUL, which it reads into keys and
// strings it then aborts on or writes back cut short. Such files are refused whole.
#include "BinaryWriter.h"
#include "Parse.h"

#include <gtest/gtest.h>
#include <string>

namespace plist = platform::plist;

namespace {

std::string bytes(const char* literal, std::size_t size) {
    return std::string(literal, size);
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
