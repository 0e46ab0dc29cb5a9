// Icon pictures: the metafile of an icon and its label built record by record, and the icons of
// classes and files found through the registry.
#include "platform/icon_pictures.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "../gdi/gdi_internal.h"
#include "../ole_class_data/class_keys.h"
#include "platform/code_page.h"
#include "platform/compound_file.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"
#include "platform/ole_class_data.h"
#include "platform/task_memory.h"
#include "platform/user_prompts.h"
#include "platform/windows.h"

namespace {

// Draws an icon with up to two centred label lines under it as a metafile, wrapped in a
// METAFILEPICT inside a global block. The class and file entry points pick an icon and a label
// text, then hand both to pictureOf, which calls OleMetafilePictFromIconAndLabel and destroys the
// icon. That function measures the text on a screen DC, feeds its records to MetafileBuilder in
// drawing order and turns the finished bytes into a metafile handle. iconLabelBreak gives callers
// the same line break without building a picture.
constexpr size_t mostLabelBytes = 39;
// Icon 0 of this module stands in when a class offers no usable icon or a file has no class.
constexpr char fallbackModule[] = "ole2.dll";

// Standard metafile records: size in words, function, parameters.
class MetafileBuilder {
public:
    // The size field counts 16-bit words and includes the 6-byte header, so odd parameters are
    // padded: 5 bytes become 6, and the size is (6 + 6) / 2 = 6 words.
    void record(WORD function, const std::vector<uint8_t>& params) {
        std::vector<uint8_t> r(6);
        size_t size = params.size() + (params.size() % 2);
        put32(&r[0], uint32_t((6 + size) / 2));
        r[4] = uint8_t(function), r[5] = uint8_t(function >> 8);
        r.insert(r.end(), params.begin(), params.end());
        if (params.size() % 2) r.push_back(0);
        largest_ = std::max(largest_, uint32_t(r.size() / 2));
        body_.insert(body_.end(), r.begin(), r.end());
    }
    // Values are cut to 16 bits and written in the order given. Metafile parameters run backwards
    // from the GDI call, so callers pass height before width and y before x.
    void words(WORD function, std::initializer_list<int> values) {
        std::vector<uint8_t> p;
        for (int v : values) put16(p, v);
        record(function, p);
    }
    // The text is stored with its closing zero, which the byte count includes: "IconOnly" has 8
    // letters and a count of 9.
    void comment(const std::string& text) {
        std::vector<uint8_t> p;
        put16(p, MFCOMMENT);
        put16(p, int(text.size()) + 1);
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
        record(META_ESCAPE, p);
    }
    // Call this once and last, because it appends the end record to the body. The total covers
    // header and body in words. The object count in the header stays zero, since no record here
    // creates a GDI object.
    std::vector<uint8_t> finish() {
        words(META_EOF, {});
        std::vector<uint8_t> out(METAHEADER_BYTES);
        uint32_t total = uint32_t((out.size() + body_.size()) / 2);
        out[0] = 1;                    // memory metafile
        out[2] = 9;                    // header size in words
        out[4] = 0x00, out[5] = 0x03;  // version 0x300
        put32(&out[6], total);
        put32(&out[12], largest_);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }
    static void put16(std::vector<uint8_t>& p, int v) {
        p.push_back(uint8_t(v));
        p.push_back(uint8_t(unsigned(v) >> 8));
    }

private:
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> body_;
    // Starts at the size of a record without parameters, 6 bytes or 3 words, which the end record
    // always has.
    uint32_t largest_ = 3;
};

// A DIB stretch record of the bitmap onto the rectangle (source copied whole).
void stretchRecord(MetafileBuilder& m, HBITMAP bitmap, DWORD rop, int x, int y, int width, int height) {
    std::shared_ptr<vkgdi::Object> object = vkgdi::objectOf(bitmap);
    // A bitmap without a surface adds no record, and the rest of the picture is still built.
    if (!object || !object->surface) return;
    const vkgdi::Surface& surface = *object->surface;
    std::vector<uint8_t> p;
    MetafileBuilder::put16(p, int(rop & 0xFFFF));
    MetafileBuilder::put16(p, int(rop >> 16));
    // Source height, width, y and x come first, then the same four for the destination, the
    // reverse of the StretchDIBits order.
    for (int v : {surface.height, surface.width, 0, 0, height, width, y, x}) MetafileBuilder::put16(p, v);
    std::vector<uint8_t> dib = vkgdi::dibFromSurface(surface);
    p.insert(p.end(), dib.begin(), dib.end());
    m.record(META_DIBSTRETCHBLT, p);
}

// The first conversion asks for the size, closing zero included, and the second fills the buffer;
// the resize then drops the zero. Null, empty or unconvertible text gives an empty string.
std::string narrow(LPCOLESTR text) {
    if (!text || !*text) return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 1), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

int textWidth(HDC dc, const std::string& text, size_t count) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(count), &size);
    return size.cx;
}

// The break of the label: the whole label when it fits; else at a blank or after one of \ / ! :
// searched backwards with the first part fitting; else the longest first part that fits.
size_t breakAt(HDC dc, const std::string& label, int width) {
    // Zero means no break is needed, which is also the answer for an empty label.
    if (textWidth(dc, label, label.size()) <= width) return 0;
    // The break character stays on the first line. In "My File", if only "My " fits, the blank at
    // index 2 gives a break at 3.
    for (size_t i = label.size(); i-- > 0;) {
        char c = label[i];
        bool blank = c == ' ' || c == '\t';
        if (!blank && c != '\\' && c != '/' && c != '!' && c != ':') continue;
        size_t firstEnd = i + 1;  // up to and with the break character
        if (textWidth(dc, label, firstEnd) <= width) return firstEnd;
    }
    // With no usable break character the label is shortened byte by byte, but at least one byte is
    // kept even if it is too wide, so the first line is not empty.
    size_t cut = label.size();
    while (cut > 1 && textWidth(dc, label, cut) > width) --cut;
    return cut;
}

// Path and index say where the icon came from and end up in the metafile. Whoever holds the struct
// owns the icon until pictureOf destroys it.
struct IconSource {
    HICON icon = nullptr;
    std::string path;
    UINT index = 0;
};

bool extract(const std::string& path, UINT index, IconSource& out) {
    if (path.empty()) return false;
    HICON icon = ExtractIconA(nullptr, path.c_str(), index);
    // ExtractIconA answers null when there is no icon and 1 when the file is of the wrong kind, so
    // neither is a handle. In both cases out is left as it was and the caller can try the next
    // source.
    if (reinterpret_cast<uintptr_t>(icon) < 2) return false;
    out = IconSource{icon, path, index};
    return true;
}

// Tries the DefaultIcon value, then the local server, then the in-process server, then the
// fallback module. The first icon extracted wins; if all fail, the icon in the result is null.
IconSource classIcon(REFCLSID clsid) {
    IconSource found;
    std::string key = oleclass::classKeyPath(clsid);
    if (auto value = oleclass::defaultValue(key + "\\DefaultIcon")) {
        // "app.exe,3" gives the path "app.exe" and index 3. Without a comma the whole value is the
        // path and the index is 0.
        size_t comma = value->find(',');
        UINT index = comma == std::string::npos ? 0 : UINT(std::strtoul(value->c_str() + comma + 1, nullptr, 10));
        if (extract(value->substr(0, comma), index, found)) return found;
    }
    // The server value is cut at its first blank to drop arguments, so "app.exe /embed" is tried
    // as "app.exe".
    for (const char* server : {"\\LocalServer32", "\\InprocServer32"})
        if (auto value = oleclass::defaultValue(key + server))
            if (extract(value->substr(0, value->find(' ')), 0, found)) return found;
    extract(fallbackModule, 0, found);
    return found;
}

// Takes over the icon: it is destroyed whether or not a picture was made, and the handle is
// cleared so that it can't be used again.
HGLOBAL pictureOf(IconSource& source, const std::string& label) {
    if (!source.icon) return nullptr;
    std::u16string wideLabel = oleclass::widen(label), widePath = oleclass::widen(source.path);
    HGLOBAL picture = OleMetafilePictFromIconAndLabel(source.icon, wideLabel.data(), widePath.data(), source.index);
    DestroyIcon(source.icon);
    source.icon = nullptr;
    return picture;
}

}  // namespace

// The label is cut to the same byte limit as in the picture, so the break matches what is drawn. A
// null label counts as empty.
int iconLabelBreak(const char* label, int width) {
    std::string text = label ? std::string(label).substr(0, mostLabelBytes) : std::string();
    HDC screen = GetDC(nullptr);
    int at = int(breakAt(screen, text, width));
    ReleaseDC(nullptr, screen);
    return at;
}

// The caller keeps the icon and owns the returned block together with the metafile in it. Extents
// are in hundredths of a millimetre at 96 pixels an inch, so 32 pixels become 847.
extern "C" HGLOBAL OleMetafilePictFromIconAndLabel(HICON icon, LPOLESTR label, LPOLESTR sourceFile, UINT index) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return nullptr;
    BITMAP shape{};
    GetObjectA(info.hbmColor, sizeof shape, &shape);
    int iconWidth = shape.bmWidth, iconHeight = shape.bmHeight;

    std::string text = narrow(label).substr(0, mostLabelBytes);
    HDC screen = GetDC(nullptr);
    size_t split = breakAt(screen, text, ICON_LABEL_WIDTH);
    std::vector<std::string> lines;
    if (!text.empty()) lines.push_back(split ? text.substr(0, split) : text);
    // The rest goes on one second line and isn't broken again. The size check avoids an empty line
    // when a single byte is already too wide and the break falls at the end.
    if (split && split < text.size()) lines.push_back(text.substr(split));
    TEXTMETRICA metrics{};
    GetTextMetricsA(screen, &metrics);
    int lineHeight = metrics.tmHeight;
    int width = iconWidth;
    // A long second line widens the picture only up to ICON_LABEL_WIDTH; a wider icon still sets
    // the width itself.
    for (const std::string& line : lines)
        width = std::max(width, std::min(ICON_LABEL_WIDTH, textWidth(screen, line, line.size())));
    int height = iconHeight + int(lines.size()) * lineHeight;

    MetafileBuilder m;
    m.words(META_SETWINDOWORG, {0, 0});
    m.words(META_SETWINDOWEXT, {height, width});
    int iconX = (width - iconWidth) / 2;
    // The mask must come first: AND blackens the icon's shape and keeps the background around it,
    // then XOR puts the colours into the black area.
    stretchRecord(m, info.hbmMask, SRCAND, iconX, 0, iconWidth, iconHeight);
    stretchRecord(m, info.hbmColor, SRCINVERT, iconX, 0, iconWidth, iconHeight);
    // The records already hold copies of the pixels, and the bitmaps from GetIconInfo belong to
    // this function.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    // Splits the icon records from the label records, so a reader that wants the icon alone can
    // stop here.
    m.comment("IconOnly");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The cap keeps x from going negative when the line is wider than the picture. With width
        // 80 and a line of 50, x is 15.
        int lineWidth = std::min(width, textWidth(screen, line, line.size()));
        int x = (width - lineWidth) / 2, y = iconHeight + int(i) * lineHeight;
        std::vector<uint8_t> p;
        // After the options comes the clip rectangle, the full width of this row, which cuts off a
        // line that is too long.
        for (int v : {y, x, int(line.size()), int(ETO_CLIPPED), 0, y, width, y + lineHeight})
            MetafileBuilder::put16(p, v);
        p.insert(p.end(), line.begin(), line.end());
        if (line.size() % 2) p.push_back(0);
        m.record(META_EXTTEXTOUT, p);
    }
    ReleaseDC(nullptr, screen);
    // The source path and the decimal icon index follow the label as two comments, in this order.
    m.comment(narrow(sourceFile));
    m.comment(std::to_string(index));

    std::vector<uint8_t> bits = m.finish();
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    if (!metafile) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    // Nothing else holds the metafile yet, so it has to be deleted here along with the block.
    if (!picture) {
        if (block) GlobalFree(block);
        DeleteMetaFile(metafile);
        return nullptr;
    }
    *picture = METAFILEPICT{MM_ANISOTROPIC, MulDiv(width, 2540, 96), MulDiv(height, 2540, 96), metafile};
    GlobalUnlock(block);
    return block;
}

extern "C" HGLOBAL OleGetIconOfClass(REFCLSID clsid, LPOLESTR label, BOOL useTypeAsLabel) {
    IconSource source = classIcon(clsid);
    std::string text;
    // A given label wins over the type name, even when it is empty.
    if (label) {
        text = narrow(label);
    } else if (useTypeAsLabel) {
        LPOLESTR type = nullptr;
        // If the lookup fails, the text stays empty and the picture shows the icon alone.
        if (SUCCEEDED(OleRegGetUserType(clsid, USERCLASSTYPE_SHORT, &type))) text = narrow(type);
        CoTaskMemFree(type);
    }
    return pictureOf(source, text);
}

extern "C" HGLOBAL OleGetIconOfFile(LPOLESTR path, BOOL useFileAsLabel) {
    if (!path) return nullptr;
    CLSID clsid = CLSID_NULL;
    IconSource source;
    if (SUCCEEDED(GetClassFile(path, &clsid)))
        source = classIcon(clsid);
    else
        extract(fallbackModule, 0, source);
    std::string text;
    if (useFileAsLabel) {
        std::string whole = narrow(path);
        // Either kind of slash ends the folder part, so "docs/a.txt" is labelled "a.txt".
        size_t cut = whole.find_last_of("/\\");
        text = cut == std::string::npos ? whole : whole.substr(cut + 1);
    }
    return pictureOf(source, text);
}
