// The instruction set: one table of every opcode with its name and operand layout. The enum,
// the name table, the operand-byte table of the length rule and the assembler all come from it.
//
// Layout letters, one per operand in order (operands are packed, little-endian, unaligned):
//   b u8   c i8   w u16   d u32   r record offset   n name offset   j jump displacement
//   o storage offset   t ValueType byte
//   S a sub-code byte whose own table gives further operand bytes (opcodes 5 and 6)
//   T a count byte n followed by n displacements (opcodes 59 and 61)
//   X invalid opcode
#pragma once
#include <cstdint>

namespace vkscript {

// ORDER OPCODES: numbers are a stored format (module images); never renumber.
// Columns: number, name, operand layout, built (whether the interpreter has a handler yet; an
// unbuilt opcode stops the run with internal error 51 (3, 1400 + opcode)), the effect on the
// operand stack in cells (pushed +, popped -), and what the opcode does.
#define VK_OPCODES(X)                                                                                                  \
    X(0, End, "", built, "unwinds",                                                                                    \
      "End statement without a code: the end code becomes 0, the context is marked as ending, every frame up to the "  \
      "...")                                                                                                           \
    X(1, Invalid1, "X", unbuilt, "-", "invalid: internal error 51 (3, 1401)")                                          \
    X(2, Halt, "", built, "-",                                                                                         \
      "stop here: the program counter is put back on this opcode, stop reason and stop event become 0 and the loop "   \
      "...")                                                                                                           \
    X(3, Stop, "", built, "-",                                                                                         \
      "the program counter is set to the return stub, stop reason 3 and stop event 2, and the loop exits with 3")      \
    X(4, EndWithCode, "", built, "-1",                                                                                 \
      "End statement with a code: the top is converted to Integer and becomes the end code")                           \
    X(5, FileOperation, "S", built, "per sub-code", "file statement sub-operation")                                    \
    X(6, Builtin, "S", built, "per descriptor", "built-in routine n")                                                  \
    X(7, Abort, "", built, "unwinds",                                                                                  \
      "records internal error 51 without looking for an error handler (trap mode 2): every frame up to the host ...")  \
    X(8, ResumeAfterTrap, "", built, "drops pending frames",                                                           \
      "continues at the saved resume position: the statement start and the program counter become the resume ...")     \
    X(9, EnterErrorHandler, "", built, "drops pending frames",                                                         \
      "drops every cell above the procedure's stack floor and forgets the pending call frame")                         \
    X(10, OnErrorOff, "w", built, "-",                                                                                 \
      "removes the handler installed for that error number, or all handlers when it is 0")                             \
    X(11, OnErrorGoto, "wo", built, "-",                                                                               \
      "installs a go-to handler for the error number (0 = every error) in the frame's local area")                     \
    X(12, OnErrorResumeNext, "wo", built, "-", "installs a resume-next handler for the error number")                  \
    X(13, ResumeNext, "", built, "-", "Resume Next: continue at the statement after the one that raised the error")    \
    X(14, Resume, "", built, "-", "Resume: repeat the statement that raised the error")                                \
    X(15, ResumeAt, "j", built, "-", "Resume at a label")                                                              \
    X(16, Invalid16, "X", unbuilt, "-", "invalid: internal error 51 (3, 1416)")                                        \
    X(17, RaiseWithText, "", built, "-2",                                                                              \
      "Error statement with a text: top String (else 13) becomes the error text, second (converted to Integer) the "   \
      "...")                                                                                                           \
    X(18, Raise, "", built, "-1", "Error statement: raises the error number on top")                                   \
    X(19, SetErr, "", built, "-1", "sets the current error number from the top")                                       \
    X(20, PushErr, "", built, "+1", "pushes the current error number as Integer")                                      \
    X(21, PushErl, "", built, "+1", "pushes the current error line as Integer")                                        \
    X(22, PushErrText, "", built, "+1", "pushes a new reference to the current error text as String")                  \
    X(23, ErrorTextOf, "", built, "in place", "replaces the error number on top by the text of that error")            \
    X(24, DebugBreak, "", built, "-", "leaves the loop with 0xFFFE")                                                   \
    X(25, StatementBreakpoint, "w", built, "-",                                                                        \
      "breakpoint form of 26, written by the debugger: the statement number is stored")                                \
    X(26, Statement, "w", built, "-", "statement boundary: stores the statement number")                               \
    X(27, StatementPlain, "", built, "-", "statement boundary without a number: records the statement start")          \
    X(28, ExitProcedure, "", built, "unwinds frame",                                                                   \
      "Exit from a procedure: clears the error-pending flag, then as 29")                                              \
    X(29, EndProcedure, "", built, "unwinds frame",                                                                    \
      "end of a procedure's code: the full epilogue, stages 29 to 32. After the 29 that closes the USE prologue at "   \
      "...")                                                                                                           \
    X(30, EpilogueRelease, "", built, "unwinds frame", "epilogue from its second stage")                               \
    X(31, EpilogueArguments, "", built, "unwinds frame", "epilogue from its third stage")                              \
    X(32, Return, "", built, "pops the frame", "epilogue's last stage: restores the caller and hands over the result") \
    X(33, CallNonObject, "", built, "call",                                                                            \
      "as 35, but raises 202 first when the top cell (for a property assignment, the value assigned) holds an object " \
      "...")                                                                                                           \
    X(34, CallObject, "", built, "call",                                                                               \
      "as 35, but raises 13 first when the top cell (for a property assignment of an object, the value assigned) ...") \
    X(35, Call, "", built, "call", "enters the pending call frame and runs the callee by its record kind")             \
    X(36, CallNewHostObject, "", built, "call",                                                                        \
      "enters the pending frame of a host-class creation and creates the host object from the arguments")              \
    X(37, CallBound, "", built, "call", "binds the pushed arguments to the callee's parameters, then as 35")           \
    X(38, CallBoundConverted, "ww", built, "call",                                                                     \
      "as 37 with the result converted to the given declared type on return")                                          \
    X(39, CallBoundMember, "", built, "call", "as 37")                                                                 \
    X(40, CallBoundReference, "", built, "call", "as 37 for a variable callee in reference form")                      \
    X(41, FrameProcedure, "r", built, "+7 (+1)",                                                                       \
      "pushes a call frame for a procedure of the running module, without object")                                     \
    X(42, NewScriptObject, "r", built, "+1, +7",                                                                       \
      "creates a ScriptObject of the class, pushes it, then pushes the call frame of its constructor with the new "    \
      "...")                                                                                                           \
    X(43, NewHostObject, "r", built, "+7, +1 or +1",                                                                   \
      "host-class creation: with a constructor procedure, pushes its frame and an empty HostObject cell")              \
    X(44, FrameMethodA, "r", built, "-1, +7 (+1)",                                                                     \
      "pops an object (Nothing or a detached object: 91) and pushes a method-call frame for it")                       \
    X(45, FrameMethodB, "r", built, "-1, +7 (+1)", "same as 44")                                                       \
    X(46, FrameMethodAssign, "r", built, "-1, +7 (+1)", "as 44, the frame marked as an assignment to a property")      \
    X(47, FrameMethodOnMe, "r", built, "+7 (+1)", "method-call frame on the current object")                           \
    X(48, FrameProcedureOnMe, "r", built, "+7 (+1)", "plain call frame carrying the current object")                   \
    X(49, Drop, "", built, "-1", "discards the top")                                                                   \
    X(50, Dup, "", built, "+1", "pushes a copy of the top")                                                            \
    X(51, DupSecond, "", built, "+1", "pushes a copy of the second cell")                                              \
    X(52, ForBegin, "j", built, "-5",                                                                                  \
      "For-loop set-up over the loop variable reference, start, limit, step and loop record cells")                    \
    X(53, ForAllBegin, "rj", built, "-1", "ForAll set-up")                                                             \
    X(54, ForNext, "j", built, "-1", "For step: the top holds the loop record")                                        \
    X(55, ForAllNext, "rj", built, "-", "ForAll step")                                                                 \
    X(56, JumpIfFalse, "j", built, "-1", "takes the truth value of the top and jumps unless it is a nonzero Integer")  \
    X(57, JumpIfTrue, "j", built, "-1", "jumps when the truth value is a nonzero Integer")                             \
    X(58, Jump, "j", built, "-", "jumps")                                                                              \
    X(59, OnGoto, "T", built, "-1", "computed jump on the Integer on top")                                             \
    X(60, GoSub, "j", built, "+1", "GoSub: pushes the return position and jumps")                                      \
    X(61, OnGoSub, "T", built, "-1 (+1)", "computed GoSub")                                                            \
    X(62, ReturnFromGoSub, "", built, "-1", "returns from the newest GoSub")                                           \
    X(63, PrintLine, "b", built, "-n", "prints the items and ends the line")                                           \
    X(64, Print, "b", built, "-n", "prints the items, the last being a separator, without ending the line")            \
    X(65, PrintTabItem, "", built, "in place",                                                                         \
      "the top, converted to Integer, becomes a PrintTab item: below 0 counts as 0, above 32000 raises 5")             \
    X(66, PrintSpaceItem, "", built, "in place", "the same for a PrintSpace item")                                     \
    X(67, PrintZoneItem, "", built, "+1", "pushes a PrintZone item")                                                   \
    X(68, Nop, "", built, "-", "no operation")                                                                         \
    X(69, PushMe, "", built, "+1", "pushes the current object as a ScriptObject cell")                                 \
    X(70, PushLoopVariable, "r", built, "+1", "pushes the ForAll loop variable's element")                             \
    X(71, PushModuleVariable, "r", built, "+1", "pushes the value of a module-level variable")                         \
    X(72, PushMemberVariable, "r", built, "+1", "pushes the value of a variable of the current object")                \
    X(73, PushArgument, "r", built, "+1", "pushes the value of a parameter")                                           \
    X(74, PushLocal, "r", built, "+1", "pushes the value of a local variable")                                         \
    X(75, PushVariable, "r", built, "+1", "pushes the value of a variable of any storage class")                       \
    X(76, PushObjectMemberA, "r", built, "-1, +1",                                                                     \
      "pops an object or record reference and pushes the value of its member variable")                                \
    X(77, PushObjectMemberB, "r", built, "-1, +1", "same as 76")                                                       \
    X(78, PushObjectOfVariable, "r", built, "+1",                                                                      \
      "pushes the object held by a variable: Nothing or a detached object raises 91, a value that is no object 183")   \
    X(79, MemberGet, "r", built, "per access",                                                                         \
      "member access by name through the object on top, letter O: its value, which must be an object")                 \
    X(80, MemberGetB, "r", built, "per access", "member access letter P: its value")                                   \
    X(81, MemberPut, "r", built, "per access", "member access letter Q: an assignment target")                         \
    X(82, MemberCall, "r", built, "per access", "member access letter R: a reference, or a call without arguments")    \
    X(83, MemberCallOrGet, "r", built, "per access",                                                                   \
      "member access letter S: a call whose arguments follow, or a value")                                             \
    X(84, MemberCallB, "r", built, "per access",                                                                       \
      "member access letter T: a call whose arguments follow, its result optional")                                    \
    X(85, MemberGetTyped, "rww", built, "per access",                                                                  \
      "member access letter U: its value converted to the declared type")                                              \
    X(86, PushModuleScalar, "to", built, "+1", "pushes a value of the given type from the module variable area")       \
    X(87, PushArgumentScalar, "tw", built, "+1", "pushes the parameter's value as the given type")                     \
    X(88, PushLocalScalar, "to", built, "+1", "the same from the frame's local area")                                  \
    X(89, PushMemberScalar, "to", built, "+1", "the same from the current object's data")                              \
    X(90, RefLoopVariable, "r", built, "+1", "pushes a reference to the ForAll loop variable's element")               \
    X(91, RefModuleVariable, "r", built, "+1", "pushes a reference to a module-level variable")                        \
    X(92, RefMemberVariable, "r", built, "+1", "reference to a variable of the current object")                        \
    X(93, RefArgument, "r", built, "+1", "reference to a parameter")                                                   \
    X(94, RefLocal, "r", built, "+1", "reference to a local variable")                                                 \
    X(95, RefObjectMember, "r", built, "-1, +1", "reference to a member of the object or record on top")               \
    X(96, RefModuleScalar, "to", built, "+1", "reference of the given type into the module variable area")             \
    X(97, RefArgumentScalar, "tw", built, "+1", "reference of the given type to a parameter")                          \
    X(98, RefLocalScalar, "to", built, "+1", "reference of the given type into the local area")                        \
    X(99, RefMemberScalar, "to", built, "+1", "reference of the given type into the current object's data")            \
    X(100, Subscript, "b", built, "-(n+1), +1",                                                                        \
      "subscripts the array or List reference below the n subscripts (n | 0x80: a reference to the element)")          \
    X(101, ElementOfVariable, "rb", built, "-n, +1", "element of an array or List variable, value form")               \
    X(102, ElementOfVariableTarget, "rbb", built, "-n, +1", "the same, assignment-target form")                        \
    X(103, ArrayElementModule, "r", unbuilt, "-n, +1", "element of a module-level array variable, value form")         \
    X(104, ArrayElementMember, "r", unbuilt, "-n, +1", "element of an array variable of the current object")           \
    X(105, ArrayElementLocal, "r", unbuilt, "-n, +1", "element of a local array variable")                             \
    X(106, ArrayElementLocalB, "r", unbuilt, "-n, +1", "same as 105")                                                  \
    X(107, ArrayElementDeclared, "r", unbuilt, "-n, +1", "element of an array variable located by its record alone")   \
    X(108, ArrayElementModuleTarget, "r", unbuilt, "-n, +1", "103 to 107 in assignment-target form")                   \
    X(109, ArrayElementMemberTarget, "r", unbuilt, "-n, +1", "103 to 107 in assignment-target form")                   \
    X(110, ArrayElementLocalTarget, "r", unbuilt, "-n, +1", "103 to 107 in assignment-target form")                    \
    X(111, ArrayElementLocalTargetB, "r", unbuilt, "-n, +1", "103 to 107 in assignment-target form")                   \
    X(112, ArrayElementDeclaredTarget, "r", unbuilt, "-n, +1", "103 to 107 in assignment-target form")                 \
    X(113, Redim, "r", built, "-1, -bounds",                                                                           \
      "ReDim of a declared dynamic array: the top, popped, must be a reference to its dynamic array slot (type word "  \
      "...")                                                                                                           \
    X(114, RedimPreserve, "r", built, "-1, -bounds", "the same, keeping the contents")                                 \
    X(115, RedimTyped, "bt", built, "-1, -bounds", "ReDim through a reference on the stack with an element type")      \
    X(116, RedimClass, "br", built, "-1, -bounds",                                                                     \
      "the same with a host class (object type 521) or script class (1033) as element type")                           \
    X(117, RedimTypedPreserve, "bt", built, "-1, -bounds", "115 keeping the contents")                                 \
    X(118, RedimClassPreserve, "br", built, "-1, -bounds", "116 keeping the contents")                                 \
    X(119, EraseItem, "", built, "-1", "erases the List or array that the top references")                             \
    X(120, ElementTest, "", built, "-", "after a List element access it is consumed by that access")                   \
    X(121, PushListTag, "r", built, "+1", "pushes the key of the current List element of a ForAll loop as String")     \
    X(122, PushHostVariable, "r", built, "+1", "pushes the value of a host variable")                                  \
    X(123, PushHostObjectVariable, "r", built, "+1",                                                                   \
      "pushes the host object held by a host variable (host request 16)")                                              \
    X(124, RefHostVariable, "r", built, "+1", "pushes a reference to a host variable, flagged HostValue")              \
    X(125, PushText, "n", built, "+1", "pushes a new String with the characters of the name-table entry")              \
    X(126, PushStoredValue, "o", built, "+1", "pushes a copy of the 16-byte Value stored at that data-area offset")    \
    X(127, PushNull, "", built, "+1", "Null")                                                                          \
    X(128, PushEmpty, "", built, "+1", "Empty (an omitted argument)")                                                  \
    X(129, PushNothing, "", built, "+1", "Object with a null pointer")                                                 \
    X(130, PushTrue, "", built, "+1", "Boolean -1 in a Variant (type word 0x800B)")                                    \
    X(131, PushFalse, "", built, "+1", "Boolean 0 in a Variant (0x800B)")                                              \
    X(132, PushIntegerMinusOne, "", built, "+1", "Integer -1")                                                         \
    X(133, PushIntegerZero, "", built, "+1", "Integer 0")                                                              \
    X(134, PushIntegerOne, "", built, "+1", "Integer 1")                                                               \
    X(135, PushLongMinusOne, "", built, "+1", "Long -1")                                                               \
    X(136, PushLongZero, "", built, "+1", "Long 0")                                                                    \
    X(137, PushLongOne, "", built, "+1", "Long 1")                                                                     \
    X(138, PushEmptyString, "", built, "+1", "a String of length 0")                                                   \
    X(139, PushOmitted, "t", built, "+1", "an omitted optional argument of type t: a zeroed cell of type word t \\")   \
    X(140, PushClassOnly, "r", built, "+1", "a ClassOnly cell naming the class: 34 \\")                                \
    X(141, PushOneAs, "t", built, "+1", "Integer 1 converted to type t through the coercion table")                    \
    X(142, PushInteger8, "c", built, "+1", "Integer -128 to 127")                                                      \
    X(143, PushSmallAs, "ct", built, "+1",                                                                             \
      "the small constant as Integer, converted to type t (the compiler uses it for Long -128 to 127)")                \
    X(144, PushInteger16, "w", built, "+1", "Integer constant")                                                        \
    X(145, PushWordAs, "wt", built, "+1",                                                                              \
      "the 16-bit constant as Integer, converted to type t (the compiler uses it for Long -32768 to 32767)")           \
    X(146, MarkArgument, "", built, "in place",                                                                        \
      "sets bit 0x0400 in the top cell's type word: the argument goes by value to a parameter of any type of an ...")  \
    X(147, MakeVariant, "", built, "in place", "sets InVariant on the top")                                            \
    X(148, Coerce1, "", built, "in place", "converts the top through entry op - 147 of the coercion table")            \
    X(149, ToInteger, "", built, "in place", "converts the top through entry op - 147 of the coercion table")          \
    X(150, ToLong, "", built, "in place", "converts the top through entry op - 147 of the coercion table")             \
    X(151, ToSingle, "", built, "in place", "converts the top through entry op - 147 of the coercion table")           \
    X(152, ToDouble, "", built, "in place", "converts the top through entry op - 147 of the coercion table")           \
    X(153, ToCurrency, "", built, "in place", "converts the top through entry op - 147 of the coercion table")         \
    X(154, ToDate, "", built, "in place", "converts the top through entry op - 147 of the coercion table")             \
    X(155, ToString, "", built, "in place", "converts the top through entry op - 147 of the coercion table")           \
    X(156, RequireScalar, "", built, "-",                                                                              \
      "raises 13 unless the top is a scalar: no array or List flag and a type not above 14")                           \
    X(157, CheckType, "w", built, "-", "raises 13 unless the top's type word, masked with 0x3DFF, equals the operand") \
    X(158, CheckClass, "wr", built, "-",                                                                               \
      "raises 13 unless the record reference or object on top is of the declared user type or class")                  \
    X(159, Negate, "", built, "in place", "unary minus")                                                               \
    X(160, Not, "", built, "in place", "logical Not")                                                                  \
    X(161, Abs, "", built, "in place", "absolute value: a String is first converted to a number")                      \
    X(162, Floor, "", built, "in place", "integer part toward minus infinity")                                         \
    X(163, Truncate, "", built, "in place", "integer part toward zero")                                                \
    X(164, Fraction, "", built, "in place", "fractional part")                                                         \
    X(165, Assign, "", built, "-2", "assignment of the top to the reference below it")                                 \
    X(166, AssignObject, "", built, "-2", "object assignment")                                                         \
    X(167, StoreScalar, "t", built, "-2",                                                                              \
      "stores the top into the storage that the second references, without conversion: 2 bytes for type 2, 4 for 3 "   \
      "...")                                                                                                           \
    X(168, AddTyped, "", built, "-1", "+ - × / of two cells of the same type through the arithmetic table")            \
    X(169, SubtractTyped, "", built, "-1", "+ - × / of two cells of the same type through the arithmetic table")       \
    X(170, MultiplyTyped, "", built, "-1", "+ - × / of two cells of the same type through the arithmetic table")       \
    X(171, DivideTyped, "", built, "-1", "+ - × / of two cells of the same type through the arithmetic table")         \
    X(172, Add, "", built, "-1", "generic + - × /")                                                                    \
    X(173, Subtract, "", built, "-1", "generic + - × /")                                                               \
    X(174, Multiply, "", built, "-1", "generic + - × /")                                                               \
    X(175, Divide, "", built, "-1", "generic + - × /")                                                                 \
    X(176, LessTyped, "", built, "-1", "comparisons of cells of the same type")                                        \
    X(177, LessEqualTyped, "", built, "-1", "comparisons of cells of the same type")                                   \
    X(178, EqualTyped, "", built, "-1", "comparisons of cells of the same type")                                       \
    X(179, GreaterEqualTyped, "", built, "-1", "comparisons of cells of the same type")                                \
    X(180, GreaterTyped, "", built, "-1", "comparisons of cells of the same type")                                     \
    X(181, NotEqualTyped, "", built, "-1", "comparisons of cells of the same type")                                    \
    X(182, Less, "", built, "-1", "generic comparisons")                                                               \
    X(183, LessEqual, "", built, "-1", "generic comparisons")                                                          \
    X(184, Equal, "", built, "-1", "generic comparisons")                                                              \
    X(185, GreaterEqual, "", built, "-1", "generic comparisons")                                                       \
    X(186, Greater, "", built, "-1", "generic comparisons")                                                            \
    X(187, NotEqual, "", built, "-1", "generic comparisons")                                                           \
    X(188, IntegerDivide, "", built, "-1", "the operators of")                                                         \
    X(189, Modulo, "", built, "-1", "the operators of")                                                                \
    X(190, Power, "", built, "-1", "the operators of")                                                                 \
    X(191, Concatenate, "", built, "-1", "the operators of")                                                           \
    X(192, Imp, "", built, "-1", "the operators of")                                                                   \
    X(193, Eqv, "", built, "-1", "the operators of")                                                                   \
    X(194, Xor, "", built, "-1", "the operators of")                                                                   \
    X(195, Or, "", built, "-1", "the operators of")                                                                    \
    X(196, And, "", built, "-1", "the operators of")                                                                   \
    X(197, Is, "", built, "-1",                                                                                        \
      "object identity of the two cells, each Object, ScriptObject or HostObject (a reference is followed), else 13: " \
      "...")                                                                                                           \
    X(198, Like, "", built, "-1", "pattern match of the second against the top: Boolean -1 or 0 with InVariant")       \
    X(199, CollectionItem, "", built, "per access", "item of a host collection by key")                                \
    X(200, ImplicitMember, "n", built, "per access", "member access through the host's named objects")                 \
    X(201, PushNamedHostObject, "n", built, "+1", "pushes the host object the host names")                             \
    X(202, BindObjectByName, "r", built, "in place", "the String on top names a host object of the class")             \
    X(203, BindEvent, "dr", built, "-1", "attaches the handler to the event of the HostObject on top")                 \
    X(204, BindEventByName, "nr", built, "-1", "the same with the event named")                                        \
    X(205, UnbindEvent, "dr", built, "-1", "detaches the handler")                                                     \
    X(206, UnbindEventByName, "nr", built, "-1", "the same with the event named")                                      \
    X(207, Invalid207, "X", unbuilt, "-", "invalid")                                                                   \
    X(208, Invalid208, "X", unbuilt, "-", "invalid")                                                                   \
    X(209, DeleteObject, "", built, "-1", "deletes the script or host object that the top references")                 \
    X(210, UseModule, "n", built, "-", "binds a module named by the module's USE list")                                \
    X(211, UseModuleB, "n", built, "-", "the same with host request 56")                                               \
    X(212, HostOperation, "r", built, "per form", "host operation on a blob or a text")                                \
    X(213, Execute, "", built, "per run", "runs the text on top as script code")                                       \
    X(214, EngineValue, "", built, "in place", "replaces the selector on top by an engine or environment value")       \
    X(215, NopB, "", built, "-", "no operation")

// Turns the rows of VK_OPCODES into numbered names and gives the means to step through instruction
// bytes without running them. A walker takes the opcode byte, fetches its row from opcodeTable and
// passes the layout string to layoutBytes, which adds up operandLetterBytes letter by letter; the
// next instruction starts after that sum plus the opcode byte. The rule letters S and T add
// nothing to the sum, so for opcodes 5, 6, 59 and 61 the walker must also read the bytes that
// follow. isStatementBoundary tells a walk where a statement ends. Everything here is constant,
// with no shared state to set up.
enum Opcode : uint8_t {
// Keeps two of the six columns and drops the others, so the bare words built and unbuilt need no
// definition for this expansion. The op prefix is needed because the enum is unscoped: without it,
// plain words such as End, Call, Is and Not would become names of the whole namespace. Since name
// stands next to ##, it is pasted before any macro expansion, and a macro of another header that
// shares a row's name can't change the enumerator. For row 202 the result is opBindObjectByName =
// 202.
#define VK_OPCODE_ENUM(number, name, layout, built, stack, meaning) op##name = number,
    // Each enumerator carries its number explicitly, so moving a row within the list doesn't
    // change its value. The compiler accepts two enumerators with the same value, so a number used
    // twice goes unnoticed here; it shows up only where both names are cases of one switch. The
    // comma after the last row is legal in an enum. The helper macro is undefined right after this
    // because macros ignore namespaces, and the list can then be expanded again with a different
    // choice of columns.
    VK_OPCODES(VK_OPCODE_ENUM)
#undef VK_OPCODE_ENUM
};

// One more than the highest number in the list, 215, and also the length of opcodeTable. It is a
// separate literal, not derived from the list, so a new row 216 needs 217 here as well. An opcode
// byte can hold up to 255, which leaves 216 to 255 without a row: compare a byte read from code
// with this count before using it as an index into the table.
inline constexpr int OpcodeCount = 216;

// The count byte of opcode 100: with this bit the element is pushed as a reference (a target).
inline constexpr uint8_t SubscriptTarget = 0x80;

// Texts held in place, not pointed to: a table of pointers in a shared library is written by the
// loader at every start (one page more). The stack effects and meanings stay in the list above.
struct OpcodeInfo {
    // Room for 27 characters and the terminating zero. The longest name in the list,
    // ArrayElementDeclaredTarget, has 26 characters and takes 27 bytes with its zero, so a name
    // can grow by one character before this size has to change. C++ refuses a string literal that
    // doesn't fit its array together with the zero, so a name that is too long stops the build and
    // is not cut short. The unused bytes of shorter names are zero when a literal initialises the
    // array.
    char name[28];
    // Three operand letters and the terminating zero, which layoutBytes relies on to find the end.
    // The longest layouts in the list, rww of opcode 85 and rbb of opcode 102, fill all four
    // bytes; an instruction with four operands would need a larger array. An empty string means
    // that the opcode byte stands alone, as for Drop and Dup. The letters give the order of the
    // operands in the code as well as their sizes.
    char layout[4];
    // False for 14 rows: the invalid opcodes 1, 16, 207 and 208, and the array element opcodes 103
    // to 112. It is independent of the layout, since 103 to 112 have the ordinary layout r, so a
    // walk can step over them by three bytes although running one stops with an error; opcode 103,
    // for example, reports 1400 + 103 = 1503. The list writes this column as a bare word, so an
    // expansion that keeps it has to give both words a truth value.
    bool built;
};

// Indexed by opcode 0..215.
extern const OpcodeInfo opcodeTable[OpcodeCount];

// Bytes an operand letter occupies (0 for the rule letters S, T and X).
constexpr int operandLetterBytes(char letter) {
    // The comparison is case-sensitive, and the difference matters: t is a one-byte type, while T
    // is the count-and-displacements rule and ends in the default branch. Each group of labels
    // ends in a return, so no letter runs on into the next size.
    switch (letter) {
        // An unsigned byte, used mostly for counts. In Subscript its top bit is the
        // SubscriptTarget flag, which leaves seven bits, or at most 127, for the number of
        // subscripts: two subscripts with a reference wanted are stored as 0x80 | 2 = 0x82. The
        // flag changes how the byte is read, not how long the instruction is.
        case 'b':
        // As long as b but signed, which is why it has a letter of its own: the byte 0xFF means -1
        // here and 255 under b. PushInteger8 and PushSmallAs use it for constants from -128 to
        // 127.
        case 'c':
        // A single byte is enough for a plain type number, but the type word of a cell has 16
        // bits, and its upper flags can't travel in this operand. That is why CheckType, which
        // compares under the mask 0x3DFF, takes a w and not a t.
        case 't':
            // Nothing pads a one-byte operand, so whatever follows it moves up by one. In
            // ElementOfVariable, layout rb, the record offset takes bytes 1 and 2 counted from the
            // opcode, the count byte 3, and the next opcode is at 4.
            return 1;
        // A plain 16-bit word whose reading is up to the opcode. OnErrorGoto takes it as an error
        // number with 0 for every error, PushInteger16 as an Integer constant, so that 0xFFFF is
        // -1 there. The length rule needs no such distinction.
        case 'w':
        // The most frequent operand of the list. pushObjectFromText shows the handler's side of
        // the rule: it reads the class record with readWord and then moves the program counter on
        // by 2. The number returned here and the step in the handlers have to agree, or a walk
        // over the code and the running interpreter would see different instructions.
        case 'r':
        // The operand only locates an entry of the name table, and the characters stay there.
        // PushText is therefore three bytes long whether its text has one character or a thousand,
        // and a walk doesn't have to look at the text.
        case 'n':
        // Jumps have one size, with no shorter form for near targets. A displacement can therefore
        // be filled in or changed later without moving the code behind it. The displacements of
        // the T rule are not counted through this letter, because their number is known only from
        // the code.
        case 'j':
        // Often comes after a type byte, as in the layout to of PushLocalScalar: the opcode is
        // byte 0, the type byte 1, the offset bytes 2 and 3. PushStoredValue has it directly after
        // the opcode, at byte 1. Its address can thus be odd or even, and a handler can't count on
        // alignment when it loads the word.
        case 'o':
            // These five letters differ in meaning only; for the length they are interchangeable.
            // Two of them make four operand bytes, as in the layouts wo, rj and nr, and an
            // instruction of five bytes with its opcode.
            return 2;
        // Only BindEvent and UnbindEvent use it, both with the layout dr. Their forms with the
        // event named have nr instead, so the two kinds differ in length: 1 + 4 + 2 = 7 bytes
        // against 1 + 2 + 2 = 5. One can't be written over the other in place.
        case 'd':
            // With the opcode at byte 0, the layout dr puts this operand in bytes 1 to 4 and the
            // record offset in bytes 5 and 6. The four bytes are little-endian like the words and
            // get no alignment either.
            return 4;
        // Takes the rule letters, but also any letter without a case above. A new layout letter
        // therefore needs its case here together with its first use in the list: without one it
        // counts as no bytes, the computed length comes out too short, and a walk takes operand
        // bytes for the next opcode.
        default:
            // Zero has two meanings that a caller must keep apart. For Nop, with an empty layout,
            // the sum is 0 because nothing follows; for FileOperation, with layout S, it is 0
            // although a sub-code byte follows. Only the letter itself tells which case applies.
            return 0;
    }
}

// Gives the fixed operand bytes of an instruction, from 0 for an empty layout to 6 for rww and dr,
// the largest sums in the list. For T it counts neither the count byte nor the displacements, and
// for S neither the sub-code byte nor what its own table adds; the caller reads those from the
// code. The layout must be a zero-terminated string and not null, since its first character is
// read at once. Being constexpr, it can also be checked while compiling: layoutBytes("rww") is 6.
constexpr int layoutBytes(const char* layout) {
    // Starting at 0 is what makes the empty layout come out right, as the loop below then doesn't
    // run at all.
    int bytes = 0;
    // Moves its own copy of the pointer, so the caller's string and pointer stay as they are. For
    // tw the sum goes 1, then 1 + 2 = 3; for rbb it goes 2, 3, 4. The loop stops at the zero byte
    // alone and knows nothing of the size of OpcodeInfo::layout, so that array must keep room for
    // its terminator.
    for (; *layout; ++layout) bytes += operandLetterBytes(*layout);
    // The opcode byte is not part of the result. A walk from one instruction to the next adds 1 +
    // this value: 1 for Drop, 3 for Jump, 7 for MemberGetTyped.
    return bytes;
}

// Statement boundaries: the walk to the next statement stops at the first of these.
constexpr bool isStatementBoundary(uint8_t opcode) {
    // True for 25 to 29: the three statement opcodes and the two that end a procedure, so a walk
    // from the last statement stops at the procedure's end and doesn't run on into the code behind
    // it. DebugBreak, 24, and the later epilogue stages, 30 to 32, lie outside. The test depends
    // on these five numbers being adjacent. Pass only a byte known to be an opcode: an operand
    // byte of 26 would pass as well. The forms 25 and 26 share the layout w, so a breakpoint
    // doesn't change the length of the instruction.
    return opcode >= opStatementBreakpoint && opcode <= opEndProcedure;
}

}  // namespace vkscript
