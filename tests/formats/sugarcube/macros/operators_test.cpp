/*
 * Checks what is known about SugarCube's operators: a description for each spelling, a precedence
 * number for the word forms, and the JavaScript symbol that each word form stands for. The first
 * test looks up spellings one at a time, and the second compares two whole tables. They fit
 * together: a word and the symbol it is normalised to, such as "gt" and ">", have the same
 * description.
 */
#include "formats/sugarcube/macros/operators.hpp"

#include <gtest/gtest.h>

using namespace tolm_formats::sugarcube::macros::operators;

TEST(DescribeOperator, EveryFormByteForByte) {
    // Spellings of one operator sit next to each other and must give identical text, so rewording
    // "eq" means rewording "is" and "===" as well. "def", "ndef" and "from" are described here but
    // have no entry in either table of the next test.
    const std::pair<const char*, const char*> cases[] = {
        {"=", "assignment — assigns the value on the right to the variable on the left"},
        {"to", "assignment — assigns the value on the right to the variable on the left"},
        {"into", "assignment — assigns the value on the right to the variable on the left"},
        {"!", "logical NOT — inverts the boolean value of the operand"},
        {"not", "logical NOT — inverts the boolean value of the operand"},
        {"<", "less than — true if the left value is strictly less than the right"},
        {"lt", "less than — true if the left value is strictly less than the right"},
        {">", "greater than — true if the left value is strictly greater than the right"},
        {"gt", "greater than — true if the left value is strictly greater than the right"},
        {"<=", "less than or equal — true if the left value is less than or equal to the right"},
        {"lte", "less than or equal — true if the left value is less than or equal to the right"},
        {">=", "greater than or equal — true if the left value is greater than or equal to the right"},
        {"gte", "greater than or equal — true if the left value is greater than or equal to the right"},
        {"eq", "equal — true if both values are strictly equal (===)"},
        {"is", "equal — true if both values are strictly equal (===)"},
        {"===", "equal — true if both values are strictly equal (===)"},
        {"neq", "not equal — true if the values are not strictly equal (!==)"},
        {"isnot", "not equal — true if the values are not strictly equal (!==)"},
        {"!==", "not equal — true if the values are not strictly equal (!==)"},
        {"&&", "logical AND — true if both operands are true"},
        {"and", "logical AND — true if both operands are true"},
        {"||", "logical OR — true if either operand is true"},
        {"or", "logical OR — true if either operand is true"},
        {"def", "defined — true if the variable has been assigned a value"},
        {"ndef", "not defined — true if the variable has not been assigned a value"},
        {"from", "range start — introduces the starting value in a <<for>> range loop (e.g., <<for $i from 1 to 10>>)"},
    };
    for (const auto& [op, text] : cases) EXPECT_EQ(describe_operator(op), text) << op;
    // The loose JavaScript comparisons "==" and "!=" have no description, although the strict
    // forms do. A single "&" or "|" must not match as the start of the doubled operator, and "To"
    // shows that case counts.
    for (const char* op : {"==", "!=", "isnt", "", "To", "+", "=>", "&", "|"}) {
        EXPECT_FALSE(describe_operator(op)) << op;
    }
}

TEST(OperatorTables, PrecedenceAndNormalisationInOrder) {
    // Both results are vectors, so the order of the pairs is compared along with their content.
    // The numbers rise as the matching JavaScript operators bind tighter: "or" has 1, "and" has 2,
    // equality tests have 3 and ordering tests have 4.
    const std::vector<std::pair<std::string, std::uint32_t>> precedence = {
        {"to", 0}, {"or", 1}, {"and", 2}, {"eq", 3}, {"neq", 3}, {"is", 3},
        {"isnot", 3}, {"gt", 4}, {"gte", 4}, {"lt", 4}, {"lte", 4}};
    EXPECT_EQ(operator_precedence(), precedence);
    // Holds 13 words against 11 in the precedence table: "into" and "not" are normalised but have
    // no precedence number. Several words may share a symbol, as "eq" and "is" do, so the mapping
    // cannot be turned round to recover the word.
    const std::vector<std::pair<std::string, std::string>> normalization = {
        {"to", "="},  {"into", "="}, {"eq", "==="}, {"neq", "!=="}, {"is", "==="}, {"isnot", "!=="}, {"gt", ">"},
        {"gte", ">="}, {"lt", "<"},  {"lte", "<="}, {"and", "&&"},  {"or", "||"},  {"not", "!"}};
    EXPECT_EQ(operator_normalization(), normalization);
}
