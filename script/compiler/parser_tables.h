// The LR tables the parser reads: compressed shift matrix, shift targets, reductions, gotos and
// rule data, generated from grammar.txt at build time; plus the states the grammar gives roles.
#pragma once
#include <cstdint>

#include "compiler/compiler_services.h"

namespace vkscript {

struct StateList {
    const std::int16_t* states;  // sorted
    int count;
    bool contains(int state) const;
};

// A state inside an open block: the keyword that opened it and the one that closes it.
struct BlockState {
    std::int16_t state;
    std::int16_t opener;
    std::int16_t closer;
};

struct BlockStateList {
    const BlockState* entries;
    int count;
    const BlockState* find(int state) const;
};

struct ParserTables {
    int stateCount;
    int ruleCount;
    int acceptTarget;                      // shift target that accepts the text
    int shiftColumns;                      // distinct shift-matrix columns: a row starts at a multiple of this
    int shiftRows;                         // distinct shift-matrix rows
    const std::uint16_t* shiftBits;        // bit d lies in word d / 16, counted from the top bit
    const std::int16_t* shiftRow;          // by state: bit position of its row
    const std::int16_t* shiftColumn;       // by token: column
    const std::int16_t* targetTable;       // new state, acceptTarget, or -rule (shift, then reduce)
    const std::int16_t* targetRow;         // by state
    const std::int16_t* targetColumn;      // by token
    const std::int16_t* defaultReduction;  // by state: rule, or <= 0: minus the reduction row
    const std::int16_t* reductionColumn;   // by token
    const std::int16_t* reductionTable;    // rule, or <= 0: syntax error
    const std::int16_t* ruleLength;        // right-hand symbols - 1 (-1 for an empty rule)
    const std::uint8_t* ruleFlags;         // RuleFlag bits
    const std::int16_t* ruleAction;        // action number = kind of the node the rule builds
    const std::int16_t* ruleArguments;     // offset into argumentStream (0 = none)
    const std::int16_t* argumentStream;    // at an offset: count, then the arguments
    const std::int16_t* gotoTable;         // new state, or -rule: reduce that rule next
    const std::int16_t* gotoRow;           // by state
    const std::int16_t* gotoColumn;        // by rule: column of its left-hand side
    const std::int16_t* classifierIndex;   // by token: >= 0 when the word classifier decides it
    StateList statementStates;             // a statement may begin
    StateList nameStates;                  // the next word is a name
    StateList memberStates;                // a member name after a dot
    StateList typeBodyStates;              // member declarations of a type
    StateList classBodyStates;             // member declarations of a class
    StateList optionStates;                // the Option statement's context keywords
    StateList declarationNameStates;       // a declaration name is expected
    BlockStateList blockStates;
    int callNameState;        // after a call name
    int parenCallState;       // after a call name that takes a parenthesised argument list
    int parenArgumentsState;  // after that name's opening parenthesis

    bool canShift(int state, int token) const {
        int bit = shiftRow[state] + shiftColumn[token];
        return (shiftBits[bit / 16] & (0x8000u >> (bit % 16))) != 0;
    }
    int shiftTarget(int state, int token) const { return targetTable[targetRow[state] + targetColumn[token]]; }
    int reductionFor(int state, int token) const {
        int r = defaultReduction[state];
        return r > 0 ? r : reductionTable[reductionColumn[token] - r];
    }
    int gotoAfter(int state, int rule) const { return gotoTable[gotoRow[state] + gotoColumn[rule]]; }
};

enum RuleFlag : std::uint8_t {
    RuleRunsAction = 0x01,
    RuleBuildsNode = 0x02,
    RuleFreesTree = 0x04,
};

extern const ParserTables parserTables;

}  // namespace vkscript
