/*
 * Copies text between single quotes, leaving them briefly for each apostrophe: it's becomes
 * 'it'\''s', and empty text becomes ''.
 */
#include "Plinthwise/ShellQuote.h"

namespace plinthwise {

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace plinthwise
