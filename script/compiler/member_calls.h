// Members of objects whose class (a script class, or a host class) is known when compiling,
// called through their records (a method frame on the object) rather than looked up by name when
// the code runs.
#pragma once

#include "compiler/codegen.h"

namespace vkscript {

// Each form takes `o.Member` and, inside a With block whose object's class is known, `.Member`.
// A host class's member is copied into the module once and the frame names the copy.
// `o.F` or `o.P` as a value (a function without parameters, a property's read half): true when
// generated; false, emitting nothing, for a member that stays late-bound.
bool generateBoundRead(Generator& g, SyntaxNode* reference);
// `o.F(arguments)` as a value: a function whose parameters the arguments match.
bool generateBoundCall(Generator& g, SyntaxNode* reference, SyntaxNode* firstArgument);
// `o.S arguments` as a statement (head as the call statement's target): a sub, or a function
// whose result is dropped.
bool generateBoundStatementCall(Generator& g, SyntaxNode* head, SyntaxNode* firstArgument);
// `o.P = value` and `Set o.P = value`: the write half of a property.
bool generateBoundAssignment(Generator& g, SyntaxNode* statement, bool objectAssignment);
// The class an object expression (a With block's object) has when compiling (a script class, or
// the module's copy of a host class), else 0.
std::uint16_t knownClassOfValue(Generator& g, SyntaxNode* expression);
// After a value of no compile-time class set into an object variable typed with a class: the
// check of the value's class (158), so that a wrong class stops the run with 13.
void emitClassCheck(Generator& g, std::uint16_t target, std::uint16_t valueType);

}  // namespace vkscript
