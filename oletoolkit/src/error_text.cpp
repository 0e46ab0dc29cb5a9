// GetErrorText: named codes, then the OLE code ranges, then facility and code.
#include "oletoolkit/error_text.h"

#include <cstdio>
#include <cstdint>
#include <initializer_list>

namespace {

// Turns an HRESULT into readable text, going from the most specific source to the least: an exact
// row in the table of names, then a range of OLE codes, then just the facility and the number. The
// two table writers fill g_text themselves and report whether they did, so GetErrorText stops at
// the first that succeeds. The returned pointer is g_text itself, so the next call overwrites the
// text and a caller that wants to keep it must copy it.
struct NamedCode {
    uint32_t code;
    const char* name;
    const char* explanation;  // null: the name alone
};

constexpr NamedCode kNamedCodes[] = {
    {0x00000000, "S_OK", nullptr},
    {0x80004001, "E_NOTIMPL", "not implemented"},
    {0x80004002, "E_NOINTERFACE", "no such interface supported"},
    {0x80004003, "E_POINTER", "invalid pointer"},
    {0x80004004, "E_ABORT", "operation aborted"},
    {0x80004005, "E_FAIL", "unspecified error"},
    {0x8000FFFF, "E_UNEXPECTED", "relatively catastrophic failure"},
    {0x80040000, "OLE_E_OLEVERB", "invalid OLEVERB structure"},
    {0x80040001, "OLE_E_ADVF", "invalid advise flags"},
    {0x80040002, "OLE_E_ENUM_NOMORE", "can't enumerate any more, associated data missing"},
    {0x80040003, "OLE_E_ADVISENOTSUPPORTED", "this implementation doesn't take advises"},
    {0x80040004, "OLE_E_NOCONNECTION", "there is no connection for this connection id"},
    {0x80040005, "OLE_E_NOTRUNNING", "need run the object to perform this operation"},
    {0x80040006, "OLE_E_NOCACHE", "there is no cache to operate on"},
    {0x80040007, "OLE_E_BLANK", "Uninitialized object"},
    {0x80040008, "OLE_E_CLASSDIFF", "linked object's source class has changed "},
    {0x80040009, "OLE_E_CANT_GETMONIKER", "not able to get the moniker of the object"},
    {0x8004000A, "OLE_E_CANT_BINDTOSOURCE", "not able to bind to the source"},
    {0x8004000B, "OLE_E_STATIC", "object is static, operation not allowed"},
    {0x8004000C, "OLE_E_PROMPTSAVECANCELLED", "user cancelled out of save dialog"},
    {0x8004000D, "OLE_E_INVALIDRECT", "invalid rectangle "},
    {0x8004000E, "OLE_E_WRONGCOMPOBJ", "compobj.dll is too old for ole2.dll initialized"},
    {0x8004000F, "OLE_E_INVALIDHWND", "invalid window handle"},
    {0x80040010, "OLE_E_NOT_INPLACEACTIVE", "object is not in an inplace active state"},
    {0x80040011, "OLE_E_CANTCONVERT", "not able to convert the object"},
    {0x80070005, "E_ACCESSDENIED", "general access denied error"},
    {0x80070006, "E_HANDLE", "invalid handle"},
    {0x8007000E, "E_OUTOFMEMORY", "ran out of memory"},
    {0x80070057, "E_INVALIDARG", "one or more arguments are invalid"},
    {0x80090001, "OMX_E_SHARENOTLOADED", "Share.exe not loaded"},
    {0x80090002, "OMX_E_MESSAGEQUEUETOOSMALL", "Windows message queue is too small"},
    {0x80090003, "OMX_E_ALREADYSETUP", "The Setup method was already called for this class"},
    {0x80090004, "OMX_E_SHUTDOWNNOTOK", "Shutdown is not possible at this time"},
    {0x80090005, "OMX_E_WRONGINTERFACE", "The IID did not match the one expected"},
    {0x80090006, "OMX_E_COULDNOTCHECKINTERFACE", "Error doing the requested interface check"},
    {0x80090007, "OMX_E_ENUMERATIONENDED", "an enumeration of verbs, formats, etc., has ended"},
    {0x80090008, "OMX_E_UIDEACTIVATIONREJECTED", "UI Active Inplace object rejects UI Deactivation"},
    {0x80090009, "OMX_E_VERSIONMISMATCH", "DLL Version does not match value passed to COmxControl::Setup"},
    {0x0009000A, "OMX_E_LOADEDUSERLANGUAGE", "Cannot find resource DLL in User's language"},
    {0x8009000B, "OMX_E_STRUCTURENULL", "Necessary structure was not passed in"},
    {0x8009000C, "OMX_E_STRUCTUREINVALID", "Necessary structure is invalid"},
    {0x8009000D, "OMX_E_RESOURCELOADFAILURE", "Error loading resources"},
    {0x8009000E, "OMX_E_NOLANGUAGERESOURCE", "No resource available in the language requested"},
    {0x8009000F, "OMX_E_RESINITFAILED", "Initialization of resources failed"},
    {0x80090010, "OMX_E_LANGUAGEALREADYSET", "Trying to set same or new language"},
    {0x80090011, "OMX_E_NOMATCH", "No property matches"},
    {0x80090012, "OMX_E_NOSPACE", "Insufficient buffer space"},
    {0x80090013, "OMX_E_BADLINKSOURCE", "Unable to resolve link source"},
    {0x80090014, "OMX_E_APPNOTAVAILABLE", "Unable to launch server application"},
    {0x80090015, "OMX_E_APPNOTREGISTERED", "Server application not in registration db"},
};

// Both ends belong to the range. The bounds include the facility as well as the code: the leading
// 4 in 0x40100 is facility 4, FACILITY_ITF.
struct CodeRange {
    uint32_t first;  // low 20 bits
    uint32_t last;
    const char* format;  // takes the offset twice, as %lx and %ld
};

// The ranges do not overlap, so their order does not affect the result. They leave gaps:
// 0x80040160 lies in none of them and comes out as "Error, facility Unknown, code 0x80040160". A
// new format must take a long as %lx first and as %ld second.
constexpr CodeRange kOleRanges[] = {
    {0x40000, 0x400FF, "Generic OLE code 0x%lx=%ld. (see ole2.h)"},
    {0x40100, 0x4010F, "DRAGDROP code 0x%lx=%ld. Interfaces=IDropSource/IDropTarget; see ole2.h"},
    {0x40110, 0x4011F, "CLASSFACTORY code 0x%lx=%ld. Interface=IClassFactory"},
    {0x40120, 0x4012F, "MARSHAL code 0x%lx=%ld. IMarshal, IStdMarshalInfo, marshal apis"},
    {0x40130, 0x4013F, "DATA code 0x%lx=%ld. Interfaces=IOleDataObject; see dvobj.h"},
    {0x40140, 0x4014F, "VIEW code 0x%lx=%ld. Interfaces=IViewObject; see dvobj.h"},
    {0x40150, 0x4015F, "REGDB code 0x%lx=%ld. API, reg.dat manipulation"},
    {0x40170, 0x4017F, "CACHE code 0x%lx=%ld. Interfaces=IOleCache"},
    {0x40180, 0x4018F, "OLEOBJ code 0x%lx=%ld. Interfaces=IOleObject"},
    {0x40190, 0x4019F, "CLIENTSITE code 0x%lx=%ld. Interfaces=IOleClientSite"},
    {0x401A0, 0x401AF, "INPLACE code 0x%lx=%ld. Interfaces: IOleWindow, IOleInPlace*"},
    {0x401B0, 0x401BF, "ENUM code 0x%lx=%ld. Interfaces: IEnum*"},
    {0x401C0, 0x401CF, "CONVERT10 code 0x%lx=%ld. API: OleConvertXXX routines"},
    {0x401D0, 0x401DF, "CLIPBRD code 0x%lx=%ld. API: OleXXXClipboard routines"},
    {0x401E0, 0x401EF,
     "MK code 0x%lx=%ld. Interfaces=IMoniker,IBindCtx,IRunningObjectTable,    "
     "IParseDisplayName,IOleContainer,IOleItermContainer,IOleLink;    see moniker.h"},
    {0x401F0, 0x401FF, "COMPOBJ code 0x%lx=%ld. API: Co*; see compobj.h"},
};

// Facilities without a case here, such as 4 and 9, read "Unknown"; the full code printed beside
// the name still identifies them.
const char* facilityName(uint32_t facility) {
    switch (facility) {
        case 0:
            return "GENERAL";
        case 1:
            return "RPC";
        case 2:
            return "DISPATCH";
        case 3:
            return "STORAGE";
        case 7:
            return "WIN32";
        case 8:
            return "WINDOWS";
        case 10:
            return "CONTROL";
        default:
            return "Unknown";
    }
}

char g_text[512];

// Bit 31 of an HRESULT is its severity: set for failure, clear for success.
const char* outcome(uint32_t code) { return (code & 0x80000000u) ? "Error" : "Success"; }

bool writeNamed(uint32_t code) {
    for (const NamedCode& row : kNamedCodes) {
        // All 32 bits must agree, severity included: 0x0009000A finds its row, while 0x8009000A
        // finds none and ends up in the facility text.
        if (row.code != code) continue;
        // A row without an explanation gives the bare name, "S_OK"; 0x80004005 gives "E_FAIL
        // (unspecified error)".
        if (row.explanation)
            std::snprintf(g_text, sizeof g_text, "%s (%s)", row.name, row.explanation);
        else
            std::snprintf(g_text, sizeof g_text, "%s", row.name);
        return true;
    }
    return false;
}

bool writeOleRange(uint32_t code) {
    for (const CodeRange& range : kOleRanges) {
        // The bounds carry no severity bit, so the code is tried as a failure and then as a
        // success. 0x800401F0 becomes 0x401F0 in the first round and matches COMPOBJ. 0x00040102
        // becomes 0x80040102 there, above every range, and matches DRAGDROP in the second round,
        // where it is left unchanged.
        for (uint32_t form : {0x80000000u, 0u}) {
            uint32_t low = code ^ form;
            if (low < range.first || low > range.last) continue;
            // The text shows the distance from the start of the range, not the code's low word:
            // 0x80040154 is 4 in the REGDB range that starts at 0x40150, and 0x8004002A reads
            // "0x2a=42" in the generic one.
            unsigned long offset = (low - range.first) & 0xFFFF;
            char rangeText[256];
            std::snprintf(rangeText, sizeof rangeText, range.format, offset, static_cast<long>(offset));
            std::snprintf(g_text, sizeof g_text, "code 0x%lx -> %s, %s", static_cast<unsigned long>(code),
                          outcome(code), rangeText);
            return true;
        }
    }
    return false;
}

}  // namespace

// The names must be tried before the ranges, because some codes are in both: 0x80040007 gives
// "OLE_E_BLANK (Uninitialized object)", where the range would only say generic code 7. The last
// branch accepts whatever is left, so the result is never null.
const char* GetErrorText(HRESULT hr) {
    uint32_t code = static_cast<uint32_t>(hr);
    if (!writeNamed(code) && !writeOleRange(code)) {
        // The mask drops the top three bits, severity among them, and leaves the facility:
        // 0x80070002 yields 7 and reads "Error, facility WIN32, code 0x80070002".
        std::snprintf(g_text, sizeof g_text, "%s, facility %s, code 0x%lx", outcome(code),
                      facilityName((code & 0x1fff0000u) >> 16), static_cast<unsigned long>(code));
    }
    return g_text;
}
