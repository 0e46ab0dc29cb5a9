// OMXRESULT: the toolkit's result word, an HRESULT with a category nibble in bits 20-23, and the
// toolkit's own codes.
#pragma once
#include <cstdint>
#include "platform/types.h"

// Where a failure arose; travels to the host, never read back by the toolkit.
enum class OmxCategory : uint32_t {
    general = 1,    // successes, and a few plain failures
    failure = 2,    // a failing OLE call or check
    embedding = 4,  // creating or loading an embedded object
    session = 6,    // OLE initialisation, message filter, language resources
    resources = 7,  // root storages, memory and resource exhaustion
};

class OMXRESULT {
public:
    constexpr OMXRESULT() = default;
    constexpr explicit OMXRESULT(uint32_t word) : word_(word) {}
    // The word of an HRESULT: the category OR-ed in at bit 20.
    static constexpr OMXRESULT of(HRESULT hr, OmxCategory category) {
        return OMXRESULT(static_cast<uint32_t>(hr) | (static_cast<uint32_t>(category) << 20));
    }
    // A passed-on OLE result: category 1 when it succeeded, else the failure category given.
    static constexpr OMXRESULT fromCall(HRESULT hr, OmxCategory onFailure = OmxCategory::failure) {
        return of(hr, hr >= 0 ? OmxCategory::general : onFailure);
    }

    constexpr uint32_t word() const { return word_; }
    // The sign alone decides, never the category.
    constexpr bool succeeded() const { return static_cast<int32_t>(word_) >= 0; }
    constexpr bool failed() const { return !succeeded(); }
    constexpr uint32_t category() const { return (word_ >> 20) & 0xF; }
    // What a COM interface method of the toolkit hands to OLE: category and bits 24-30 removed.
    constexpr HRESULT forCom() const { return static_cast<HRESULT>(word_ & 0x800fffffu); }

    constexpr bool operator==(const OMXRESULT& other) const = default;

private:
    uint32_t word_ = 0x00100000;
};

inline constexpr OMXRESULT OMX_S_OK{0x00100000};
inline constexpr OMXRESULT OMX_S_FALSE{0x00100001};
// Success of setting an interface holder without a check.
inline constexpr OMXRESULT OMX_S_UNCHECKED{0x00200000};
inline constexpr OMXRESULT OMX_E_NOTIMPLEMENTED{0x80204001};
inline constexpr OMXRESULT OMX_E_FAILED{0x80204005};
inline constexpr OMXRESULT OMX_E_UNEXPECTEDSTATE{0x8020FFFF};
inline constexpr OMXRESULT OMX_E_OUTOFMEMORY{0x8077000E};

// The toolkit's own codes (facility 9), as HRESULTs; as words they carry category 2.
inline constexpr HRESULT OMX_E_SHARENOTLOADED = static_cast<HRESULT>(0x80090001);
inline constexpr HRESULT OMX_E_MESSAGEQUEUETOOSMALL = static_cast<HRESULT>(0x80090002);
inline constexpr HRESULT OMX_E_ALREADYSETUP = static_cast<HRESULT>(0x80090003);
inline constexpr HRESULT OMX_E_SHUTDOWNNOTOK = static_cast<HRESULT>(0x80090004);
inline constexpr HRESULT OMX_E_WRONGINTERFACE = static_cast<HRESULT>(0x80090005);
inline constexpr HRESULT OMX_E_COULDNOTCHECKINTERFACE = static_cast<HRESULT>(0x80090006);
inline constexpr HRESULT OMX_E_ENUMERATIONENDED = static_cast<HRESULT>(0x80090007);
inline constexpr HRESULT OMX_E_UIDEACTIVATIONREJECTED = static_cast<HRESULT>(0x80090008);
inline constexpr HRESULT OMX_E_VERSIONMISMATCH = static_cast<HRESULT>(0x80090009);
// A success code: the severity bit is clear.
inline constexpr HRESULT OMX_E_LOADEDUSERLANGUAGE = static_cast<HRESULT>(0x0009000A);
inline constexpr HRESULT OMX_E_STRUCTURENULL = static_cast<HRESULT>(0x8009000B);
inline constexpr HRESULT OMX_E_STRUCTUREINVALID = static_cast<HRESULT>(0x8009000C);
inline constexpr HRESULT OMX_E_RESOURCELOADFAILURE = static_cast<HRESULT>(0x8009000D);
inline constexpr HRESULT OMX_E_NOLANGUAGERESOURCE = static_cast<HRESULT>(0x8009000E);
inline constexpr HRESULT OMX_E_RESINITFAILED = static_cast<HRESULT>(0x8009000F);
inline constexpr HRESULT OMX_E_LANGUAGEALREADYSET = static_cast<HRESULT>(0x80090010);
inline constexpr HRESULT OMX_E_NOMATCH = static_cast<HRESULT>(0x80090011);
inline constexpr HRESULT OMX_E_NOSPACE = static_cast<HRESULT>(0x80090012);
inline constexpr HRESULT OMX_E_BADLINKSOURCE = static_cast<HRESULT>(0x80090013);
inline constexpr HRESULT OMX_E_APPNOTAVAILABLE = static_cast<HRESULT>(0x80090014);
inline constexpr HRESULT OMX_E_APPNOTREGISTERED = static_cast<HRESULT>(0x80090015);
inline constexpr HRESULT OMX_E_NOSTORAGE = static_cast<HRESULT>(0x80090016);
inline constexpr HRESULT OMX_E_STORAGETARGETINUSE = static_cast<HRESULT>(0x80090017);
inline constexpr HRESULT OMX_E_NOSTREAM = static_cast<HRESULT>(0x80090018);
inline constexpr HRESULT OMX_E_STREAMTARGETINUSE = static_cast<HRESULT>(0x80090019);
inline constexpr HRESULT OMX_E_NOLOCKBYTES = static_cast<HRESULT>(0x8009001A);

// The word of one of the toolkit's own codes.
constexpr OMXRESULT omxFailure(HRESULT code) { return OMXRESULT::of(code, OmxCategory::failure); }
