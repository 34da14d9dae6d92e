/*
 * Parses property lists in XML, binary and OpenStep form, writes them as binary and compares the
 * outcome with something known: what python's plistlib reads, what libplist's own writer gives, or
 * an exact error text. Most tests take the same path: parse() yields a tree, a format and an
 * error, toBinary() turns a node into bytes and an error, and python() hands those bytes to a
 * script that must print "ok". Helper files live in a folder made for one test and removed after
 * it. The tests that call python() need python3 on the search path.
 */
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/Parse.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::plist;

namespace {

// Python's plistlib is an independent reader: it checks what we write and what we read.
class PlistTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal; dir takes its own copy before the array goes out of scope.
        char tmpl[] = "/tmp/plist_test.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Puts the bytes unchanged into the test's folder and returns the full path. A second call
    // with the same name replaces the content.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is complete
        // before another process opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs python with plistlib loaded, `written` bound to the binary file we wrote (checked
    // to be a version 1.0 binary list) and `a1` to arg; the script prints "ok" or a reason.
    std::string python(const std::string& script, const std::string& bytes,
                       const std::string& arg = "") {
        // Both names are fixed: each call overwrites the files of the one before, and a test's own
        // files need other names.
        const std::string written = file("written.plist", bytes);
        // The script is appended to this prelude and so finds its names bound. If the assert or
        // plistlib fails, python stops before the script and its traceback becomes the returned
        // text.
        const std::string prog = file("check.py", "import plistlib, sys, datetime\n"
                                                  "raw = open(sys.argv[1], 'rb').read()\n"
                                                  "assert raw.startswith(b'bplist00'), raw[:8]\n"
                                                  "written = plistlib.loads(raw)\n"
                                                  "a1 = sys.argv[2]\n" +
                                                      script + "\n");
        // arg stands between single quotes for the shell, so it may hold spaces but no single
        // quote. Python's error output is joined to its output, which puts the reason for a
        // failure into the gtest message.
        const std::string cmd = "python3 " + prog + " " + written + " '" + arg + "' 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        // fread returns 0 at the end of the output, which ends the loop; a last piece shorter than
        // the buffer is appended with its own length.
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        // The exit status is not looked at, because a script that failed shows in the text, which
        // then differs from "ok\n".
        pclose(p);
        return out;
    }

    // Takes either XML text or binary bytes, since parse() tells them apart by content; that lets
    // a test feed the result back in for a second round. A failed parse is reported and gives an
    // empty string, so root() is not asked of an empty tree.
    std::string binaryOf(const std::string& text) {
        auto parsed = parse(text);
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(parsed.error, "");
        if (parsed.tree.empty())
            return {};
        auto written = toBinary(parsed.tree.root());
        EXPECT_EQ(written.error, "");
        return written.bytes;
    }

    // Absolute path without a slash at the end; file() adds the slash.
    std::string dir;
};

// One entry for each kind of value, with edges: the largest signed integer is 2^63-1 and the
// largest unsigned one 2^64-1, which no signed 64-bit number can hold. The old date lies before
// 1970 and 2001, so it is negative counted from either. The text mixes ASCII, accents, CJK and an
// emoji that takes two units in UTF-16. Used by the round trip and by the comparison with
// libplist's writer.
const char* everyKind = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>text</key><string>Zürich café &amp; 東京 🎉</string>
	<key>empty text</key><string></string>
	<key>negative</key><integer>-5</integer>
	<key>largest signed</key><integer>9223372036854775807</integer>
	<key>largest unsigned</key><integer>18446744073709551615</integer>
	<key>real</key><real>0.1</real>
	<key>date</key><date>2026-12-16T10:00:00Z</date>
	<key>old date</key><date>1900-01-01T00:00:00Z</date>
	<key>data</key><data>AAEC/w==</data>
	<key>yes</key><true/>
	<key>no</key><false/>
	<key>empty dict</key><dict/>
	<key>empty array</key><array/>
	<key>nested</key>
	<dict>
		<key>list</key>
		<array><dict><key>deep</key><array><integer>1</integer><real>2.5</real></array></dict></array>
	</dict>
</dict>
</plist>
)";

} // namespace

TEST_F(PlistTest, XmlAndBinaryRoundTripKeepsEveryValue) {
    // plistlib reads this XML by itself, so the expected values do not pass through our parser,
    // and a value misread by us cannot cancel out.
    const std::string xmlPath = file("every.xml", everyKind);
    // Python compares the two whole dictionaries; on a difference it prints both, and that lands
    // in the failure message.
    const std::string check = "expected = plistlib.load(open(a1, 'rb'))\n"
                              "print('ok' if written == expected else (written, expected))";
    const std::string fromXml = binaryOf(everyKind);
    EXPECT_EQ(python(check, fromXml, xmlPath), "ok\n");
    // What we wrote, read again, is written the same.
    EXPECT_EQ(binaryOf(fromXml), fromXml);
    // The format is recognised from the bytes alone, as no file name is passed.
    auto parsed = parse(fromXml);
    EXPECT_EQ(parsed.format, Format::Binary);
}

// The same tree gives the same bytes, wherever its values lie in memory: libplist's own writer
// merged two equal data values only when their addresses happened to hash alike. Where no
// data value repeats, its bytes are ours: files written before stay byte for byte the same.
TEST_F(PlistTest, WriterGivesTheSameBytesForTheSameTree) {
    // 64 equal values give the writer many chances to merge or miss one, so a result that depended
    // on addresses would soon differ between copies.
    Tree repeated = Tree::array();
    for (int i = 0; i < 64; ++i)
        repeated.root().append(Tree::data("same bytes"));
    const std::string first = toBinary(repeated.root()).bytes;
    std::vector<std::string> ballast; // moves the next copies elsewhere in memory
    // Each round keeps one more string alive, from 40 bytes in the first to 8000 in the last, so
    // the allocator cannot simply hand out the same places again. The copy has the same content at
    // other addresses and must give the same bytes; ASSERT stops at the first round that differs.
    for (std::size_t round = 1; round <= 200; ++round) {
        ballast.emplace_back(round * 40, 'b');
        const Tree copy = Tree::copyOf(repeated.root());
        ASSERT_EQ(toBinary(copy.root()).bytes, first) << "round " << round;
    }
    const auto reread = parse(first);
    ASSERT_EQ(reread.error, "");
    // Merging belongs to the file and not to the tree: all 64 items are there again after reading.
    EXPECT_EQ(reread.tree.root().size(), 64u);

    // Every kind of value; more than 255 objects (two-byte references), past 64 KiB (offsets
    // of three bytes), containers of more than 14 entries, equal strings and numbers merged.
    Tree big = Tree::dictionary();
    // The 600 entries share few values: i % 7 gives seven strings and i % 5 - 2 the integers -2 to
    // 2. With "large" and "text" that makes 602 keys, 14 different values and the dictionary
    // itself, 617 objects less none repeated: 602 + 7 + 5 + 2 + 1.
    for (int i = 0; i < 300; ++i) {
        big.root().set("key " + std::to_string(i), Tree::string("value " + std::to_string(i % 7)));
        big.root().set("n" + std::to_string(i), Tree::integer(i % 5 - 2));
    }
    // 70000 bytes are more than 65536, so whatever is written behind this value has an offset that
    // no longer fits in two bytes.
    big.root().set("large", Tree::data(std::string(70000, 'x')));
    big.root().set("text", Tree::string("Zürich café 🎉"));
    const auto every = parse(everyKind);
    ASSERT_EQ(every.error, "");
    for (const Node node : {every.tree.root(), big.root()}) {
        // Calls libplist's writer directly on the same node, as the reference for ours.
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(node.raw(), &bytes, &length);
        ASSERT_NE(bytes, nullptr);
        // Built from pointer and length, since binary lists hold zero bytes. The copy also lets
        // the buffer be freed before the comparison.
        const std::string theirs(bytes, length);
        std::free(bytes);
        EXPECT_EQ(toBinary(node).bytes, theirs);
    }
}

// libplist finds an item of an array read from a file by walking from its start: a writer
// asking for each item by index took minutes for an array of some tens of thousands.
TEST_F(PlistTest, LongArraysReadFromAFileAreWrittenWholeAndInOrder) {
    // Large enough that a walk from the start for each item, some count * count / 2 = 5 billion
    // steps, would be noticed at once.
    constexpr int count = 100000;
    Tree numbers = Tree::array();
    for (int i = 0; i < count; ++i)
        numbers.root().append(Tree::integer(i));
    // In this test the name hides the fixture's file(); python() still uses the method.
    const std::string file = toBinary(numbers.root()).bytes;
    const auto read = parse(file);
    ASSERT_EQ(read.error, "");
    // The tree from parse() is written here and not the one built above, because the slow walk
    // concerns arrays that were read from a file.
    const auto written = toBinary(read.tree.root());
    ASSERT_EQ(written.error, "");
    EXPECT_EQ(written.bytes, file);
    // Equal bytes would not reveal a mistake made in both writes, so python checks the numbers
    // themselves against 0 to 99999. a1 arrives as text, hence the int().
    EXPECT_EQ(python("print('ok' if written == list(range(int(a1))) else 'differs')", written.bytes,
                     std::to_string(count)),
              "ok\n");
}

// Toolbar records sharing one bookmark, as the file manager stores them: the bookmark is
// written once, not once per record (twenty times a large bookmark would pass the size at
// which the file is no longer read).
TEST_F(PlistTest, EqualDataValuesAreWrittenOnce) {
    // 1 MiB. The pattern i * 7 % 251 runs through the values 0 to 250 and then repeats (i = 36
    // gives 252 % 251 = 1), so it includes zero bytes and bytes above 127.
    std::string bookmark(1 << 20, '\0');
    for (std::size_t i = 0; i < bookmark.size(); ++i)
        bookmark[i] = static_cast<char>(i * 7 % 251);
    Tree records = Tree::array();
    // Each record gets its own copy of the bookmark, so the writer has to find equal values by
    // content.
    for (int i = 0; i < 20; ++i) {
        Tree record = Tree::dictionary();
        record.root().set("_CFURLString", Tree::string("file:///Users/Shared/Skelvane"));
        record.root().set("bookmark", Tree::data(bookmark));
        records.root().append(std::move(record));
    }
    const auto written = toBinary(records.root());
    ASSERT_EQ(written.error, "");
    // The 4096 bytes are room for everything besides the bookmark: twenty dictionaries, their
    // keys, the one URL and the offsets. A second copy of the bookmark would add 1 MiB and break
    // the limit at once.
    EXPECT_LT(written.bytes.size(), bookmark.size() + 4096);
    // Read back, libplist copies the bookmark into each record: written again, the same bytes.
    EXPECT_EQ(binaryOf(written.bytes), written.bytes);
    // Python compares with the original bytes from this file. The name must differ from the two
    // that python() overwrites.
    file("bookmark.bin", bookmark);
    EXPECT_EQ(python("b = open(a1, 'rb').read()\n"
                     "print('ok' if [r['bookmark'] for r in written] == [b] * 20 else 'differs')",
                     written.bytes, dir + "/bookmark.bin"),
              "ok\n");
}

// Edits a parsed tree through nodes and checks the result twice, by reading the nodes and by
// having plistlib read the written file.
TEST_F(PlistTest, EditsKeepOrderAndLeaveOtherEntries) {
    auto parsed = parse("<plist><dict><key>a</key><string>1</string><key>b</key><array>"
                        "<string>x</string><string>z</string></array><key>c</key><true/>"
                        "</dict></plist>");
    ASSERT_EQ(parsed.error, "");
    Node root = parsed.tree.root();
    // Replacing a value may change its kind and keeps the key's place; the new key "d" goes to the
    // end.
    root.set("a", Tree::integer(-7));
    root.set("d", Tree::dictionary());
    root.remove("c");
    // Removing a key that is absent changes nothing and is no error.
    root.remove("never there");
    // The node refers into the tree and is no copy: edits made through it show up under "b" when
    // root is written below.
    Node list = *root.find("b");
    // The list goes from x z to x y z, then to x y z end, as index 3 equals the size and appends,
    // and with the first item removed to y z end.
    list.insert(1, Tree::string("y"));
    list.insert(3, Tree::string("end"));
    list.removeAt(0);
    EXPECT_EQ(root.keys(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(root.find("a")->integer(), -7);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(2).string(), "end");
    EXPECT_FALSE(root.find("b")->string()) << "an array is no string";
    EXPECT_FALSE(list.find("x")) << "an array has no keys";
    // The size is 3, so 3 would be the last index accepted and 9 is refused. The next line does
    // the same for a dictionary, which has no positions to insert at.
    EXPECT_THROW(list.insert(9, Tree::string("far")), std::logic_error);
    EXPECT_THROW(root.insert(0, Tree::string("x")), std::logic_error);

    // Python dictionaries keep their insertion order, so comparing the list of items checks the
    // order of keys in the file as well.
    auto bytes = toBinary(root);
    EXPECT_EQ(python("print('ok' if list(written.items()) == [('a', -7), ('b', ['y', 'z', "
                     "'end']), ('d', {})] else written)",
                     bytes.bytes),
              "ok\n");
}

// Each text is parsed, written as binary and read by plistlib, so a case covers the parser and the
// writer together.
TEST_F(PlistTest, ReadsOpenStepText) {
    struct Case {
        const char* text;
        const char* python; // what plistlib must read back from our binary copy
    };
    // Rules the cases pin down: unquoted numbers stay strings, a comma may follow the last item, a
    // byte order mark is skipped, and pairs without outer braces form a dictionary. In the
    // escapes, \101 is octal 65, the letter A, and the surrogates d83c and df89 join to 0x10000 +
    // (0x3c << 10) + 0x389 = U+1F389.
    const Case cases[] = {
        {"{ a = b; \"quoted key\" = \"x y\"; }", "{'a': 'b', 'quoted key': 'x y'}"},
        {"( one, \"two\", 'three', )", "['one', 'two', 'three']"},
        {"()", "[]"},
        {"{}", "{}"},
        {"<0fBd 77 0a>", "b'\\x0f\\xbd\\x77\\x0a'"},
        {"<>", "b''"},
        {"{ n = 15; path = /Users/a:b.c-d_e$+; }", "{'n': '15', 'path': '/Users/a:b.c-d_e$+'}"},
        {"// comment\n{ /* inner */ a = (x, {b = c;}); } // tail", "{'a': ['x', {'b': 'c'}]}"},
        {"\"\\n\\t\\\"\\\\\\101\\U00e9\\U00E9\\ud83c\\udf89\"",
         "'\\n\\t\"\\\\A\\u00e9\\u00e9\\U0001f389'"},
        {"\xEF\xBB\xBF{ k = \"caf\xC3\xA9 na\xC3\xAFve\"; }", "{'k': 'caf\\u00e9 na\\u00efve'}"},
        {"a = 1; b = (2);", "{'a': '1', 'b': ['2']}"},
        {"{ \"multi\nline\" = 'x'; }", "{'multi\\nline': 'x'}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse(c.text);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.format, Format::OpenStep);
        auto bytes = toBinary(parsed.tree.root());
        // c.python is pasted in as an expression, so python itself decodes its escapes. repr shows
        // the difference readably when a case fails.
        EXPECT_EQ(python(std::string("expected = ") + c.python +
                             "\nprint('ok' if written == expected else repr(written))",
                         bytes.bytes),
                  "ok\n");
    }
}

TEST_F(PlistTest, ErrorsSayWhatAndWhere) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, as some inputs hold NUL bytes: the s suffix keeps the literal's full
        // length, while a plain char pointer would end at the first NUL.
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"", "empty file, not a property list"},
        {"  \n", "empty file, not a property list"},
        {"{ a = b }", "OpenStep property list, line 1: expected ';' after the value of \"a\""},
        {"{\n a = b;\n c d;\n}",
         "OpenStep property list, line 3: expected '=' after the key \"c\""},
        {"{ a = b;",
         "OpenStep property list, line 1: the text ends inside a dictionary (missing })"},
        {"( a b )", "OpenStep property list, line 1: expected ',' or ')' in an array, found 'b'"},
        {"(", "OpenStep property list, line 1: the text ends where a value was expected"},
        {"<0g>", "OpenStep property list, line 1: unexpected 'g' in data"},
        {"<abc>", "OpenStep property list, line 1: data with an odd number of hex digits"},
        {"\"open", "OpenStep property list, line 1: the text ends inside a quoted string"},
        {"/* open", "OpenStep property list, line 1: comment without its closing */"},
        {"{ } }",
         "OpenStep property list, line 1: unexpected '}' after the end of the property list"},
        {"\n\n\"\xC3\x28\"", "OpenStep property list, line 3: the text is not valid UTF-8"},
        {"\"\\U\"", "OpenStep property list, line 1: \\U without hex digits"},
        {"\"\\Ud83c\"", "OpenStep property list, line 1: \\U escape with a lone high surrogate"},
        {"\"\\Udf89\"", "OpenStep property list, line 1: \\U escape with a lone low surrogate"},
        {"\"\\0\"", "OpenStep property list, line 1: a string holds a NUL character"},
        {"\"\\377\"", "OpenStep property list, line 1: octal escape outside ASCII"},
        {"{ = x; }",
         "OpenStep property list, line 1: unexpected '=' where a dictionary key was expected"},
        {"'it''s'",
         "OpenStep property list, line 1: unexpected ''' after the end of the property list"},
        {std::string(600, '(') + std::string(600, ')'),
         "OpenStep property list, line 1: containers nested too deeply"},
        {"<?xml version=\"1.0\"?><plist><dict><key>a</key>",
         "XML property list is not well-formed or not a property list"},
        {"bplist00\x01\x02", "binary property list is damaged or truncated"},
        {"bplist15xyz", "binary property list of an unknown version (bplist15)"},
        // libplist would cut such strings short when writing them again (or abort on a key).
        {"<plist><string>a\0b</string></plist>"s, "XML property list holds a NUL byte"},
        {"bplist00\xd1\x01\x02\x51\x6b\x53\x61\x00\x62\x08\x0b\x0d"s + std::string(6, '\0') +
             "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(15, '\0') + "\x11",
         "binary property list holds a text with a NUL character"},
        {"bplist00\xa1\x01\x62\x00\xe9\x00\x00\x08\x0a"s + std::string(6, '\0') + "\x01\x01" +
             std::string(7, '\0') + "\x02" + std::string(15, '\0') + "\x0f",
         "binary property list holds a text with a NUL character"},
    };
    for (const auto& c : cases) {
        // Cut to 40 bytes, because the nesting case alone is 1200 long.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        auto parsed = parse(c.bytes);
        // A failed parse leaves no partial tree; binaryOf() relies on this when it tests for an
        // empty one.
        EXPECT_TRUE(parsed.tree.empty());
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST_F(PlistTest, WriterRefusesStringsItWouldGarble) {
    // libplist reads such strings without complaint and would write them garbled.
    using namespace std::string_literals;
    // The bytes ff and fe never occur in UTF-8, C0 80 is an overlong form of NUL, and ED A0 80
    // encodes a surrogate. Together the cases cover a value, a key and a string two arrays deep,
    // so the check has to reach nested containers.
    const std::pair<std::string, std::string> cases[] = {
        {"<plist><dict><key>k</key><string>\xff\xfe</string></dict></plist>",
         "a string is not valid UTF-8"},
        {"<plist><dict><key>\xC0\x80</key><string>v</string></dict></plist>",
         "a dictionary key is not valid UTF-8"},
        {"<plist><array><array><string>\xED\xA0\x80</string></array></array></plist>",
         "a string is not valid UTF-8"},
    };
    for (const auto& [xml, error] : cases) {
        SCOPED_TRACE(xml);
        auto parsed = parse(xml);
        // Parsing has to succeed, so that the refusal seen below comes from the writer.
        ASSERT_EQ(parsed.error, "");
        auto written = toBinary(parsed.tree.root());
        // On an error there are no bytes at all, not a list written up to the bad string.
        EXPECT_EQ(written.bytes, "");
        EXPECT_EQ(written.error, "cannot write the property list: " + error);
    }
}
