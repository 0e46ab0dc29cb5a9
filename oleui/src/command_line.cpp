// A server's command line: the embedding switch and the file name.
#include <algorithm>
#include <cstring>
#include "oleui/units_and_classes.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}
}  // namespace

// Both outputs are reset before the null check, so they hold defined values even without a command
// line. "-Embedding a.doc" gives TRUE and "a.doc"; with a null embedding pointer the switch stays
// in the file name.
extern "C" void ParseCommandLine(LPCSTR commandLine, BOOL* embedding, LPSTR fileName, int fileNameSize) {
    if (embedding) *embedding = FALSE;
    if (fileName && fileNameSize > 0) fileName[0] = '\0';
    if (!commandLine) return;
    const char* p = skipBlanks(commandLine);
    if (embedding && (*p == '-' || *p == '/')) {
        const char* word = ++p;
        while (*p && !isBlank(*p)) ++p;
        constexpr char kEmbedding[] = "Embedding";
        *embedding = size_t(p - word) == sizeof kEmbedding - 1 && std::memcmp(word, kEmbedding, p - word) == 0;
        p = skipBlanks(p);
    }
    if (!fileName || fileNameSize <= 0) return;
    // One byte is kept for the terminator: a size of 5 cuts "report.doc" to "repo".
    size_t length = std::min(std::strlen(p), size_t(fileNameSize - 1));
    std::memcpy(fileName, p, length);
    fileName[length] = '\0';
}
