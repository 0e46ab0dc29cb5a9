// vkrc: compiles resource scripts into one resource module file at build time.
//
//   vkrc -o module.res [-d module.res.d] script.rc ...
//
// The script language
// -------------------
// A script is UTF-8 text made of statements. Blanks and line ends separate tokens; comments run
// from '#' or '//' to the end of the line, or between '/*' and '*/'.
//
// Tokens
//   number   decimal or 0x hexadecimal, optionally negative: 54023, 0xD301, -1 (at most 32 bits)
//   string   "text" on one line, UTF-8, stored as UTF-16; adjacent strings are joined:
//            "Type " "mismatch" is "Type mismatch". Escapes: \n \r \t \0 \\ \" \' \xHH \uHHHH
//            (\x and \u name a character by its code). L"text" is a string stored as UTF-16
//            inside RCDATA (a plain string there is stored as UTF-8 bytes).
//   name     letters, digits, '_' and '.', starting with a letter or '_'
//   key      a resource id 0..65535, or a name (bare or quoted) for a named resource; names
//            match ignoring case
//
// Statements
//   STRINGTABLE { id "text"  id "text" ... }
//       Strings by number, stored in RT_STRING blocks of 16 (block (id >> 4) + 1, entry id & 15).
//       A comma may follow the id and the text. An id may be defined once across all scripts of
//       a module; an empty text is refused, since an empty entry reads as missing.
//   RCDATA key { items }           RCDATA key FILE "path"
//       Raw data. Items, in order, with optional commas between them:
//         "text" (UTF-8 bytes, no terminator), L"text" (UTF-16 units, no terminator),
//         byte n..., word n..., dword n... (each followed by one or more numbers, little-endian).
//   RESOURCE type key { items }     RESOURCE type key FILE "path"
//       Raw data under any type number.
//   BITMAP key "file.bmp"     ICON key "file.ico"     CURSOR key "file.cur"
//       Image files; see image_files.h for what each becomes.
//   DIALOG key x, y, width, height
//       [STYLE style] [EXSTYLE style] [CAPTION "text"] [FONT points, "face"] [CLASS name] [MENU key]
//   {
//       CONTROL text, id, class, style, x, y, width, height [, extended style]
//       ...
//   }
//       A dialog template in dialog units (layout in dialog_template.h). A style is numbers and
//       style names (WS_, DS_, BS_, ES_, SS_, LBS_, CBS_, SBS_) joined by '|'; NOT name removes
//       bits the statement adds by itself. Without STYLE a dialog is WS_POPUP | WS_BORDER |
//       WS_SYSMENU; FONT adds DS_SETFONT. Controls always get WS_CHILD | WS_VISIBLE (NOT
//       WS_VISIBLE removes it). A control's text is a string or a resource id; its class is
//       Button, Edit, Static, ListBox, ScrollBar, ComboBox (stored as their atoms) or any other
//       name (stored as text), bare or quoted. A control id of -1 is stored as 0xFFFF.
//
// File names are taken relative to the folder of the script that names them.
//
// Errors: each is reported as "file:line: error: message" on the standard error; no module is
// written and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>
#include "module_writer.h"
#include "platform/resources.h"
#include "script_parser.h"

namespace {

int usage() {
    std::cerr << "usage: vkrc -o module.res [-d depfile] script.rc...\n";
    return 2;
}

std::string escapeForDepfile(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, depfile;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-o" || arg == "-d") && i + 1 < argc)
            (arg == "-o" ? output : depfile) = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            scripts.push_back(arg);
    }
    if (output.empty() || scripts.empty()) return usage();

    std::vector<std::string> inputs;
    vkrc::FileReader readFile = vkrc::diskFileReader(&inputs);
    std::vector<uint8_t> module;
    try {
        vkrc::ResourceSet set;
        for (const std::string& script : scripts) {
            std::vector<uint8_t> bytes = readFile(script, vkrc::SourcePlace{script, 0});
            vkrc::parseScript(set, script, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              readFile);
        }
        module = vkrc::buildModule(set);
    } catch (const vkrc::ScriptError& e) {
        std::cerr << e.place.file << ":" << e.place.line << ": error: " << e.what() << "\n";
        std::remove(output.c_str());
        return 1;
    }
    // The module must read back, so a writer fault fails the build instead of the program using it.
    ResourceModule* check = resourceModuleFromMemory(module.data(), module.size());
    if (!check) {
        std::cerr << output << ": error: the module written does not read back (too large?)\n";
        return 1;
    }
    resourceModuleClose(check);
    if (!writeFile(output, module)) {
        std::cerr << output << ": error: cannot write the module\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::string deps = escapeForDepfile(output) + ":";
        for (const std::string& in : inputs) deps += " \\\n  " + escapeForDepfile(in);
        deps += "\n";
        if (!writeFile(depfile, std::vector<uint8_t>(deps.begin(), deps.end()))) {
            std::cerr << depfile << ": error: cannot write the dependency file\n";
            return 1;
        }
    }
    return 0;
}
