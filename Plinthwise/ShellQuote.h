#pragma once

#include <string>

namespace plinthwise {

// text as one /bin/sh word, whatever it holds: in single quotes, each ' written as '\''.
std::string shellQuote(const std::string& text);

} // namespace plinthwise
