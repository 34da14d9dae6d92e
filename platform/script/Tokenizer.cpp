/*
 * Scans the source once from left to right, choosing the kind of token by its first character and
 * stamping each with a line number for error messages. Blanks separate tokens and are dropped, but
 * line ends are kept because the parser uses them to end statements.
 */
#include "platform/script/Tokenizer.h"

#include "platform/script/Script.h"

namespace platform::script {
namespace {

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Digits may continue a word but not start one: "a1" is a word, while "1a" is an unexpected
// character.
bool isWordChar(char c) {
    return isWordStart(c) || (c >= '0' && c <= '9');
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw Error("line " + std::to_string(line) + ": " + what);
}

} // namespace

std::vector<Token> tokenize(std::string_view src) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < src.size()) {
        const char c = src[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '\n' || c == '\r') {
            // "\r\n" is one line end
            if (c == '\r' && i + 1 < src.size() && src[i + 1] == '\n')
                ++i;
            // Pushed before line is increased, so the token carries the number of the line it
            // ends.
            tokens.push_back({Token::Kind::LineEnd, "", line});
            ++line;
            ++i;
        } else if (isWordStart(c)) {
            size_t end = i;
            while (end < src.size() && isWordChar(src[end]))
                ++end;
            tokens.push_back({Token::Kind::Word, std::string(src.substr(i, end - i)), line});
            i = end;
        } else if (c == '{' || c == '}' || c == ':' || c == ',') {
            tokens.push_back({Token::Kind::Punct, std::string(1, c), line});
            ++i;
        } else if (c == '"') {
            // A string may span lines; its token, and the error for a missing closing quote, name
            // the line where it opened.
            const int startLine = line;
            std::string value;
            for (++i;; ++i) {
                if (i >= src.size())
                    fail(startLine, "the string is not closed");
                const char s = src[i];
                if (s == '"')
                    break;
                if (s == '\\') {
                    if (i + 1 >= src.size() || (src[i + 1] != '"' && src[i + 1] != '\\'))
                        fail(line, "unknown escape in a string (only \\\" and \\\\)");
                    // Steps onto the escaped character and takes it as it is, so an escaped quote
                    // never reaches the closing test: "a\"b" decodes to a"b.
                    value += src[++i];
                    continue;
                }
                if (s == '\n')
                    ++line;
                value += s;
            }
            ++i;
            tokens.push_back({Token::Kind::String, std::move(value), startLine});
        } else {
            fail(line, std::string("unexpected character '") + c + "'");
        }
    }
    // The parser looks at the current token without a bounds check and relies on this last one,
    // which is present even for empty source.
    tokens.push_back({Token::Kind::End, "", line});
    return tokens;
}

} // namespace platform::script
