/*
 * Turns OpenStep property-list text into a Tree by recursive descent over one cursor.
 * parseOpenStep strips a byte-order mark, refuses text that is not UTF-8 and hands the rest to a
 * Reader, whose value() picks a method by the next character and is called back by the dictionary
 * and array methods for what they hold. Bad text throws nothing: the first failure is recorded
 * with its position, methods return an empty Tree or false, and callers must test failed_ before
 * using a result.
 */
#include "platform/plist/OpenStepReader.h"

#include "platform/plist/Utf8.h"
#include "platform/text/HexDigit.h"

#include <algorithm>
#include <optional>

namespace platform::plist {
namespace {

// Deeper nesting than this is refused rather than risking the stack on hostile input.
constexpr int maxDepth = 512;

// A slash is allowed, so /usr/bin or a//b is one unquoted string; a comment opens only where
// skipBlanks() looks for one, between tokens.
bool isUnquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

using platform::text::hexValue;

std::string describe(char c) {
    if (c >= 0x21 && c <= 0x7e)
        return std::string("'") + c + "'";
    static const char digits[] = "0123456789abcdef";
    // Plain char may be signed; without the cast a byte above 0x7f would give a negative index.
    // The byte 0xe9 splits into 14 and 9 and prints as e9.
    const auto byte = static_cast<unsigned char>(c);
    return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 15];
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    ParseResult read() {
        ParseResult result;
        result.format = Format::OpenStep;
        skipBlanks();
        if (failed_ || atEnd()) {
            result.error = failed_ ? message() : "OpenStep property list: no value in the text";
            return result;
        }
        const std::size_t start = pos_;
        Tree tree = value();
        skipBlanks();
        // An '=' here means that the value just read was really the first key: for a = b; value()
        // takes a, then the cursor goes back and entries() reads the pair afresh. It refuses a
        // container in the key's place.
        if (!failed_ && peek() == '=') {
            // A dictionary's entries without the braces.
            pos_ = start;
            tree = entries(true);
        } else if (!failed_ && !atEnd()) {
            fail("unexpected " + describe(peek()) + " after the end of the property list");
        }
        if (failed_)
            result.error = message();
        else
            result.tree = std::move(tree);
        return result;
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end equals no syntax character, so comparisons just fail there. A NUL in the
    // text looks the same, which is why the end is decided by atEnd().
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void fail(const std::string& what) {
        // Callers may run on for a step after a failure, so a later complaint must not replace the
        // first, which holds the cause and its position.
        if (failed_)
            return;
        failed_ = true;
        failure_ = what;
        failPos_ = pos_;
    }

    std::string message() const {
        const auto upTo = text_.substr(0, std::min(failPos_, text_.size()));
        const auto line = 1 + std::count(upTo.begin(), upTo.end(), '\n');
        return "OpenStep property list, line " + std::to_string(line) + ": " + failure_;
    }

    void skipBlanks() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                const auto eol = text_.find('\n', pos_);
                pos_ = eol == std::string_view::npos ? text_.size() : eol + 1;
            } else if (text_.substr(pos_, 2) == "/*") {
                const auto close = text_.find("*/", pos_ + 2);
                if (close == std::string_view::npos)
                    return fail("comment without its closing */");
                pos_ = close + 2;
            } else {
                return;
            }
        }
    }

    Tree value() {
        // Leaves count as a level too: 512 nested arrays pass if the innermost is empty, but a
        // string inside it would be level 513 and is refused. Dictionary keys go straight to
        // string() and are not counted.
        if (++depth_ > maxDepth) {
            fail("containers nested too deeply");
            return {};
        }
        Tree result;
        const char c = peek();
        if (atEnd())
            fail("the text ends where a value was expected");
        else if (c == '{')
            ++pos_, result = entries(false);
        else if (c == '(')
            ++pos_, result = array();
        else if (c == '<')
            ++pos_, result = data();
        else if (c == '"' || c == '\'' || isUnquotedChar(c))
            result = string();
        else
            fail("unexpected " + describe(c) + " where a value was expected");
        --depth_;
        return result;
    }

    // Dictionary entries up to the closing brace, or up to the end for the braceless form.
    Tree entries(bool braceless) {
        Tree dict = Tree::dictionary();
        for (;;) {
            skipBlanks();
            if (failed_)
                return {};
            // Only the braceless form may end with the text. A '}' there is no end: it falls
            // through to the key test and is refused.
            if (braceless && atEnd())
                return dict;
            if (!braceless && peek() == '}') {
                ++pos_;
                return dict;
            }
            if (atEnd()) {
                fail("the text ends inside a dictionary (missing })");
                return {};
            }
            const char c = peek();
            // On any other character string() would return an empty string without moving the
            // cursor, so the first character is checked before the call.
            if (!(c == '"' || c == '\'' || isUnquotedChar(c))) {
                fail("unexpected " + describe(c) + " where a dictionary key was expected");
                return {};
            }
            Tree key = string();
            skipBlanks();
            // failed_ comes first because root() throws on the empty Tree that a failed string()
            // returns.
            if (!failed_ && peek() != '=')
                fail("expected '=' after the key \"" + *key.root().string() + "\"");
            if (failed_)
                return {};
            ++pos_;
            skipBlanks();
            Tree entry = value();
            skipBlanks();
            // The last entry needs its semicolon as well: { a = b } is refused. A failure since
            // the '=' also ends below, before the entry is stored.
            if (!failed_ && peek() != ';')
                fail("expected ';' after the value of \"" + *key.root().string() + "\"");
            if (failed_)
                return {};
            ++pos_;
            dict.root().set(*key.root().string(), std::move(entry));
        }
    }

    Tree array() {
        Tree list = Tree::array();
        for (;;) {
            skipBlanks();
            if (failed_)
                return {};
            // Tested at the top of each round, this accepts both () and a comma before the
            // bracket: (a, ) holds one item. In (a,,b) the second comma reaches value(), which
            // refuses it.
            if (peek() == ')') {
                ++pos_;
                return list;
            }
            Tree item = value();
            skipBlanks();
            if (failed_)
                return {};
            list.root().append(std::move(item));
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != ')') {
                fail(atEnd() ? "the text ends inside an array (missing ))"
                             : "expected ',' or ')' in an array, found " + describe(peek()));
                return {};
            }
        }
    }

    Tree data() {
        std::string bytes;
        int high = -1; // the first digit of a byte, while waiting for its second
        for (;;) {
            // Blanks and comments may stand between digits, even inside a byte: <0 f> is the
            // single byte 0x0f.
            skipBlanks();
            if (failed_)
                return {};
            if (atEnd()) {
                fail("the text ends inside data (missing >)");
                return {};
            }
            const char c = peek();
            if (c == '>') {
                if (high >= 0) {
                    fail("data with an odd number of hex digits");
                    return {};
                }
                ++pos_;
                return Tree::data(bytes);
            }
            const auto digit = hexValue(c);
            if (!digit) {
                fail("unexpected " + describe(c) + " in data");
                return {};
            }
            ++pos_;
            if (high >= 0) {
                bytes.push_back(static_cast<char>(high << 4 | *digit));
                high = -1;
            } else {
                high = *digit;
            }
        }
    }

    Tree string() {
        const char quote = peek();
        if (quote != '"' && quote != '\'') {
            const std::size_t start = pos_;
            while (!atEnd() && isUnquotedChar(peek()))
                ++pos_;
            return Tree::string(text_.substr(start, pos_ - start));
        }
        ++pos_;
        std::string out;
        for (;;) {
            if (atEnd()) {
                fail("the text ends inside a quoted string");
                return {};
            }
            // Going byte by byte cannot split a character: in valid UTF-8, quote and backslash
            // bytes never occur inside a longer sequence. Line breaks and the other kind of quote
            // are plain content.
            const char c = text_[pos_++];
            if (c == quote)
                break;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (!escape(out))
                return {};
        }
        // This catches NUL bytes standing in the text and octal escapes such as \0;
        // unicodeEscape() refuses its own.
        if (out.find('\0') != std::string::npos) {
            fail("a string holds a NUL character");
            return {};
        }
        return Tree::string(out);
    }

    // The character after a backslash; appends what it stands for.
    bool escape(std::string& out) {
        if (atEnd()) {
            fail("the text ends inside a quoted string");
            return false;
        }
        const char c = text_[pos_++];
        switch (c) {
        case 'a':
            out.push_back('\a');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'v':
            out.push_back('\v');
            return true;
        case 'U':
        case 'u':
            return unicodeEscape(out);
        default:
            break;
        }
        if (c >= '0' && c <= '7') {
            int value = c - '0';
            // Three digits at most: \101 goes through 1 and 8 to 65, the letter A, and in \1012
            // the 2 is ordinary text.
            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                value = value * 8 + (text_[pos_++] - '0');
            // Octal escapes above 0177 name characters of an old 8-bit encoding; refusing
            // them is safer than guessing.
            if (value > 0177) {
                fail("octal escape outside ASCII");
                return false;
            }
            out.push_back(static_cast<char>(value));
            return true;
        }
        out.push_back(c); // \" \' \\ and any other character stand for themselves
        return true;
    }

    // \U followed by up to four hex digits: one UTF-16 unit; surrogate pairs come as two.
    std::optional<char32_t> utf16Unit() {
        char32_t unit = 0;
        int digits = 0;
        // Digits are taken greedily, so a short escape swallows hex letters after it: \U41b is the
        // one unit 0x41b, not A and b.
        while (digits < 4 && hexValue(peek())) {
            unit = unit * 16 + static_cast<char32_t>(*hexValue(text_[pos_++]));
            ++digits;
        }
        if (digits == 0) {
            fail("\\U without hex digits");
            return std::nullopt;
        }
        return unit;
    }

    bool unicodeEscape(std::string& out) {
        auto unit = utf16Unit();
        if (!unit)
            return false;
        char32_t codePoint = *unit;
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            fail("\\U escape with a lone low surrogate");
            return false;
        }
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\U" && text_.substr(pos_, 2) != "\\u") {
                fail("\\U escape with a lone high surrogate");
                return false;
            }
            pos_ += 2;
            auto low = utf16Unit();
            if (!low)
                return false;
            if (*low < 0xDC00 || *low > 0xDFFF) {
                fail("\\U escape with a lone high surrogate");
                return false;
            }
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (codePoint == 0) {
            fail("a string holds a NUL character");
            return false;
        }
        utf8::append(out, codePoint);
        return true;
    }

    // A view, so the caller's text must outlive the Reader.
    std::string_view text_;
    // Never passes text_.size(), as it moves only over characters already seen; substr(pos_, 2)
    // relies on that, since it throws beyond the end.
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::string failure_;
    std::size_t failPos_ = 0;
};

} // namespace

ParseResult parseOpenStep(std::string_view text) {
    // Left in place, the mark would be refused as an unexpected byte 0xef.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (auto bad = utf8::firstInvalidByte(text)) {
        ParseResult result;
        result.format = Format::OpenStep;
        const auto upTo = text.substr(0, *bad);
        result.error = "OpenStep property list, line " +
                       std::to_string(1 + std::count(upTo.begin(), upTo.end(), '\n')) +
                       ": the text is not valid UTF-8";
        return result;
    }
    return Reader(text).read();
}

} // namespace platform::plist
