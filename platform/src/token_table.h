// Handle tokens of the window and drawing areas: a kind tag, a slot and a generation, so that a
// stale handle, garbage or a handle of another kind never finds an object.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// token = kind << 28 | (slot + 1) << 8 | generation; never 0, never all ones.
template <typename T>
class TokenTable {
public:
    explicit TokenTable(uint32_t kind) : kind_(kind) {}

    uint32_t add(std::shared_ptr<T> object) {
        uint32_t slot = 0;
        while (slot < slots_.size() && slots_[slot].object) ++slot;
        if (slot == slots_.size()) {
            if (slot >= kMaxSlots) return 0;
            slots_.emplace_back();
        }
        Slot& s = slots_[slot];
        s.object = std::move(object);
        s.generation = (s.generation + 1) & 0xFF;
        ++live_;
        return kind_ << 28 | (slot + 1) << 8 | s.generation;
    }
    std::shared_ptr<T> find(uint32_t token) const {
        uint32_t slot = 0;
        return decode(token, slot) ? slots_[slot].object : nullptr;
    }
    std::shared_ptr<T> remove(uint32_t token) {
        uint32_t slot = 0;
        if (!decode(token, slot)) return nullptr;
        --live_;
        return std::move(slots_[slot].object);
    }
    size_t live() const { return live_; }
    template <typename F>
    void forEach(F&& f) const {
        for (const Slot& s : slots_)
            if (s.object) f(s.object);
    }

private:
    static constexpr uint32_t kMaxSlots = (1u << 20) - 2;
    struct Slot {
        std::shared_ptr<T> object;
        uint32_t generation = 0;
    };
    bool decode(uint32_t token, uint32_t& slot) const {
        if ((token >> 28) != kind_) return false;
        uint32_t field = (token >> 8) & 0xFFFFF;
        if (field == 0 || field > slots_.size()) return false;
        slot = field - 1;
        return slots_[slot].object && slots_[slot].generation == (token & 0xFF);
    }
    uint32_t kind_;
    std::vector<Slot> slots_;
    size_t live_ = 0;
};

template <typename H>
uint32_t tokenOf(H handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
template <typename H>
H handleOf(uint32_t token) {
    return reinterpret_cast<H>(static_cast<uintptr_t>(token));
}
