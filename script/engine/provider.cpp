// The provider protocol: provider entry, registration routine, message handler, and the
// EngineFactory that creates engines owned by itself.
#include <new>
#include "engine/engine_internal.h"
#include "platform/result_codes.h"

namespace vkscript {

namespace {

constexpr uint32_t registrationSelector = 0;
constexpr uint32_t registrationVersion = 1;
enum ProviderMessage : uint32_t { askSupported = 0, setVersion = 1, makeFactory = 2 };

class EngineFactoryObject final : public EngineFactory {
public:
    explicit EngineFactoryObject(MemoryHeapService* host) : host_(host) {}

    HRESULT QueryInterface(REFIID, void** result) override {
        // No interface is handed out, and the caller's pointer is nulled so that it holds nothing
        // stale.
        if (result) *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        // The count starts at 0, so a release before the first AddRef does nothing and does not
        // free the factory.
        if (count_ == 0) return 0;
        if (--count_ > 0) return count_;
        // The factory lives in a block of the host object's heap, behind the back pointer.
        MemoryHeapService* host = host_;
        void* block = reinterpret_cast<char*>(this) - sizeof(void*);
        // The host pointer was copied to a local because the member ends here. The host is
        // released last, since its heap must still take the block back.
        this->~EngineFactoryObject();
        host->freeBlock(block);
        host->Release();
        return 0;
    }
    ApiStatus createEngineForHost(uint32_t hostValue1, uint32_t hostValue2, HostCallback hostCallback,
                                  const char* languageCode, uint16_t creationWord, int32_t charsetTag, Engine** result,
                                  HostServices* services, uint32_t oleAllowed) override {
        // Passes itself along, so the new engine is tied to the factory that created it.
        return createEngine(hostValue1, hostValue2, hostCallback, languageCode, creationWord, charsetTag, result,
                            services, oleAllowed, this);
    }
    uint32_t forwardOperation(Engine* engine) override {
        return engine ? operationsOf(engine)->getEngineUserData(engine) : 0;
    }

private:
    MemoryHeapService* host_;  // one reference held
    uint32_t count_ = 0;       // the host takes the first reference
};

// The block: the back pointer to the host object, then the factory.
struct FactoryBlock {
    MemoryHeapService* host;
    alignas(void*) unsigned char factory[sizeof(EngineFactoryObject)];
};
// Release steps back exactly one pointer from the factory to find the block; padding in between
// would make it free a wrong address.
static_assert(offsetof(FactoryBlock, factory) == sizeof(void*));

EngineFactory* makeEngineFactory(MemoryHeapService* host) {
    if (!host) return nullptr;
    void* memory = host->allocate(generalHeap, sizeof(FactoryBlock), alloc::zeroFill);
    if (!memory) return nullptr;
    auto* block = static_cast<FactoryBlock*>(memory);
    block->host = host;
    auto* factory = new (block->factory) EngineFactoryObject(host);
    // Taken only once the allocation has succeeded, so a failure leaves the host's count
    // unchanged. The last Release of the factory gives this reference back.
    host->AddRef();
    return factory;
}

int32_t engineProviderHandler(uint32_t message, uintptr_t argument, uintptr_t) {
    switch (message) {
        case askSupported:
            // An argument of 3 is supported and answers 1; 2 answers 0.
            return argument > 2 ? 1 : 0;
        case setVersion: {
            auto* record = reinterpret_cast<ProviderRegistration*>(argument);
            if (!record) return -1;
            record->version = providerVersion;
            return 0;
        }
        // A null host or a failed allocation comes back as 0, unlike the -1 of an unknown message.
        case makeFactory:
            return static_cast<int32_t>(
                reinterpret_cast<uintptr_t>(makeEngineFactory(reinterpret_cast<MemoryHeapService*>(argument))));
        default:
            return -1;
    }
}

ProviderRegistration* registerEngineProvider(ProviderRegistration* record, uintptr_t) {
    if (!record) return nullptr;
    record->version = providerVersion;
    record->handler = &engineProviderHandler;
    return record;
}

}  // namespace

// Start of the chain: the routine returned here fills in a record with the message handler, the
// handler makes the factory, and the factory creates engines. Only the low 16 bits of version
// count, so 0x00050001 is accepted and 2 gets null.
extern "C" VKSCRIPT_API RegistrationRoutine getRegistrationHandler(uint32_t selector, uint32_t version) {
    if (selector == registrationSelector && (version & 0xFFFF) == registrationVersion) return &registerEngineProvider;
    return nullptr;
}

}  // namespace vkscript
