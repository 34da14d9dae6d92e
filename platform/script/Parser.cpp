/*
 * Turns script text into a list of statements by recursive descent with one token of lookahead.
 * parse tokenizes the whole source first, then script() picks a statement method by the leading
 * word, and the methods move the shared position pos_ past what they accept. Anything unexpected
 * throws Error, so a caller gets either the complete list or none. The contents of a tell block
 * are flattened into that same list, in source order.
 */
#include "platform/script/Script.h"
#include "platform/script/Statements.h"
#include "platform/script/Tokenizer.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

namespace platform::script {
namespace {

// Keywords are matched without regard to case, as the language does.
bool sameWord(std::string_view a, std::string_view b) {
    // Ranges of different length are unequal, so "tel" does not match "tell". The casts are needed
    // because tolower is undefined for negative char values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Statement> script() {
        std::vector<Statement> statements;
        skipLineEnds();
        while (peek().kind != Token::Kind::End) {
            if (peekWord("do")) {
                statements.emplace_back(shellStatement());
            } else if (peekWord("tell")) {
                for (auto& item : tellBlock())
                    statements.emplace_back(std::move(item));
            } else {
                fail("expected \"do shell script\" or \"tell\"");
            }
            // Without this check two statements on one line would be accepted. It also eats blank
            // lines, so the loop next sees a statement or End.
            endOfStatement();
        }
        return statements;
    }

  private:
    const Token& peek() const { return tokens_[pos_]; }

    bool peekWord(std::string_view word) const {
        return peek().kind == Token::Kind::Word && sameWord(peek().text, word);
    }

    // Reports the token at pos_, so it has to be called before that token is stepped over.
    [[noreturn]] void fail(const std::string& what) const {
        const Token& t = peek();
        std::string found = t.kind == Token::Kind::End       ? "the end of the script"
                            : t.kind == Token::Kind::LineEnd ? "the end of the line"
                            : t.kind == Token::Kind::String  ? "a string"
                                                             : "\"" + t.text + "\"";
        throw Error("line " + std::to_string(t.line) + ": " + what + ", found " + found);
    }

    void words(std::initializer_list<std::string_view> expected) {
        for (auto w : expected) {
            if (!peekWord(w))
                fail("expected \"" + std::string(w) + "\"");
            ++pos_;
        }
    }

    std::string string() {
        if (peek().kind != Token::Kind::String)
            fail("expected a string");
        return tokens_[pos_++].text;
    }

    void punct(char mark) {
        if (peek().kind != Token::Kind::Punct || peek().text[0] != mark)
            fail(std::string("expected '") + mark + "'");
        ++pos_;
    }

    void skipLineEnds() {
        while (peek().kind == Token::Kind::LineEnd)
            ++pos_;
    }

    void endOfStatement() {
        if (peek().kind == Token::Kind::End)
            return;
        if (peek().kind != Token::Kind::LineEnd)
            fail("expected the end of the statement");
        skipLineEnds();
    }

    ShellStatement shellStatement() {
        words({"do", "shell", "script"});
        ShellStatement s{string(), false};
        if (peekWord("with")) {
            words({"with", "administrator", "privileges"});
            s.administrator = true;
        }
        return s;
    }

    std::vector<LoginItemStatement> tellBlock() {
        words({"tell", "application"});
        const std::string app = string();
        // Compared exactly, unlike the keywords. string() has already moved on, so the line comes
        // from the token before pos_; fail would describe the one after the name.
        if (app != "System Events")
            throw Error("line " + std::to_string(tokens_[pos_ - 1].line) +
                        ": only \"System Events\" can be told, not \"" + app + "\"");
        if (peek().kind != Token::Kind::LineEnd)
            fail("expected a new line after the tell");
        skipLineEnds();
        std::vector<LoginItemStatement> items;
        // The "end" of "at end" is consumed inside loginItem and cannot close the block. If the
        // script stops early, loginItem fails on the End token, which ends this loop.
        while (!peekWord("end")) {
            items.push_back(loginItem());
            if (peek().kind != Token::Kind::LineEnd)
                fail("expected the end of the statement");
            skipLineEnds();
        }
        words({"end"});
        // A bare "end" closes the block as well as "end tell".
        if (peekWord("tell"))
            ++pos_;
        return items;
    }

    LoginItemStatement loginItem() {
        words({"make", "new", "login", "item", "at", "end", "with", "properties"});
        punct('{');
        std::optional<std::string> path;
        std::optional<bool> hidden;
        // Takes the properties in either order. A repeated one falls through to the failure
        // because its optional is already set, as do an empty "{}" and a "}" right after a comma.
        for (;;) {
            if (peekWord("path") && !path) {
                ++pos_;
                punct(':');
                path = string();
            } else if (peekWord("hidden") && !hidden) {
                ++pos_;
                punct(':');
                if (peekWord("true") || peekWord("false"))
                    hidden = sameWord(tokens_[pos_++].text, "true");
                else
                    fail("expected true or false");
            } else {
                fail("expected a property not given yet: path or hidden");
            }
            if (peek().kind == Token::Kind::Punct && peek().text == ",") {
                ++pos_;
                continue;
            }
            punct('}');
            break;
        }
        // Reached with no path only for a list holding just hidden. The closing brace is already
        // consumed, so the message names what follows it.
        if (!path)
            fail("a login item needs a path");
        return {*path, hidden.value_or(false)};
    }

    // Must finish with the End token. pos_ advances only past tokens checked to be of another
    // kind, which keeps peek() inside the vector.
    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

} // namespace

std::vector<Statement> parse(std::string_view source) {
    return Parser(tokenize(source)).script();
}

} // namespace platform::script
