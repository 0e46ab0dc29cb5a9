// Status bits, user type names and verbs of a class, from the registry.
#include <algorithm>
#include <cstdlib>
#include <vector>
#include "../data_transfer/enumerator_template.h"
#include "class_keys.h"
#include "platform/ole_class_data.h"
#include "platform/registry.h"
#include "platform/task_memory.h"

using namespace oleclass;

namespace {

// Decimal text with an optional sign, as the registry keeps numbers of classes.
bool parseNumber(const std::string& text, long& out) {
    const char* start = text.c_str();
    while (*start == ' ') ++start;
    char* end = nullptr;
    // strtol stops at the first character that is not part of the number, so "0,2" gives 0 and
    // callers may pass text with more fields behind it.
    long value = std::strtol(start, &end, 10);
    if (end == start) return false;
    out = value;
    return true;
}

// Owns its name, so it can be sorted and moved before an OLEVERB, which holds only a pointer, is
// made from it.
struct Verb {
    LONG number;
    std::u16string name;
    DWORD flags;
    DWORD attributes;
};

// Verbs kept and handed out with their names in task memory (the caller frees those it gets).
struct VerbEntries {
    static void copy(OLEVERB& to, const OLEVERB& from) {
        to = from;
        // The assignment above copied only the pointer; replacing it gives the entry its own
        // block, so clear does not free one name for two entries. A null name becomes an empty
        // string.
        to.lpszVerbName = taskMemoryCopy(from.lpszVerbName ? std::u16string_view(from.lpszVerbName) : u"");
    }
    static void clear(OLEVERB& entry) {
        CoTaskMemFree(entry.lpszVerbName);
        entry.lpszVerbName = nullptr;
    }
};
using VerbEnumerator = vkdata::Enumerator<IEnumOLEVERB, OLEVERB, VerbEntries, IID_IEnumOLEVERB>;

HRESULT enumeratorOf(const std::vector<Verb>& verbs, IEnumOLEVERB** out) {
    // These entries borrow their names from verbs, which must stay alive until the enumerator has
    // made its own copies.
    std::vector<OLEVERB> list;
    for (const Verb& v : verbs)
        list.push_back(OLEVERB{v.number, const_cast<LPOLESTR>(v.name.c_str()), v.flags, v.attributes});
    *out = new VerbEnumerator(list, 0);
    return S_OK;
}

}  // namespace

extern "C" HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD aspect, DWORD* status) {
    if (!status) return E_INVALIDARG;
    *status = 0;
    if (!classRegistered(clsid)) return REGDB_E_CLASSNOTREG;
    std::string path = classKeyPath(clsid) + "\\MiscStatus";
    long value = 0;
    // The aspect's own key wins: aspect 1 reads MiscStatus\1 first and falls back to MiscStatus if
    // that is missing or not a number. With neither, the answer is S_OK and 0.
    auto aspectValue = defaultValue(path + "\\" + std::to_string(aspect));
    auto plainValue = defaultValue(path);
    if (aspectValue && parseNumber(*aspectValue, value))
        *status = DWORD(value);
    else if (plainValue && parseNumber(*plainValue, value))
        *status = DWORD(value);
    return S_OK;
}

extern "C" HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType) {
    if (!userType) return E_INVALIDARG;
    *userType = nullptr;
    if (!classRegistered(clsid)) return REGDB_E_CLASSNOTREG;
    std::string path = classKeyPath(clsid);
    std::optional<std::string> text;
    // A form without its own entry falls back to the class key's default value, the full name.
    if (form != USERCLASSTYPE_FULL) text = defaultValue(path + "\\AuxUserType\\" + std::to_string(form));
    if (!text) text = defaultValue(path);
    if (!text) return REGDB_E_INVALIDVALUE;
    *userType = taskMemoryCopy(widen(*text));
    return *userType ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT OleRegEnumVerbs(REFCLSID clsid, IEnumOLEVERB** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!classRegistered(clsid)) return REGDB_E_CLASSNOTREG;
    std::string path = classKeyPath(clsid) + "\\Verb";
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return OLEOBJ_E_NOVERBS;
    std::vector<Verb> verbs;
    char name[260];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        long number = 0;
        if (!parseNumber(name, number)) continue;
        auto value = defaultValue(path + "\\" + name);
        if (!value) continue;
        Verb verb{LONG(number), {}, 0, 0};
        // The value reads name,flags,attributes: "&Open,0,2" gives the name &Open, flags 0 and
        // attributes 2. Without a comma the whole text is the name, and fields missing or not
        // numeric stay 0.
        size_t comma = value->find(',');
        verb.name = widen(value->substr(0, comma));
        long field = 0;
        if (comma != std::string::npos) {
            std::string rest = value->substr(comma + 1);
            if (parseNumber(rest, field)) verb.flags = DWORD(field);
            size_t second = rest.find(',');
            if (second != std::string::npos && parseNumber(rest.substr(second + 1), field))
                verb.attributes = DWORD(field);
        }
        verbs.push_back(std::move(verb));
    }
    RegCloseKey(key);
    if (verbs.empty()) return OLEOBJ_E_NOVERBS;
    // Keys arrive in the registry's enumeration order; callers get the verbs by signed number, -1
    // before 0. Equal numbers, such as keys 1 and 01, keep their order.
    std::stable_sort(verbs.begin(), verbs.end(), [](const Verb& a, const Verb& b) { return a.number < b.number; });
    return enumeratorOf(verbs, out);
}

HRESULT newVerbEnumerator(const OLEVERB* verbs, ULONG count, IEnumOLEVERB** out) {
    // A null array is accepted only with a count of 0, giving an empty enumerator.
    if (!out || (count && !verbs)) return E_INVALIDARG;
    *out = new VerbEnumerator(std::vector<OLEVERB>(verbs, verbs + count), 0);
    return S_OK;
}
