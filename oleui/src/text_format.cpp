// Texts of the language library filled with one argument.
#include "dialog_framework.h"

std::string formatWithOneString(const std::string& format, const std::string& argument, size_t limit) {
    std::string text;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !filled) {
                text += argument;
                filled = true;
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}
