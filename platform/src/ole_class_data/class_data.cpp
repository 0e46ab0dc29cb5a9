// Status bits, user type names and verbs of a class, from the registry.
#include <algorithm>
#include <cstdlib>
#include <vector>
#include "../compound/com_object.h"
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
    long value = std::strtol(start, &end, 10);
    if (end == start) return false;
    out = value;
    return true;
}

struct Verb {
    LONG number;
    std::u16string name;
    DWORD flags;
    DWORD attributes;
};

class VerbEnumerator final : public cfb::ComObject<IEnumOLEVERB> {
public:
    VerbEnumerator(std::vector<Verb> verbs, size_t at) : verbs_(std::move(verbs)), at_(at) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IEnumOLEVERB});
    }
    HRESULT Next(ULONG count, OLEVERB* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && at_ < verbs_.size()) {
            const Verb& v = verbs_[at_];
            LPOLESTR name = taskMemoryCopy(v.name);
            if (!name) break;
            out[n++] = OLEVERB{v.number, name, v.flags, v.attributes};
            ++at_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = verbs_.size() - at_;
        at_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumOLEVERB** out) override {
        if (!out) return E_POINTER;
        *out = new VerbEnumerator(verbs_, at_);
        return S_OK;
    }

private:
    std::vector<Verb> verbs_;
    size_t at_;
};

}  // namespace

extern "C" HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD aspect, DWORD* status) {
    if (!status) return E_INVALIDARG;
    *status = 0;
    if (!classRegistered(clsid)) return REGDB_E_CLASSNOTREG;
    std::string path = classKeyPath(clsid) + "\\MiscStatus";
    long value = 0;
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
    std::stable_sort(verbs.begin(), verbs.end(), [](const Verb& a, const Verb& b) { return a.number < b.number; });
    *out = new VerbEnumerator(std::move(verbs), 0);
    return S_OK;
}

HRESULT newVerbEnumerator(const OLEVERB* verbs, ULONG count, IEnumOLEVERB** out) {
    if (!out || (count && !verbs)) return E_INVALIDARG;
    std::vector<Verb> list;
    for (ULONG i = 0; i < count; ++i) {
        std::u16string name = verbs[i].lpszVerbName ? std::u16string(verbs[i].lpszVerbName) : std::u16string();
        list.push_back(Verb{verbs[i].lVerb, name, verbs[i].fuFlags, verbs[i].grfAttribs});
    }
    *out = new VerbEnumerator(std::move(list), 0);
    return S_OK;
}
