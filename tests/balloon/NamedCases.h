#pragma once
// Tables of test cases named after their `name` field, in test names and in failure output.

#include <gtest/gtest.h>
#include <ostream>
#include <string>

// In the including file's unnamed namespace, where its case tables live, so that GoogleTest
// finds PrintTo for them by argument-dependent lookup.
namespace {

// Prints a case of a table by its name.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Names each instantiated case after its `name`.
struct CaseName {
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& c) const {
        return c.param.name;
    }
};

} // namespace
