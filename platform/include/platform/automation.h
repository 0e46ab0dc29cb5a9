// Automation: counted strings (BSTR), VARIANTs, safe arrays, IDispatch and its companions.
//
// A BSTR points at its first character; the 32-bit byte length sits in the 4 bytes before it and
// a 16-bit terminator follows the text, so a BSTR is also a terminated string. The null BSTR is
// the empty string everywhere a length is asked for.
//
// A SAFEARRAY keeps its elements with the first index varying fastest. Its rgsabound lists the
// dimensions in the reverse of the order SafeArrayCreate was given them: rgsabound[cDims - 1]
// is the first (leftmost, fastest) dimension and rgsabound[0] the last. Readers of the structure
// (the script engine among them) rely on that order; the calls taking a dimension number
// (SafeArrayGetLBound...) count from 1 = the first dimension.
#pragma once
#include "platform/export.h"
#include "platform/unknown.h"

inline constexpr IID IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo = {0x00020401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using BSTR = OLECHAR*;
using VARTYPE = uint16_t;
using DISPID = LONG;
using MEMBERID = DISPID;
using HREFTYPE = DWORD;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_STREAM = 66,
    VT_STORAGE = 67,
    VT_STREAMED_OBJECT = 68,
    VT_STORED_OBJECT = 69,
    VT_BLOB_OBJECT = 70,
    VT_CF = 71,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
static_assert(sizeof(SAFEARRAYBOUND) == 8);

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];  // cDims entries, last dimension first (see above)
};
static_assert(sizeof(SAFEARRAY) == 24 && offsetof(SAFEARRAY, cbElements) == 4 && offsetof(SAFEARRAY, cLocks) == 8 &&
              offsetof(SAFEARRAY, pvData) == 12 && offsetof(SAFEARRAY, rgsabound) == 16);
using LPSAFEARRAY = SAFEARRAY*;

// fFeatures: how the elements are released, and who owns the descriptor and the data.
inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

struct IDispatch;
struct VARIANT;

// 16 bytes: the type at 0, the value at 8.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
static_assert(sizeof(VARIANT) == 16 && offsetof(VARIANT, lVal) == 8);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // the arguments, last one first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 16);

// The caller owns the three strings an Invoke fills in and frees them.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO* info);
    SCODE scode;
};
static_assert(sizeof(EXCEPINFO) == 32 && offsetof(EXCEPINFO, scode) == 28);

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;

inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// Dispatch failures, facility 2.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = VK_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = VK_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = VK_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = VK_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = VK_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = VK_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = VK_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = VK_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = VK_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = VK_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = VK_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = VK_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = VK_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = VK_HR(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = VK_HR(0x80020010);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = VK_HR(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = VK_HR(0x80020012);
inline constexpr HRESULT DISP_E_BUFFERTOOSMALL = VK_HR(0x80020013);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = VK_HR(0x8002802B);

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
// The one locale of this platform (English, United States).
inline constexpr LCID PLATFORM_USER_LCID = 0x0409;

// Type descriptions are not built on this platform: ITypeInfo is declared so that interfaces
// naming it can be passed through; GetTypeInfoCount answers 0 on the platform's objects.
struct ITypeComp;
struct ITypeLib;
struct TYPEATTR;
struct FUNCDESC;
struct VARDESC;
enum INVOKEKIND : DWORD {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* namesFetched) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* refType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dllName, BSTR* name, WORD* ordinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE refType, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
};
using LPDISPATCH = IDispatch*;

struct IEnumVARIANT : IUnknown {
    virtual HRESULT Next(ULONG celt, VARIANT* rgvar, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppenum) = 0;
};

extern "C" {
// Strings live in task memory. The length calls take the null BSTR as empty.
VKPLATFORM_API BSTR SysAllocString(const OLECHAR* text);
VKPLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: length zeros
VKPLATFORM_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
VKPLATFORM_API BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
VKPLATFORM_API BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
VKPLATFORM_API void SysFreeString(BSTR text);
VKPLATFORM_API UINT SysStringLen(BSTR text);
VKPLATFORM_API UINT SysStringByteLen(BSTR text);

VKPLATFORM_API void VariantInit(VARIANT* v);
// Releases what the value owns (strings, interfaces, arrays not held by reference) and leaves
// VT_EMPTY; DISP_E_BADVARTYPE for a type word it does not know, DISP_E_ARRAYISLOCKED for a
// locked array (both leave the variant untouched).
VKPLATFORM_API HRESULT VariantClear(VARIANT* v);
// A deep copy: new string, added reference, copied array; the target is cleared first.
VKPLATFORM_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
// As VariantCopy, with one level of VT_BYREF followed.
VKPLATFORM_API HRESULT VariantCopyInd(VARIANT* target, const VARIANT* source);

// Null when the type cannot be an element, dims is 0 or the total size does not fit in 31 bits.
VKPLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
VKPLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the elements by type (strings freed, interfaces released, variants cleared), the data
// and the descriptor; DISP_E_ARRAYISLOCKED while locked.
VKPLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
VKPLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* array);
VKPLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);  // E_UNEXPECTED when not locked
VKPLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
VKPLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
VKPLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* array);
VKPLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
VKPLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
VKPLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
VKPLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// indices[0] is the first dimension's index; DISP_E_BADINDEX outside the bounds.
VKPLATFORM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element);
// Copies out (new string, added reference, copied variant) and in (the old element released).
VKPLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* element);
VKPLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* element);
VKPLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

VKPLATFORM_API LCID GetUserDefaultLCID();
VKPLATFORM_API LCID GetSystemDefaultLCID();
}

// Test hook: BSTRs allocated and not yet freed.
VKPLATFORM_API long bstrLiveCount();
