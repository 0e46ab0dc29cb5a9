// The Like operator's pattern match: # a digit, ? any character, * any run, [...] a character
// class with ranges and negation. Iterative: a star is a point to come back to, so long runs of
// stars take neither deep recursion nor exponential time.
#include <vector>

#include "core/error_ids.h"
#include "module/module_store.h"
#include "runtime/compare_text.h"
#include "runtime/exec_context.h"
#include "runtime/like_match.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"
#include "runtime/text_conversion.h"

namespace vkscript {

namespace {

// Decides whether a text fits a Like pattern and puts the answer in the operand cells.
// likeOperator turns both cells into strings and passes them to likeMatch, which folds case when
// the module's compare option asks for it and sets up a Matcher over the pattern. validate must
// run before match, so that a malformed class raises its error whatever the text is. match then
// walks pattern and text together, falling back to the latest star on a mismatch.
[[noreturn]] void badPattern(Engine* engine) { raiseError(engine, run_error::InvalidLikePattern); }

struct Matcher {
    Engine* engine;
    int mode;  // the calling module's compare option
    const char16_t* pattern;
    uint32_t patternLength;

    int order(char16_t a, char16_t b) const { return compareText(engine, &a, 1, &b, 1, mode); }

    // The end of the class that opens at p (the index of its `]`); 172 when it has none.
    uint32_t classEnd(uint32_t p) const {
        // The first `]` after the opening, or after a leading `!`, closes the class, so `]` cannot
        // be a member of one.
        uint32_t q = p + 1;
        if (q < patternLength && pattern[q] == u'!') ++q;
        while (q < patternLength && pattern[q] != u']') ++q;
        if (q >= patternLength) badPattern(engine);
        return q;
    }

    // Checks every class of the pattern before any text is read.
    void validate() const {
        for (uint32_t p = 0; p < patternLength; ++p) {
            if (pattern[p] != u'[') continue;
            uint32_t end = classEnd(p);
            // Reading pattern[p + 1] stays in range because classEnd has already found a `]`
            // beyond p.
            uint32_t q = p + 1 + (pattern[p + 1] == u'!' ? 1 : 0);
            for (; q < end; ++q)
                if (q + 2 < end && pattern[q + 1] == u'-') {
                    // The bounds are ordered by the module's compare option, the same order
                    // inClass uses, so a range accepted here is never reversed there.
                    if (order(pattern[q + 2], pattern[q]) < 0) badPattern(engine);
                    q += 2;
                }
            p = end;
        }
    }

    bool inClass(uint32_t p, uint32_t end, char16_t c) const {
        bool negated = pattern[p + 1] == u'!';
        bool found = false;
        for (uint32_t q = p + 1 + (negated ? 1 : 0); q < end && !found; ++q) {
            // A hyphen makes a range only with a character on both sides inside the class. In
            // `[a-c]` the `]` is at 4 and 1 + 2 < 4, so a to c is a range; in `[a-]` it is at 3,
            // so a and the hyphen stand for themselves.
            if (q + 2 < end && pattern[q + 1] == u'-') {
                found = order(pattern[q], c) <= 0 && order(c, pattern[q + 2]) <= 0;
                q += 2;
            } else {
                // Single characters are compared by code, not by compareText; for option 1 both
                // sides are already in upper case.
                found = pattern[q] == c;
            }
        }
        return found != negated;
    }

    bool match(const char16_t* text, uint32_t textLength) const {
        uint32_t p = 0, t = 0;
        bool haveStar = false;
        uint32_t starPattern = 0, starText = 0;
        for (;;) {
            if (p < patternLength) {
                char16_t c = pattern[p];
                if (c == u'*') {
                    while (p < patternLength && pattern[p] == u'*') ++p;
                    // A star at the end takes whatever text is left, even none, so the rest need
                    // not be read.
                    if (p == patternLength) return true;
                    if (t < textLength) {
                        // A later star replaces the earlier one. One is enough: the part between
                        // them has matched as early as it could, which leaves the most text for
                        // what follows.
                        haveStar = true;
                        starPattern = p;
                        starText = t;
                    }
                    continue;
                }
                if (c == u'[') {
                    // Cannot raise here, since validate has already found the end of this class.
                    uint32_t end = classEnd(p);
                    bool empty = end == p + 1;
                    if (empty) {
                        p = end + 1;  // matches no character and consumes none
                        continue;
                    }
                    if (t < textLength && inClass(p, end, text[t])) {
                        p = end + 1;
                        ++t;
                        continue;
                    }
                } else if (t < textLength &&
                           (c == u'?' || (c == u'#' ? text[t] >= u'0' && text[t] <= u'9' : text[t] == c))) {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (t == textLength) {
                // Both must be used up together. A pattern that ends with text left over goes on
                // to the retry below.
                return true;
            }
            // A mismatch: the last star takes one more character, up to the last one.
            if (!haveStar || starText + 1 >= textLength) return false;
            // With `*ab` on `aab` the star first takes nothing: a fits, but b meets the second a.
            // It then takes one character, matching restarts at index 1, and a and b fit to the
            // end.
            t = ++starText;
            p = starPattern;
        }
    }
};

}  // namespace

bool likeMatch(Engine* engine, const Module* module, const char16_t* text, uint32_t textLength, const char16_t* pattern,
               uint32_t patternLength) {
    int mode = module ? module->compareOption : 0;
    if (mode == 1) {
        // Literals are compared by code, so ignoring case needs both strings in upper case. The
        // work is done on copies, leaving the caller's strings alone; the added zeros are not
        // counted in the lengths passed on.
        std::vector<char16_t> a(text, text + textLength), b(pattern, pattern + patternLength);
        a.push_back(0);
        b.push_back(0);
        wideUpperSegments(a.data(), textLength, engine->stringConverter);
        wideUpperSegments(b.data(), patternLength, engine->stringConverter);
        Matcher m{engine, mode, b.data(), patternLength};
        m.validate();
        return m.match(a.data(), textLength);
    }
    Matcher m{engine, mode, pattern, patternLength};
    m.validate();
    return m.match(text, textLength);
}

void likeOperator(Value* cells, Engine* engine) {
    Value* text = cells;
    Value* pattern = cells + 1;
    for (Value* cell : {text, pattern}) {
        if (cell->type & ContainerMask) raiseError(engine, run_error::TypeMismatch);
        // A Null is kept as it is, since it decides the result below. The other operand is still
        // checked and converted, so a type mismatch there is raised even beside a Null.
        uint16_t t = cell->type & TypeMask;
        if (t != uint16_t(ValueType::Null) && t != uint16_t(ValueType::String)) valueToString(cell, engine);
    }
    bool null =
        (text->type & TypeMask) == uint16_t(ValueType::Null) || (pattern->type & TypeMask) == uint16_t(ValueType::Null);
    bool truth = false;
    // With a Null operand the pattern is not looked at, so a malformed one raises nothing.
    if (!null) {
        CellText a = cellText(*text), b = cellText(*pattern);
        const ExecContext* context = engine->currentContext;
        truth = likeMatch(engine, context ? context->regs.module : nullptr, a.chars, a.length, b.chars, b.length);
    }
    // The cells are released only after the match, which reads their characters. The result then
    // takes the text's cell, cells[0], and the pattern's cell is left released.
    releaseOperandCell(engine, pattern);
    releaseOperandCell(engine, text);
    if (null) {
        text->payload.bits = 0;
        text->type = uint16_t(ValueType::Null);
        return;
    }
    setBoolean(*text, truth, InVariant);
}

}  // namespace vkscript
