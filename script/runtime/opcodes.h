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
#define VK_OPCODES(X)                                   \
  X(0, End, "")                                         \
  X(1, Invalid1, "X")                                   \
  X(2, Halt, "")                                        \
  X(3, Stop, "")                                        \
  X(4, EndWithCode, "")                                 \
  X(5, FileOperation, "S")                              \
  X(6, Builtin, "S")                                    \
  X(7, Abort, "")                                       \
  X(8, ResumeAfterTrap, "")                             \
  X(9, EnterErrorHandler, "")                           \
  X(10, OnErrorOff, "w")                                \
  X(11, OnErrorGoto, "wo")                              \
  X(12, OnErrorResumeNext, "wo")                        \
  X(13, ResumeNext, "")                                 \
  X(14, Resume, "")                                     \
  X(15, ResumeAt, "j")                                  \
  X(16, Invalid16, "X")                                 \
  X(17, RaiseWithText, "")                              \
  X(18, Raise, "")                                      \
  X(19, SetErr, "")                                     \
  X(20, PushErr, "")                                    \
  X(21, PushErl, "")                                    \
  X(22, PushErrText, "")                                \
  X(23, ErrorTextOf, "")                                \
  X(24, DebugBreak, "")                                 \
  X(25, StatementBreakpoint, "w")                       \
  X(26, Statement, "w")                                 \
  X(27, StatementPlain, "")                             \
  X(28, ExitProcedure, "")                              \
  X(29, EndProcedure, "")                               \
  X(30, EpilogueRelease, "")                            \
  X(31, EpilogueArguments, "")                          \
  X(32, Return, "")                                     \
  X(33, CallNonObject, "")                              \
  X(34, CallObject, "")                                 \
  X(35, Call, "")                                       \
  X(36, CallNewHostObject, "")                          \
  X(37, CallBound, "")                                  \
  X(38, CallBoundConverted, "ww")                       \
  X(39, CallBoundMember, "")                            \
  X(40, CallBoundReference, "")                         \
  X(41, FrameProcedure, "r")                            \
  X(42, NewScriptObject, "r")                           \
  X(43, NewHostObject, "r")                             \
  X(44, FrameMethodA, "r")                              \
  X(45, FrameMethodB, "r")                              \
  X(46, FrameMethodAssign, "r")                         \
  X(47, FrameMethodOnMe, "r")                           \
  X(48, FrameProcedureOnMe, "r")                        \
  X(49, Drop, "")                                       \
  X(50, Dup, "")                                        \
  X(51, DupSecond, "")                                  \
  X(52, ForBegin, "j")                                  \
  X(53, ForAllBegin, "rj")                              \
  X(54, ForNext, "j")                                   \
  X(55, ForAllNext, "rj")                               \
  X(56, JumpIfFalse, "j")                               \
  X(57, JumpIfTrue, "j")                                \
  X(58, Jump, "j")                                      \
  X(59, OnGoto, "T")                                    \
  X(60, GoSub, "j")                                     \
  X(61, OnGoSub, "T")                                   \
  X(62, ReturnFromGoSub, "")                            \
  X(63, PrintLine, "b")                                 \
  X(64, Print, "b")                                     \
  X(65, PrintTabItem, "")                               \
  X(66, PrintSpaceItem, "")                             \
  X(67, PrintZoneItem, "")                              \
  X(68, Nop, "")                                        \
  X(69, PushMe, "")                                     \
  X(70, PushLoopVariable, "r")                          \
  X(71, PushModuleVariable, "r")                        \
  X(72, PushMemberVariable, "r")                        \
  X(73, PushArgument, "r")                              \
  X(74, PushLocal, "r")                                 \
  X(75, PushVariable, "r")                              \
  X(76, PushObjectMemberA, "r")                         \
  X(77, PushObjectMemberB, "r")                         \
  X(78, PushObjectOfVariable, "r")                      \
  X(79, MemberGet, "r")                                 \
  X(80, MemberGetB, "r")                                \
  X(81, MemberPut, "r")                                 \
  X(82, MemberCall, "r")                                \
  X(83, MemberCallOrGet, "r")                           \
  X(84, MemberCallB, "r")                               \
  X(85, MemberGetTyped, "rww")                          \
  X(86, PushModuleScalar, "to")                         \
  X(87, PushArgumentScalar, "tw")                       \
  X(88, PushLocalScalar, "to")                          \
  X(89, PushMemberScalar, "to")                         \
  X(90, RefLoopVariable, "r")                           \
  X(91, RefModuleVariable, "r")                         \
  X(92, RefMemberVariable, "r")                         \
  X(93, RefArgument, "r")                               \
  X(94, RefLocal, "r")                                  \
  X(95, RefObjectMember, "r")                           \
  X(96, RefModuleScalar, "to")                          \
  X(97, RefArgumentScalar, "tw")                        \
  X(98, RefLocalScalar, "to")                           \
  X(99, RefMemberScalar, "to")                          \
  X(100, Subscript, "b")                                \
  X(101, ElementOfVariable, "rb")                       \
  X(102, ElementOfVariableTarget, "rbb")                \
  X(103, ArrayElementModule, "r")                       \
  X(104, ArrayElementMember, "r")                       \
  X(105, ArrayElementLocal, "r")                        \
  X(106, ArrayElementLocalB, "r")                       \
  X(107, ArrayElementDeclared, "r")                     \
  X(108, ArrayElementModuleTarget, "r")                 \
  X(109, ArrayElementMemberTarget, "r")                 \
  X(110, ArrayElementLocalTarget, "r")                  \
  X(111, ArrayElementLocalTargetB, "r")                 \
  X(112, ArrayElementDeclaredTarget, "r")               \
  X(113, Redim, "r")                                    \
  X(114, RedimPreserve, "r")                            \
  X(115, RedimTyped, "bt")                              \
  X(116, RedimClass, "br")                              \
  X(117, RedimTypedPreserve, "bt")                      \
  X(118, RedimClassPreserve, "br")                      \
  X(119, EraseItem, "")                                 \
  X(120, ElementTest, "")                               \
  X(121, PushListTag, "r")                              \
  X(122, PushHostVariable, "r")                         \
  X(123, PushHostObjectVariable, "r")                   \
  X(124, RefHostVariable, "r")                          \
  X(125, PushText, "n")                                 \
  X(126, PushStoredValue, "o")                          \
  X(127, PushNull, "")                                  \
  X(128, PushEmpty, "")                                 \
  X(129, PushNothing, "")                               \
  X(130, PushTrue, "")                                  \
  X(131, PushFalse, "")                                 \
  X(132, PushIntegerMinusOne, "")                       \
  X(133, PushIntegerZero, "")                           \
  X(134, PushIntegerOne, "")                            \
  X(135, PushLongMinusOne, "")                          \
  X(136, PushLongZero, "")                              \
  X(137, PushLongOne, "")                               \
  X(138, PushEmptyString, "")                           \
  X(139, PushOmitted, "t")                              \
  X(140, PushClassOnly, "r")                            \
  X(141, PushOneAs, "t")                                \
  X(142, PushInteger8, "c")                             \
  X(143, PushSmallAs, "ct")                             \
  X(144, PushInteger16, "w")                            \
  X(145, PushWordAs, "wt")                              \
  X(146, MarkArgument, "")                              \
  X(147, MakeVariant, "")                               \
  X(148, Coerce1, "")                                   \
  X(149, ToInteger, "")                                 \
  X(150, ToLong, "")                                    \
  X(151, ToSingle, "")                                  \
  X(152, ToDouble, "")                                  \
  X(153, ToCurrency, "")                                \
  X(154, ToDate, "")                                    \
  X(155, ToString, "")                                  \
  X(156, RequireScalar, "")                             \
  X(157, CheckType, "w")                                \
  X(158, CheckClass, "wr")                              \
  X(159, Negate, "")                                    \
  X(160, Not, "")                                       \
  X(161, Abs, "")                                       \
  X(162, Floor, "")                                     \
  X(163, Truncate, "")                                  \
  X(164, Fraction, "")                                  \
  X(165, Assign, "")                                    \
  X(166, AssignObject, "")                              \
  X(167, StoreScalar, "t")                              \
  X(168, AddTyped, "")                                  \
  X(169, SubtractTyped, "")                             \
  X(170, MultiplyTyped, "")                             \
  X(171, DivideTyped, "")                               \
  X(172, Add, "")                                       \
  X(173, Subtract, "")                                  \
  X(174, Multiply, "")                                  \
  X(175, Divide, "")                                    \
  X(176, LessTyped, "")                                 \
  X(177, LessEqualTyped, "")                            \
  X(178, EqualTyped, "")                                \
  X(179, GreaterEqualTyped, "")                         \
  X(180, GreaterTyped, "")                              \
  X(181, NotEqualTyped, "")                             \
  X(182, Less, "")                                      \
  X(183, LessEqual, "")                                 \
  X(184, Equal, "")                                     \
  X(185, GreaterEqual, "")                              \
  X(186, Greater, "")                                   \
  X(187, NotEqual, "")                                  \
  X(188, IntegerDivide, "")                             \
  X(189, Modulo, "")                                    \
  X(190, Power, "")                                     \
  X(191, Concatenate, "")                               \
  X(192, Imp, "")                                       \
  X(193, Eqv, "")                                       \
  X(194, Xor, "")                                       \
  X(195, Or, "")                                        \
  X(196, And, "")                                       \
  X(197, Is, "")                                        \
  X(198, Like, "")                                      \
  X(199, CollectionItem, "")                            \
  X(200, ImplicitMember, "n")                           \
  X(201, PushNamedHostObject, "n")                      \
  X(202, BindObjectByName, "r")                         \
  X(203, BindEvent, "dr")                               \
  X(204, BindEventByName, "nr")                         \
  X(205, UnbindEvent, "dr")                             \
  X(206, UnbindEventByName, "nr")                       \
  X(207, Invalid207, "X")                               \
  X(208, Invalid208, "X")                               \
  X(209, DeleteObject, "")                              \
  X(210, UseModule, "n")                                \
  X(211, UseModuleB, "n")                               \
  X(212, HostOperation, "r")                            \
  X(213, Execute, "")                                   \
  X(214, EngineValue, "")                               \
  X(215, NopB, "")

enum Opcode : uint8_t {
#define VK_OPCODE_ENUM(number, name, layout) op##name = number,
  VK_OPCODES(VK_OPCODE_ENUM)
#undef VK_OPCODE_ENUM
};

inline constexpr int OpcodeCount = 216;

struct OpcodeInfo {
  const char* name;
  const char* layout;
};

// Indexed by opcode 0..215.
extern const OpcodeInfo opcodeTable[OpcodeCount];

// Bytes an operand letter occupies (0 for the rule letters S, T and X).
constexpr int operandLetterBytes(char letter) {
  switch (letter) {
    case 'b': case 'c': case 't': return 1;
    case 'w': case 'r': case 'n': case 'j': case 'o': return 2;
    case 'd': return 4;
    default: return 0;
  }
}

constexpr int layoutBytes(const char* layout) {
  int bytes = 0;
  for (; *layout; ++layout) bytes += operandLetterBytes(*layout);
  return bytes;
}

// Statement boundaries: the walk to the next statement stops at the first of these.
constexpr bool isStatementBoundary(uint8_t opcode) {
  return opcode >= opStatementBreakpoint && opcode <= opEndProcedure;
}

}  // namespace vkscript
