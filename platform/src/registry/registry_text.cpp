// The registry's text form (described in registry.h): read line by line into a staging list,
// applied only when the whole text is sound, and written back key by key in enumeration order.
#include <cstdio>
#include "registry_tree.h"

using namespace vkregistry;

namespace {

// The header has to be the very first line: parseText trims blanks around it but lets no comment
// or empty line come before it.
constexpr std::string_view kHeader = "vkregistry 1";

// Used in both directions: parseKeyLine looks a name up here, matching case exactly, and
// registrySaveText writes the roots in this order.
struct RootName {
    Root root;
    std::string_view name;
};
constexpr RootName kRootNames[] = {
    {Root::classes, "HKEY_CLASSES_ROOT"},
    {Root::machine, "HKEY_LOCAL_MACHINE"},
    {Root::profile, "PROFILE"},
};

// A value as parsed, before it reaches the store. The type has no initial value; each successful
// branch of parseValueLine sets it.
struct StagedValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};
// One key line with the value lines that follow it. The parts are the unescaped names below the
// root, so a line naming only a root leaves them empty. The same key may be staged more than once;
// apply merges the repeats.
struct StagedKey {
    Root root;
    std::vector<std::string> parts;
    std::vector<StagedValue> values;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over one line, which must outlive it because only a view is kept. The position never
// passes the end of the line, so the substr in take cannot throw. Both take overloads and hexByte
// leave the position alone when they fail, which lets callers try one form after another.
class LineReader {
public:
    explicit LineReader(std::string_view line) : line_(line) {}
    bool atEnd() const { return at_ == line_.size(); }
    void skipSpaces() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t')) ++at_;
    }
    bool take(char c) {
        if (at_ < line_.size() && line_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool take(std::string_view word) {
        if (line_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool hexByte(BYTE& out) {
        if (at_ + 2 > line_.size()) return false;
        int high = hexDigit(line_[at_]), low = hexDigit(line_[at_ + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "4a" gives 4 * 16 + 10 = 74.
        out = static_cast<BYTE>(high * 16 + low);
        at_ += 2;
        return true;
    }
    // A "..." string with \\, \" and \xHH escapes.
    bool quoted(std::string& out) {
        if (!take('"')) return false;
        // Text is appended to out as it is read, so a failure part way leaves the characters read
        // so far in it. Running off the end of the line without a closing quote is a failure.
        while (at_ < line_.size()) {
            char c = line_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= line_.size()) return false;
            char e = line_[at_++];
            if (e == '\\' || e == '"') {
                out.push_back(e);
                continue;
            }
            BYTE byte;
            // Any escape letter other than a backslash, a quote or a lower-case x is refused, and
            // x needs exactly two hex digits: \x41 gives 'A', and a further digit would be
            // ordinary text.
            if (e != 'x' || !hexByte(byte)) return false;
            out.push_back(static_cast<char>(byte));
        }
        return false;
    }
    // Reads at most maxDigits digits and stops at the first character that is no digit in the
    // base; what follows is left for the caller to check. At least one digit is required.
    bool number(uint32_t& out, int base, int maxDigits) {
        int digits = 0;
        // 64 bits wide so that ten decimal digits cannot overflow before the range check:
        // 4294967296 is held exactly and then refused, while 4294967295 passes.
        uint64_t value = 0;
        while (at_ < line_.size() && digits < maxDigits) {
            int d = hexDigit(line_[at_]);
            if (d < 0 || d >= base) break;
            value = value * base + d;
            ++at_;
            ++digits;
        }
        if (!digits || value > 0xFFFFFFFFu) return false;
        out = static_cast<uint32_t>(value);
        return true;
    }

private:
    std::string_view line_;
    size_t at_ = 0;
};

// "[ROOT\a\b]": key names escape %, control and non-ASCII bytes as %HH.
bool parseKeyLine(std::string_view line, StagedKey& key, std::string& message) {
    // parseText calls this only for lines starting with '['. The length test keeps size() - 2 from
    // wrapping below zero in the substr.
    if (line.size() < 2 || line.back() != ']') {
        message = "a key line ends with ']'";
        return false;
    }
    std::string_view path = line.substr(1, line.size() - 2);
    auto parts = pathParts(path);
    if (parts.empty()) {
        message = "a key line names a root";
        return false;
    }
    bool known = false;
    for (const auto& root : kRootNames) {
        if (parts[0] == root.name) {
            key.root = root.root;
            known = true;
        }
    }
    if (!known) {
        message = "unknown root '" + std::string(parts[0]) + "'";
        return false;
    }
    // Part 0 was the root. Escapes are decoded only after the path has been split, one part at a
    // time.
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string name;
        std::string_view part = parts[i];
        for (size_t j = 0; j < part.size(); ++j) {
            if (!part[j]) {
                message = "a NUL byte in a key name";
                return false;
            }
            if (part[j] != '%') {
                name.push_back(part[j]);
                continue;
            }
            // Both digits must lie inside this part, so an escape cannot run on into the next key
            // name. In "a%41" the '%' is at 1 and 1 + 2 < 4 holds, giving "aA"; "a%4" fails.
            int high = j + 2 < part.size() ? hexDigit(part[j + 1]) : -1;
            int low = j + 2 < part.size() ? hexDigit(part[j + 2]) : -1;
            // Neither digit is negative by the time the sum is tested, so a zero sum means %00,
            // which is refused just as a raw NUL byte is.
            if (high < 0 || low < 0 || high + low == 0) {
                message = "bad %HH escape in a key name";
                return false;
            }
            name.push_back(static_cast<char>(high * 16 + low));
            j += 2;
        }
        key.parts.push_back(std::move(name));
    }
    return true;
}

// "@ = ..." or "\"name\" = ..." with sz:"text", dword:HHHHHHHH or hex(type):HH,HH...
bool parseValueLine(std::string_view line, StagedValue& value, std::string& message) {
    LineReader in(line);
    // '@' leaves the name empty, and the empty name is the default value. A quoted empty name
    // therefore means the same value.
    if (!in.take('@') && !in.quoted(value.name)) {
        message = "a value line starts with @ or a quoted name";
        return false;
    }
    in.skipSpaces();
    if (!in.take('=')) {
        message = "'=' expected after the value name";
        return false;
    }
    in.skipSpaces();
    if (in.take("sz:")) {
        std::string text;
        if (!in.quoted(text)) {
            message = "a quoted text expected after sz:";
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        // The terminating NUL is not written in the text but is part of the stored data: sz:"AB"
        // stores 41 42 00, and sz:"" stores a single 00.
        value.data.push_back(0);
    } else if (in.take("dword:")) {
        uint32_t number;
        if (!in.number(number, 16, 8)) {
            message = "eight hex digits expected after dword:";
            return false;
        }
        value.type = REG_DWORD;
        // Stored low byte first whatever the machine's order: dword:12345678 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<BYTE>(number >> (8 * i)));
    } else if (in.take("hex(")) {
        // The type is decimal, unlike the data bytes after it, and any 32-bit number is accepted.
        if (!in.number(value.type, 10, 10) || !in.take("):")) {
            message = "hex(<type>): expected";
            return false;
        }
        BYTE byte;
        // No byte at all is valid and gives empty data, which is what writeValue writes for it.
        // Once a comma is read a byte must follow, so "01," is an error. Text that is not a hex
        // byte, straight after the colon, falls through to the end-of-line check.
        if (in.hexByte(byte)) {
            value.data.push_back(byte);
            while (in.take(',')) {
                if (!in.hexByte(byte)) {
                    message = "a hex byte expected after ','";
                    return false;
                }
                value.data.push_back(byte);
            }
        }
    } else {
        message = "sz:, dword: or hex(<type>): expected";
        return false;
    }
    in.skipSpaces();
    if (!in.atEnd()) {
        message = "unexpected text after the value";
        return false;
    }
    return true;
}

// Splits the text into lines and adds each value to the key line most recently read. It stops at
// the first bad line and reports its number, counted from 1; keys staged so far stay in the list,
// and the caller must drop them.
bool parseText(std::string_view text, std::vector<StagedKey>& keys, RegistryTextError& error) {
    size_t start = 0;
    int lineNumber = 0;
    bool sawHeader = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this goes one past the size, which ends the loop.
        start = end + 1;
        ++lineNumber;
        // Takes off the carriage return of a CRLF ending first, so that blanks before it are then
        // trimmed as well.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Returns false so that a caller can record the error and leave in one statement.
        auto fail = [&](std::string message) {
            error.line = lineNumber;
            error.message = std::move(message);
            return false;
        };
        if (!sawHeader) {
            if (line != kHeader) return fail("the first line is not \"vkregistry 1\"");
            sawHeader = true;
            continue;
        }
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        std::string message;
        if (line.front() == '[') {
            StagedKey key;
            if (!parseKeyLine(line, key, message)) return fail(message);
            keys.push_back(std::move(key));
            continue;
        }
        if (keys.empty()) return fail("a value before any key");
        StagedValue value;
        if (!parseValueLine(line, value, message)) return fail(message);
        // The profile root itself takes no values; they need a key below it, such as
        // [PROFILE\section].
        if (keys.back().root == Root::profile && keys.back().parts.empty())
            return fail("the profile root holds sections, not values");
        keys.back().values.push_back(std::move(value));
    }
    // Reached only for an empty text, since any first line either matches the header or has
    // already failed.
    if (!sawHeader) {
        error.line = 1;
        error.message = "the first line is not \"vkregistry 1\"";
        return false;
    }
    return true;
}

// Merges into the store: keys and values that the text does not mention stay as they are. The lock
// is held for the whole list, so other holders of the lock see either none or all of it.
void apply(const std::vector<StagedKey>& keys) {
    std::lock_guard<std::mutex> hold(storeMutex());
    for (const StagedKey& staged : keys) {
        std::shared_ptr<Key> key = sharedRoot(staged.root);
        // Creates missing parents on the way, which is why writeKey may leave out lines for keys
        // that are only parents.
        for (const std::string& part : staged.parts) key = walk(key, part, true);
        for (const StagedValue& v : staged.values) {
            // Folded names are the map keys, so "Name" and "NAME" are one value. The later line
            // wins and also sets the stored spelling.
            Value& value = key->values[foldName(v.name)];
            value.name = v.name;
            value.type = v.type;
            value.data = v.data;
        }
    }
}

void writeQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void writeValue(std::string& out, const Value& value) {
    if (value.name.empty())
        out += "@";
    else
        writeQuoted(out, value.name);
    out += " = ";
    const auto& data = value.data;
    // The sz: form adds one NUL on reading, so it is used only when the data has exactly one, at
    // the end. 41 42 00 becomes sz:"AB"; 41 00 42 00 is written in the hex form, and so is empty
    // data.
    bool plainText = value.type == REG_SZ && !data.empty() && data.back() == 0;
    for (size_t i = 0; plainText && i + 1 < data.size(); ++i) plainText = data[i] != 0;
    char buffer[16];
    if (plainText) {
        out += "sz:";
        writeQuoted(out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
    } else if (value.type == REG_DWORD && data.size() == 4) {
        // The top byte is widened to unsigned before the shift, because a byte of 80 or more
        // shifted by 24 does not fit a signed int.
        uint32_t number = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
        out += buffer;
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%u):", value.type);
        out += buffer;
        for (size_t i = 0; i < data.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", data[i]);
            out += buffer;
        }
    }
    out += "\n";
}

void writeKeyName(std::string& path, std::string_view name) {
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        // '%' is escaped as well, since it starts an escape on reading: "50%" is written as 50%25.
        if (c == '%' || byte < 0x20 || byte >= 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02x", byte);
            path += escape;
        } else {
            path.push_back(c);
        }
    }
}

// The path is already escaped and starts with the root's name. Values come before the subkeys,
// because on reading a value belongs to the nearest key line above it.
void writeKey(std::string& out, const Key& key, const std::string& path) {
    // Keys with values or without subkeys get a line: a key that is only a parent is implied.
    if (!key.values.empty() || key.children.empty()) {
        out += "[" + path + "]\n";
        for (const auto& [folded, value] : key.values) writeValue(out, value);
    }
    for (const auto& [folded, child] : key.children) {
        std::string childPath = path + "\\";
        writeKeyName(childPath, child->name);
        writeKey(out, *child, childPath);
    }
}

}  // namespace

bool registryLoadText(std::string_view text, RegistryTextError* error) {
    std::vector<StagedKey> keys;
    RegistryTextError local;
    // Errors go to a local first, so error may be null and is left untouched on success. Nothing
    // reaches the store unless the whole text parsed.
    if (!parseText(text, keys, local)) {
        if (error) *error = local;
        return false;
    }
    apply(keys);
    return true;
}

// Files through the C library: the C++ streams would bring their locale machinery into the
// library, set up at every program's start.
bool registryLoadFile(const std::string& path, RegistryTextError* error) {
    FILE* in = std::fopen(path.c_str(), "rbe");
    std::string text;
    bool read = in != nullptr;
    if (in) {
        char block[4096];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
        // fread returns 0 both at the end of the file and on an error; only ferror tells them
        // apart. Without it a partly read file would be passed on to be parsed.
        read = !std::ferror(in);
        std::fclose(in);
    }
    if (!read) {
        if (error) *error = RegistryTextError{0, "cannot read " + path};
        return false;
    }
    return registryLoadText(text, error);
}

std::string registrySaveText() {
    std::string out = std::string(kHeader) + "\n";
    // Held for the whole walk, so the text shows the store at one moment. The lock is not
    // recursive, so callers must not hold it already.
    std::lock_guard<std::mutex> hold(storeMutex());
    for (const auto& root : kRootNames) {
        const Key& key = rootKey(root.root);
        if (key.values.empty() && key.children.empty()) continue;
        // Roots themselves get a line only for their values.
        if (!key.values.empty()) {
            out += "[" + std::string(root.name) + "]\n";
            for (const auto& [folded, value] : key.values) writeValue(out, value);
        }
        for (const auto& [folded, child] : key.children) {
            std::string childPath = std::string(root.name) + "\\";
            writeKeyName(childPath, child->name);
            writeKey(out, *child, childPath);
        }
    }
    return out;
}

bool registrySaveFile(const std::string& path) {
    // The text is built before the file is opened, so a slow disk does not hold up the store's
    // lock.
    std::string text = registrySaveText();
    FILE* out = std::fopen(path.c_str(), "wbe");
    if (!out) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose flushes what is still buffered and so can fail even when fwrite succeeded. It is
    // called first in the condition so that the file is closed after a short write too.
    return std::fclose(out) == 0 && written;
}
