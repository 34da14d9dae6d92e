#pragma once
// Splits script text into words, string literals, punctuation and line ends.

#include <string>
#include <string_view>
#include <vector>

namespace platform::script {

struct Token {
    enum class Kind { Word, String, Punct, LineEnd, End };
    Kind kind;
    std::string text; // a word as written, a string's decoded value, the punctuation mark
    int line;
};

// Throws Error on a character outside the subset, an unknown escape or an open string.
std::vector<Token> tokenize(std::string_view source);

} // namespace platform::script
