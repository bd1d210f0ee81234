#pragma once

#include <atomic>
#include <type_traits>

// A service the program reaches through one process-wide pointer: a function, or a table of
// functions. The program calls what get() gives; tests put a stand-in in place with a
// ScopedOverride. Reading is lock-free and safe from any thread; a replacement reaches the calls
// that read the pointer after it.
template <typename Pointer>
requires std::is_pointer_v<Pointer>
class Replaceable {
public:
    explicit constexpr Replaceable(Pointer real) noexcept
        : current_(real) {}
    Replaceable(const Replaceable&) = delete;
    Replaceable& operator=(const Replaceable&) = delete;

    Pointer get() const noexcept { return current_.load(std::memory_order_acquire); }

private:
    template <typename> friend class ScopedOverride;

    std::atomic<Pointer> current_;
};

// Puts `replacement` in place of `service` for its own lifetime, then restores what it replaced.
// Overrides of one service nest and end in the reverse order of their start.
template <typename Pointer> class ScopedOverride {
public:
    ScopedOverride(Replaceable<Pointer>& service,
                   std::type_identity_t<Pointer> replacement) noexcept
        : service_(service)
        , previous_(service.current_.exchange(replacement, std::memory_order_acq_rel)) {}
    ~ScopedOverride() { service_.current_.store(previous_, std::memory_order_release); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Replaceable<Pointer>& service_;
    Pointer previous_;
};
