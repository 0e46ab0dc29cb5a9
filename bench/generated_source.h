// The generated source of the compiler benchmarks: blocks of one 20-line function each, named
// Compute0, Compute1 and so on, until the given number of lines is reached.
#pragma once
#include <string>

namespace vkbench {

inline constexpr int GeneratedFunctionLines = 20;

// One block: the function numbered n and a blank line.
inline std::string generatedFunction(int n) {
    std::string s = std::to_string(n);
    return "Function Compute" + s +
           "(a As Integer, b As String) As Double\n"
           "    Dim total As Double, i As Integer, names(1 To 10) As String\n"
           "    For i = 1 To 10 Step 2\n"
           "        If a > i And b <> \"x\" Then\n"
           "            total = total + a * i / (i + 1) - Len(b)\n"
           "        ElseIf a = 0 Then\n"
           "            names(i) = Left$(b, 2) & \"-\" & Str$(i)\n"
           "        Else\n"
           "            total = total - 1 ' adjust\n"
           "        End If\n"
           "    Next i\n"
           "    Select Case total\n"
           "        Case Is > 100, 1 To 5\n"
           "            Print \"big\"; total\n"
           "        Case Else\n"
           "            total = 0\n"
           "    End Select\n"
           "    Compute" +
           s +
           " = total\n"
           "End Function\n"
           "\n";
}

inline std::string generatedSource(int lines) {
    std::string source;
    for (int n = 0, written = 0; written < lines; ++n, written += GeneratedFunctionLines)
        source += generatedFunction(n);
    return source;
}

}  // namespace vkbench
