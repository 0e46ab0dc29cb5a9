// Texts of the language library filled with string arguments.
#include "dialog_framework.h"

// Works in one pass, so a percent sign inside an argument is not read again. "%s of 100%%" with
// "3" gives "3 of 100%". Missing arguments become empty, surplus ones are ignored, and `limit`
// excludes any terminator.
std::string formatWithStrings(const std::string& format, std::initializer_list<std::string> arguments, size_t limit) {
    std::string text;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's') {
                if (next != arguments.end()) text += *next++;
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}
