/*
 * Executes a parsed script statement by statement, and writes string literals that the tokenizer
 * decodes back to the same text. An Error from one statement leaves run at once, while the effects
 * of earlier statements remain.
 */
#include "platform/script/Script.h"

#include "platform/script/LoginItems.h"
#include "platform/script/ShellCommand.h"
#include "platform/script/Statements.h"

namespace platform::script {

std::string run(std::string_view source, const Options& options) {
    // Parsed whole first: nothing runs from a script that is not understood.
    const auto statements = parse(source);
    std::string result;
    for (const auto& statement : statements) {
        if (const auto* shell = std::get_if<ShellStatement>(&statement)) {
            result = runShell(shell->text, shell->administrator, options);
        } else {
            const auto& item = std::get<LoginItemStatement>(statement);
            addLoginItem(item.path, item.hidden);
            // A login item yields no text, so output from an earlier command must not survive as
            // the result.
            result.clear();
        }
    }
    return result;
}

std::string quoteString(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            literal += '\\';
        literal += c;
    }
    literal += '"';
    return literal;
}

} // namespace platform::script
