// The test automation class: a dispatch object with a fixed member table, its collection and
// enumerator, and the factory registered under the program id.
#include "automation_test_class.h"
#include <atomic>
#include <string>
#include <vector>
#include "leak_check.h"
#include "platform/class_ids.h"
#include "platform/monikers.h"
#include "platform/persist.h"
#include "platform/registry.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"

namespace {

// Provides a COM automation object whose members return, fail or raise in fixed ways, so that
// tests can check how a caller drives it. A call enters through Dispatch::Invoke, is logged with
// copies of its arguments, and goes on to the object's own call method, which picks the member by
// id, checks the call's shape with expect and acts. All objects except the factory derive from
// Counted, so alive shows how many remain. The class must be registered before it can be created
// by its id, and the log must be cleared before leaks are counted.
std::atomic<long> alive{0};
// Entries own their copied arguments until clearTestAutomationCalls, and keep them in arrival
// order, last argument first.
std::vector<TestAutomationCall> calls;

// Copies the arguments because the caller's own last only for the call. VariantCopy does not
// follow references, so a by-reference argument is logged with the caller's pointer. A logged
// object gains a reference and stays alive until the log is cleared.
void logCall(DISPID id, WORD flags, const DISPPARAMS* params, bool resultAsked) {
    TestAutomationCall call{id, flags, {}, {}, resultAsked};
    if (params) {
        for (UINT i = 0; i < params->cNamedArgs && params->rgdispidNamedArgs; ++i)
            call.named.push_back(params->rgdispidNamedArgs[i]);
        for (UINT i = 0; i < params->cArgs && params->rgvarg; ++i) {
            VARIANT copy;
            // VariantCopy clears its destination first, so that has to be a valid Variant already.
            VariantInit(&copy);
            VariantCopy(&copy, &params->rgvarg[i]);
            call.arguments.push_back(copy);
        }
    }
    calls.push_back(std::move(call));
}

// Reference counting and the live count every object of this file shares.
template <class Interface>
class Counted : public Interface {
public:
    Counted() { ++alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local, since the member is gone after the delete.
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }

protected:
    // Virtual, so that the delete in Release reaches the derived destructor. Objects end through
    // Release and must come from new.
    virtual ~Counted() { --alive; }

private:
    // Starts at one: the creator owns that reference and must release it or pass it on.
    std::atomic<ULONG> refs_{1};
};

struct Member {
    const char16_t* name;
    DISPID id;
};

// Ignores case, as automation member names do.
bool sameName(const char16_t* a, const char16_t* b) { return lstrcmpiW(a, b) == 0; }

// GetIDsOfNames over a member table: the first name is the member; named arguments are not known.
HRESULT idsOfNames(const std::vector<Member>& members, REFIID reserved, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!IsEqualIID(reserved, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // Names after the first stand for named arguments and keep this value.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (const Member& m : members) {
        if (names[0] && sameName(names[0], m.name)) ids[0] = m.id;
    }
    // More than one name always fails, though the member's id is still filled in: Add with one
    // argument name gives 3, DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
    if (ids[0] == DISPID_UNKNOWN || count > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
}

// The i-th argument from the first (they arrive last first), a Variant reference followed.
const VARIANT* argument(const DISPPARAMS* params, UINT i) {
    // With two arguments, i = 0 reads rgvarg[1] and i = 1 reads rgvarg[0]. The count must have
    // been checked first, or the unsigned index wraps.
    const VARIANT* v = &params->rgvarg[params->cArgs - 1 - i];
    // References to a definite type, such as VT_I4 | VT_BYREF, are left to longOf and textOf.
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    return v;
}

// Takes 16-bit and 32-bit integers, direct or by reference, and converts nothing: a double or a
// numeric string is a type mismatch and leaves out unchanged.
HRESULT longOf(const VARIANT* v, LONG& out) {
    switch (v->vt) {
        case VT_I2:
            out = v->iVal;
            return S_OK;
        case VT_I4:
            out = v->lVal;
            return S_OK;
        case VT_I2 | VT_BYREF:
            out = *v->piVal;
            return S_OK;
        case VT_I4 | VT_BYREF:
            out = *v->plVal;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT textOf(const VARIANT* v, std::u16string& out) {
    BSTR text;
    if (v->vt == VT_BSTR)
        text = v->bstrVal;
    else if (v->vt == (VT_BSTR | VT_BYREF))
        text = *v->pbstrVal;
    else
        return DISP_E_TYPEMISMATCH;
    // The length comes from the BSTR itself, so embedded nulls are kept. A null BSTR has length 0
    // and reads as empty text.
    out.assign(text ? text : u"", SysStringLen(text));
    return S_OK;
}

HRESULT putString(VARIANT* result, std::u16string_view text) {
    // A caller that wants no result still gets success.
    if (!result) return S_OK;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result->bstrVal) {
        // Without this the caller would get a string Variant along with the failure.
        result->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The shape of a property access or method call: how many arguments, and whether it is a put.
HRESULT expect(const DISPPARAMS* params, WORD flags, WORD allowed, UINT arguments) {
    // One flag in common is enough, so a caller that sends get and method together matches a
    // member that allows either.
    if (!(flags & allowed)) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (put) {
        // A put must name exactly one argument, the new value, by DISPID_PROPERTYPUT. An indexed
        // put therefore expects two arguments but only one name.
        if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        return params->cArgs == arguments ? S_OK : DISP_E_BADPARAMCOUNT;  // the value among them
    }
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    return params->cArgs == arguments ? S_OK : DISP_E_BADPARAMCOUNT;
}

// Walks a private copy of the values, so later changes to the collection do not show. It takes
// over the Variants it is given and clears them at the end.
class Enumerator final : public Counted<IEnumVARIANT> {
public:
    explicit Enumerator(std::vector<VARIANT> values) : values_(std::move(values)) {}
    ~Enumerator() override {
        for (VARIANT& v : values_) VariantClear(&v);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumVARIANT)) {
            *ppv = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Hands out up to celt copies and answers S_FALSE when fewer were left: with three values, two
    // calls for 2 give two with S_OK, then one with S_FALSE.
    HRESULT Next(ULONG celt, VARIANT* rgvar, ULONG* fetched) override {
        if (!rgvar) return E_INVALIDARG;
        ULONG n = 0;
        for (; n < celt && next_ < values_.size(); ++n, ++next_) {
            // The caller's slots may hold anything before this.
            VariantInit(&rgvar[n]);
            VariantCopy(&rgvar[n], &values_[next_]);
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        size_t left = values_.size() - next_;
        // Moves no further than the end: at position 2 of 3, a skip of 5 advances by one and
        // answers S_FALSE.
        next_ += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        std::vector<VARIANT> copies(values_.size());
        for (size_t i = 0; i < values_.size(); ++i) {
            VariantInit(&copies[i]);
            VariantCopy(&copies[i], &values_[i]);
        }
        auto* copy = new Enumerator(std::move(copies));
        // The clone goes on from the same position, and from then on the two advance separately.
        copy->next_ = next_;
        *ppenum = copy;
        return S_OK;
    }

private:
    std::vector<VARIANT> values_;
    size_t next_ = 0;
};

// The dispatch part both the object and its collection share.
template <class Self>
class Dispatch : public Counted<IDispatch> {
public:
    // A count of zero tells callers that there is no type information, which leaves them to look
    // members up by name.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return idsOfNames(Self::members(), reserved, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID reserved, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        if (!IsEqualIID(reserved, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        // The members set the type and payload of the result directly, so it must be empty before
        // they run.
        if (result) VariantInit(result);
        // Logged before the member is checked, so calls with an unknown id or a wrong argument
        // count appear too.
        logCall(id, flags, params, result != nullptr);
        // Stands in for a null parameter block, so that call can read the counts without a test.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return static_cast<Self*>(this)->call(id, flags, params ? params : &none, result, exception, argError);
    }
};

// A list of Variants counted from 1, which owns its elements. It holds three strings unless it was
// created empty.
class Collection final : public Dispatch<Collection> {
public:
    // Item has the id DISPID_VALUE, which makes it the default member: indexing the object itself
    // reaches Item.
    static constexpr DISPID kItem = DISPID_VALUE, kCount = 1, kAdd = 2;
    static const std::vector<Member>& members() {
        static const std::vector<Member> table = {
            {u"Item", kItem}, {u"Count", kCount}, {u"Add", kAdd}, {u"_NewEnum", DISPID_NEWENUM}};
        return table;
    }

    explicit Collection(bool filled = true) {
        if (!filled) return;
        for (const char16_t* text : {u"one", u"two", u"three"}) {
            VARIANT v;
            VariantInit(&v);
            putString(&v, text);
            // Copies the structure bit for bit, so the list now owns the string and v must not be
            // cleared.
            values_.push_back(v);
        }
    }
    ~Collection() override {
        for (VARIANT& v : values_) VariantClear(&v);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT* argError) {
        // Callers often cannot tell a property from a method, so reads accept both.
        const WORD get = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
        HRESULT hr;
        switch (id) {
            case kItem: {
                bool put = flags & DISPATCH_PROPERTYPUT;  // the index, then the value
                if (FAILED(hr = expect(params, flags, put ? WORD(DISPATCH_PROPERTYPUT) : get, put ? 2 : 1))) return hr;
                LONG index = 0;
                if (FAILED(hr = longOf(argument(params, 0), index))) {
                    if (argError) *argError = 0;
                    return hr;
                }
                // Indexes run from 1 to the size; 0 and negative numbers are refused before the
                // subtraction below.
                if (index < 1 || index > static_cast<LONG>(values_.size())) return DISP_E_BADINDEX;
                // Follows a reference, so the list stores the value itself and not a pointer into
                // the caller's variable. The old element is released.
                if (put) return VariantCopyInd(&values_[index - 1], argument(params, 1));
                return result ? VariantCopy(result, &values_[index - 1]) : S_OK;
            }
            case kCount:
                if (FAILED(hr = expect(params, flags, DISPATCH_PROPERTYGET, 0))) return hr;
                if (result) {
                    result->vt = VT_I4;
                    result->lVal = static_cast<LONG>(values_.size());
                }
                return S_OK;
            case kAdd: {
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 1))) return hr;
                VARIANT v;
                VariantInit(&v);
                // Copied into a local first, so a failed copy leaves the list as it was.
                if (FAILED(hr = VariantCopyInd(&v, argument(params, 0)))) return hr;
                values_.push_back(v);
                return S_OK;
            }
            case DISPID_NEWENUM: {
                if (FAILED(hr = expect(params, flags, get, 0))) return hr;
                std::vector<VARIANT> copies(values_.size());
                for (size_t i = 0; i < values_.size(); ++i) {
                    VariantInit(&copies[i]);
                    VariantCopy(&copies[i], &values_[i]);
                }
                auto* e = new Enumerator(std::move(copies));
                if (!result) {
                    // Nobody wants the enumerator, so dropping its only reference frees it
                    // together with its copies.
                    e->Release();
                    return S_OK;
                }
                result->vt = VT_UNKNOWN;
                // The creation reference passes to the caller, hence no AddRef.
                result->punkVal = e;
                return S_OK;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::vector<VARIANT> values_;
};

// Offers both IDispatch and IPersistFile, each with its own IUnknown base. AddRef and Release are
// overridden here so that both lead to the one count in Counted.
class TestAutomationObject final : public Dispatch<TestAutomationObject>, public IPersistFile {
public:
    // These ids also appear in the call log. Value is the default member, as it has the id
    // DISPID_VALUE.
    static constexpr DISPID kValue = DISPID_VALUE, kName = 1, kPath = 2, kAdd = 3, kJoin = 4, kFail = 5,
                            kFailQuietly = 6, kNothing = 7, kChild = 8, kNumbers = 9, kItems = 10, kNoItems = 11,
                            kEcho = 12, kTypeOf = 13, kRaise = 14;
    static const std::vector<Member>& members() {
        static const std::vector<Member> table = {{u"Value", kValue},
                                                  {u"Name", kName},
                                                  {u"Path", kPath},
                                                  {u"Add", kAdd},
                                                  {u"Join", kJoin},
                                                  {u"Fail", kFail},
                                                  {u"FailQuietly", kFailQuietly},
                                                  {u"Nothing", kNothing},
                                                  {u"Child", kChild},
                                                  {u"Numbers", kNumbers},
                                                  {u"Items", kItems},
                                                  {u"NoItems", kNoItems},
                                                  {u"Echo", kEcho},
                                                  {u"TypeOf", kTypeOf},
                                                  {u"Raise", kRaise}};
        return table;
    }

    // value_ must be a valid empty Variant before the first put, which clears the old value.
    TestAutomationObject() { VariantInit(&value_); }
    ~TestAutomationObject() override {
        VariantClear(&value_);
        // Null unless Items was asked for.
        if (items_) items_->Release();
    }
    void setName(std::u16string name) { name_ = std::move(name); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // A request for IUnknown always gets the IDispatch pointer, because COM compares IUnknown
        // pointers to tell whether two objects are the same.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistFile)) {
            *ppv = static_cast<IPersistFile*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        Dispatch::AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return Dispatch::AddRef(); }
    ULONG Release() override { return Dispatch::Release(); }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_INVALIDARG;
        *clsid = CLSID_TestAutomation;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Remembers the name without opening the file; Path and GetCurFile then report it.
    HRESULT Load(LPCOLESTR fileName, DWORD) override {
        if (!fileName) return E_INVALIDARG;
        path_ = fileName;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* fileName) override {
        // The name is returned in task memory, which the caller frees under COM's rules.
        if (!fileName) return E_INVALIDARG;
        *fileName = taskMemoryCopy(path_);
        return *fileName ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) {
        const WORD any = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
        HRESULT hr;
        switch (id) {
            case kValue:
                if (flags & DISPATCH_PROPERTYPUT) {
                    // Only a plain put is accepted. A put by reference misses this branch and
                    // fails the read check below with DISP_E_MEMBERNOTFOUND.
                    if (FAILED(hr = expect(params, flags, DISPATCH_PROPERTYPUT, 1))) return hr;
                    return VariantCopyInd(&value_, argument(params, 0));
                }
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                return result ? VariantCopy(result, &value_) : S_OK;
            case kName:
                if (flags & DISPATCH_PROPERTYPUT) {
                    if (FAILED(hr = expect(params, flags, DISPATCH_PROPERTYPUT, 1))) return hr;
                    // Read into a local, so a value of the wrong type leaves the name unchanged.
                    std::u16string text;
                    if (FAILED(hr = textOf(argument(params, 0), text))) {
                        if (argError) *argError = 0;
                        return hr;
                    }
                    name_ = text;
                    return S_OK;
                }
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                return putString(result, name_);
            case kPath:
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                // Until a file is loaded the result stays VT_EMPTY, which a test can tell from an
                // empty string.
                return path_.empty() || !result ? S_OK : putString(result, path_);
            case kAdd: {
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 2))) return hr;
                LONG a = 0, b = 0;
                for (UINT i = 0; i < 2; ++i) {
                    if (FAILED(hr = longOf(argument(params, i), i ? b : a))) {
                        // The position counts as in rgvarg, from the last argument: a bad first
                        // argument of two is reported as 1.
                        if (argError) *argError = params->cArgs - 1 - i;
                        return hr;
                    }
                }
                // Added in 64 bits so that overflow can be seen: 2147483647 + 1 gives 2147483648,
                // which no longer equals its LONG form.
                int64_t sum = int64_t(a) + b;
                if (sum != static_cast<LONG>(sum)) return DISP_E_OVERFLOW;
                if (result) {
                    result->vt = VT_I4;
                    result->lVal = static_cast<LONG>(sum);
                }
                return S_OK;
            }
            case kJoin: {
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 2))) return hr;
                std::u16string a, b;
                for (UINT i = 0; i < 2; ++i) {
                    // Numbers are not turned into text here; they give a type mismatch.
                    if (FAILED(hr = textOf(argument(params, i), i ? b : a))) {
                        if (argError) *argError = params->cArgs - 1 - i;
                        return hr;
                    }
                }
                return putString(result, a + b);
            }
            // Both members report an exception with the code E_FAIL. Only Fail adds a source and a
            // description, whose strings the caller must free; FailQuietly leaves them null.
            case kFail:
            case kFailQuietly:
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 0))) return hr;
                if (exception) {
                    *exception = EXCEPINFO{};
                    exception->scode = E_FAIL;
                    if (id == kFail) {
                        exception->bstrSource = SysAllocString(kTestAutomationErrorSource);
                        exception->bstrDescription = SysAllocString(kTestAutomationErrorText);
                    }
                }
                return DISP_E_EXCEPTION;
            case kNothing:
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                if (result) {
                    // An object Variant with a null pointer is still of object type, which is not
                    // the same as an empty result.
                    result->vt = VT_DISPATCH;
                    result->pdispVal = nullptr;
                }
                return S_OK;
            case kChild: {
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                // Tested before the object is made, since nobody would release it otherwise.
                if (!result) return S_OK;
                auto* child = new TestAutomationObject();
                child->setName(u"child");
                result->vt = VT_DISPATCH;
                result->pdispVal = child;
                return S_OK;
            }
            case kNumbers: {
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                if (!result) return S_OK;
                // The bounds are 1 to 3 and the elements 10, 20 and 30. The array belongs to the
                // result, so clearing the result frees it.
                SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 1, 3);
                if (!numbers) return E_OUTOFMEMORY;
                for (LONG i = 1; i <= 3; ++i) {
                    LONG value = 10 * i;
                    SafeArrayPutElement(numbers, &i, &value);
                }
                result->vt = VT_ARRAY | VT_I4;
                result->parray = numbers;
                return S_OK;
            }
            case kItems:
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                // Made on first use and then kept, so an element added through one result shows in
                // the next. The caller gets a reference besides the one held here.
                if (!items_) items_ = new Collection();
                if (result) {
                    items_->AddRef();
                    result->vt = VT_DISPATCH;
                    result->pdispVal = items_;
                }
                return S_OK;
            case kNoItems:
                if (FAILED(hr = expect(params, flags, any, 0))) return hr;
                if (result) {
                    result->vt = VT_DISPATCH;
                    // A new empty collection for each call, whose creation reference goes to the
                    // caller.
                    result->pdispVal = new Collection(false);
                }
                return S_OK;
            case kEcho:
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 1))) return hr;
                // References are followed, so the echo holds a value even when the argument was
                // passed by reference.
                return result ? VariantCopyInd(result, argument(params, 0)) : S_OK;
            case kTypeOf:
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 1))) return hr;
                if (result) {
                    result->vt = VT_I4;
                    // Reads the raw argument instead of calling argument, which would hide a
                    // Variant reference. Such a reference reports VT_VARIANT | VT_BYREF, 12 +
                    // 16384 = 16396.
                    result->lVal = params->rgvarg[0].vt;
                }
                return S_OK;
            case kRaise: {
                if (FAILED(hr = expect(params, flags, DISPATCH_METHOD, 1))) return hr;
                LONG code = 0;
                if (FAILED(hr = longOf(argument(params, 0), code))) return hr;
                // The number becomes the call's own status: -2147467259 is returned as E_FAIL, and
                // 0 is a success with an empty result.
                return static_cast<HRESULT>(code);
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    VARIANT value_;
    std::u16string name_;
    std::u16string path_;
    Collection* items_ = nullptr;
};

// A single static object that is never freed, so its reference counts are constants.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives for the whole run: the class table's references need not free it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new TestAutomationObject();
        // On success the caller holds the only reference after the Release below. If the interface
        // is refused, that Release destroys the object.
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory factory;
// Zero means that the class is not registered.
DWORD registration = 0;

}  // namespace

// Links the program id to the class id, the class id back to the program id and the file extension
// to the program id, then registers the factory for the running process.
HRESULT registerTestAutomationClass(DWORD context) {
    OLECHAR wide[GUID_STRING_CHARS];
    if (!StringFromGUID2(CLSID_TestAutomation, wide, GUID_STRING_CHARS)) return E_UNEXPECTED;
    // The constant includes the terminator, which is left out here. A GUID's text is plain ASCII,
    // so narrowing loses nothing.
    std::string clsid(wide, wide + GUID_STRING_CHARS - 1);
    std::string progId = utf16ToUtf8(kTestAutomationProgId);
    std::string extension = utf16ToUtf8(kTestAutomationExtension);
    // RegSetValueA answers 0 on success, so the first failing write ends the chain and values
    // already written remain.
    if (RegSetValueA(HKEY_CLASSES_ROOT, (progId + "\\CLSID").c_str(), REG_SZ, clsid.c_str(),
                     static_cast<DWORD>(clsid.size())) ||
        RegSetValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\ProgID").c_str(), REG_SZ, progId.c_str(),
                     static_cast<DWORD>(progId.size())) ||
        RegSetValueA(HKEY_CLASSES_ROOT, extension.c_str(), REG_SZ, progId.c_str(), static_cast<DWORD>(progId.size())))
        return E_FAIL;
    // Drops an earlier registration first; otherwise its cookie would be overwritten and it could
    // no longer be revoked.
    unregisterTestAutomationClass();
    return CoRegisterClassObject(CLSID_TestAutomation, &factory, context, REGCLS_MULTIPLEUSE, &registration);
}

void unregisterTestAutomationClass() {
    // Does nothing when no class is registered, so it can be called repeatedly. The registry
    // values stay.
    if (registration) CoRevokeClassObject(registration);
    registration = 0;
}

// The caller owns the one reference and must release it.
IDispatch* newTestAutomationObject() { return new TestAutomationObject(); }

// Refers to the live log, which later calls extend and clearing empties.
const std::vector<TestAutomationCall>& testAutomationCalls() { return calls; }

void clearTestAutomationCalls() {
    // Clearing the vector alone would not free the strings and object references inside the
    // Variants.
    for (TestAutomationCall& call : calls)
        for (VARIANT& v : call.arguments) VariantClear(&v);
    calls.clear();
}

HRESULT registerActiveTestAutomationObject(DWORD* cookie) {
    auto* object = new TestAutomationObject();
    object->setName(u"running");
    HRESULT hr =
        RegisterActiveObject(static_cast<IDispatch*>(object), CLSID_TestAutomation, ACTIVEOBJECT_STRONG, cookie);
    // A strong registration holds its own reference, so the object lives on until it is revoked.
    // If registering failed, this frees it.
    object->Release();
    return hr;
}

void revokeActiveTestAutomationObject(DWORD cookie) { RevokeActiveObject(cookie, nullptr); }
long testAutomationObjectsAlive() { return alive.load(); }

// Takes the starting counts for finish, so it belongs before start.
void TestAutomationServerUse::countFromHere() { before_ = leakCounts(); }

HRESULT TestAutomationServerUse::start() {
    HRESULT hr = registerTestAutomationClass();
    // Made directly, not through the factory, and released by stop.
    if (SUCCEEDED(hr)) object = newTestAutomationObject();
    return hr;
}

void TestAutomationServerUse::stop() {
    if (object) object->Release();
    object = nullptr;
    // The log may hold the last references to objects passed as arguments.
    clearTestAutomationCalls();
}

std::string TestAutomationServerUse::finish() {
    // The class is revoked before the counts are compared. Call stop first, or the object and the
    // logged arguments are still held at that point.
    unregisterTestAutomationClass();
    return leakReport(before_);
}
