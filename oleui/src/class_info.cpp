// A class's information in the registry (user type names, auxiliary user types, miscellaneous
// status, default file format), the storage's class information, and the conversion and
// treat-as steps of the Convert dialog.
#include <algorithm>
#include <string>
#include <vector>
#include "resource_library.h"
#include "oleui/ole_std.h"
#include "oleui/units_and_classes.h"
#include "platform/class_ids.h"
#include "platform/clipboard.h"
#include "platform/code_page.h"
#include "platform/task_memory.h"

namespace {

// The longest registry text read for a name, with its terminator.
constexpr LONG kNameBytes = 261;
// The longest auxiliary user type read, with its terminator.
constexpr LONG kAuxNameBytes = 260;
// The user type the storage helpers copy, in characters with the terminator.
constexpr UINT kUserTypeChars = 256;
// The fallback user type of a class the registry does not know.
constexpr UINT kUnknownTypeString = 32417;

std::string classText(REFCLSID clsid) {
    char16_t text[GUID_STRING_CHARS];
    StringFromGUID2(clsid, text, GUID_STRING_CHARS);
    return wideToAnsi(text);
}

// The default value of `subKey`, cut to `maxBytes` less its terminator. Registry texts may lack
// the terminator, so the text ends at the length the registry gives.
bool readDefaultValue(HKEY key, const std::string& subKey, LONG maxBytes, std::string* out) {
    LONG bytes = 0;
    if (RegQueryValueA(key, subKey.c_str(), nullptr, &bytes) != ERROR_SUCCESS) return false;
    std::vector<char> data(size_t(bytes) + 1, '\0');
    if (RegQueryValueA(key, subKey.c_str(), data.data(), &bytes) != ERROR_SUCCESS) return false;
    std::string text(data.data(), std::min<size_t>(size_t(bytes), data.size() - 1));
    text = text.substr(0, text.find('\0'));
    if (text.size() > size_t(maxBytes - 1)) text.resize(size_t(maxBytes - 1));
    *out = text;
    return true;
}

// Copies the text into the caller's wide buffer (cut to its size); the length written plus 1.
UINT putWide(const std::string& text, LPOLESTR buffer, UINT bufferChars) {
    std::u16string wide = ansiToWide(text);
    if (wide.size() > bufferChars - 1) wide.resize(bufferChars - 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = u'\0';
    return UINT(wide.size()) + 1;
}

// The root for class lookups: the caller's key, else HKEY_CLASSES_ROOT opened for the call.
class ClassesRoot {
public:
    explicit ClassesRoot(HKEY given) : key_(given) {
        if (!key_ && RegOpenKeyA(HKEY_CLASSES_ROOT, nullptr, &key_) == ERROR_SUCCESS) opened_ = true;
    }
    ~ClassesRoot() {
        if (opened_) RegCloseKey(key_);
    }
    ClassesRoot(const ClassesRoot&) = delete;
    ClassesRoot& operator=(const ClassesRoot&) = delete;
    HKEY key() const { return key_; }

private:
    HKEY key_ = nullptr;
    bool opened_ = false;
};

std::string userTypeOfOle1Class(REFCLSID clsid, HKEY root, const std::string& fallback) {
    LPOLESTR progId = nullptr;
    if (FAILED(ProgIDFromCLSID(clsid, &progId))) return fallback;
    std::string name;
    bool found = readDefaultValue(root, wideToAnsi(progId), kNameBytes, &name);
    CoTaskMemFree(progId);
    return found ? name : fallback;
}

bool isNullClass(REFCLSID clsid) { return IsEqualGUID(clsid, CLSID_NULL); }

// Whole numbers in registry texts: blanks, a sign, "0x" for hexadecimal, then digits up to the
// first other character. A null text gives 0.
LONG parseRegistryNumber(LPCSTR text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    if (text[0] == '0' && text[1] == 'x') {
        for (text += 2;; ++text) {
            char c = *text;
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) break;
            value = value * 16 + uint32_t(digit);
        }
    } else {
        for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint32_t(*text - '0');
    }
    // Wraps as 32-bit words do, never overflowing a signed type.
    return static_cast<LONG>(negative ? 0u - value : value);
}

}  // namespace

extern "C" UINT OleStdGetUserTypeName(REFCLSID clsid, LPOLESTR buffer, UINT bufferChars, HKEY key) {
    if (!buffer || bufferChars == 0) return 0;
    buffer[0] = u'\0';
    ClassesRoot root(key);
    if (!root.key()) return 0;
    std::string name;
    if (!readDefaultValue(root.key(), "CLSID\\" + classText(clsid), kNameBytes, &name)) {
        HINSTANCE module = nullptr;
        if (useResourceLibrary(&module) != OLEUI_SUCCESS) return 0;
        char fallback[kNameBytes] = "";
        OleUILoadString(kUnknownTypeString, fallback, kNameBytes);
        name = CoIsOle1Class(clsid) ? userTypeOfOle1Class(clsid, root.key(), fallback) : fallback;
    }
    return putWide(name, buffer, bufferChars);
}

extern "C" UINT OleStdGetAuxUserType(REFCLSID clsid, WORD form, LPOLESTR buffer, UINT bufferChars, HKEY key) {
    if (!buffer || bufferChars == 0) return 0;
    buffer[0] = u'\0';
    ClassesRoot root(key);
    if (!root.key()) return 0;
    std::string name;
    std::string subKey = "CLSID\\" + classText(clsid) + "\\AuxUserType\\" + std::to_string(form);
    if (subKey.size() >= size_t(kAuxNameBytes)) return 0;
    if (!readDefaultValue(root.key(), subKey, kAuxNameBytes, &name)) name.clear();
    return putWide(name, buffer, bufferChars);
}

extern "C" BOOL OleStdGetClassMiscStatus(REFCLSID clsid, HKEY classesKey, DWORD* status) {
    if (!status) return FALSE;
    HKEY key = classesKey;
    if (!key && RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &key) != ERROR_SUCCESS) return FALSE;
    std::string text;
    bool found = readDefaultValue(key, classText(clsid) + "\\MiscStatus", kNameBytes, &text);
    if (!classesKey) RegCloseKey(key);
    if (!found) return FALSE;
    *status = DWORD(parseRegistryNumber(text.c_str()));
    return TRUE;
}

extern "C" CLIPFORMAT OleStdGetDefaultFileFormat(REFCLSID clsid, HKEY key) {
    ClassesRoot root(key);
    if (!root.key()) return 0;
    std::string text;
    if (!readDefaultValue(root.key(), "CLSID\\" + classText(clsid) + "\\DataFormats\\DefaultFile", kNameBytes, &text) ||
        text.empty())
        return 0;
    if (text[0] >= '0' && text[0] <= '9') return CLIPFORMAT(parseRegistryNumber(text.c_str()));
    return CLIPFORMAT(RegisterClipboardFormatA(text.c_str()));
}

extern "C" BOOL OleStdGetStorageClassInfo(REFCLSID compareWith, IStorage* storage, CLSID* clsid, CLIPFORMAT* format,
                                          LPOLESTR* userType) {
    if (!storage || !clsid || !format || !userType) return FALSE;
    *format = 0;
    *userType = nullptr;
    if (FAILED(ReadClassStg(storage, clsid)) || isNullClass(*clsid) || IsEqualGUID(*clsid, compareWith)) return FALSE;
    CLIPFORMAT stored = 0;
    LPOLESTR storedType = nullptr;
    if (SUCCEEDED(ReadFmtUserTypeStg(storage, &stored, &storedType)) && stored != 0 && storedType) {
        *format = stored;
        *userType = storedType;
        return TRUE;
    }
    CoTaskMemFree(storedType);
    *format = OleStdGetDefaultFileFormat(*clsid, nullptr);
    char16_t name[kUserTypeChars];
    if (*format == 0 || OleStdGetUserTypeName(*clsid, name, kUserTypeChars, nullptr) == 0) return FALSE;
    *userType = OleStdCopyString(name, nullptr);
    return *userType != nullptr;
}

extern "C" HRESULT OleStdDoStorageConvert(IStorage* storage, REFCLSID newClass) {
    if (!storage) return E_INVALIDARG;
    CLSID oldClass;
    HRESULT hr = ReadClassStg(storage, &oldClass);
    if (FAILED(hr)) return hr;
    CLIPFORMAT oldFormat = 0;
    LPOLESTR oldType = nullptr;
    if (FAILED(ReadFmtUserTypeStg(storage, &oldFormat, &oldType))) {
        oldFormat = 0;
        oldType = nullptr;
    }
    char16_t newType[kUserTypeChars];
    if (OleStdGetUserTypeName(newClass, newType, kUserTypeChars, nullptr) == 0) newType[0] = u'\0';

    hr = WriteClassStg(storage, newClass);
    if (SUCCEEDED(hr)) hr = WriteFmtUserTypeStg(storage, oldFormat, newType);
    if (SUCCEEDED(hr)) hr = SetConvertStg(storage, TRUE);
    if (FAILED(hr)) {
        WriteClassStg(storage, oldClass);
        WriteFmtUserTypeStg(storage, oldFormat, oldType);
    } else {
        hr = S_OK;
    }
    CoTaskMemFree(oldType);
    return hr;
}

extern "C" HRESULT OleStdDoTreatAs(LPCOLESTR userType, REFCLSID oldClass, REFCLSID newClass) {
    HRESULT hr = CoTreatAsClass(oldClass, newClass);
    if (FAILED(hr) && userType) {
        std::string name = wideToAnsi(userType);
        if (RegSetValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + classText(oldClass)).c_str(), REG_SZ, name.c_str(),
                         DWORD(name.size())) == ERROR_SUCCESS)
            hr = CoTreatAsClass(oldClass, newClass);
    }
    return hr;
}
