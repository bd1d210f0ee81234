#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A block of bytes embedded in the program's read-only data: a 32-bit marker (always 1), a 32-bit
// little-endian length N, then the N bytes. Blocks are never written, moved or freed, so the
// content stays valid for the whole run and can be handed out without a copy.
class ByteBlock {
public:
    explicit constexpr ByteBlock(const unsigned char* block)
        : block_(block) {}

    const std::uint8_t* content() const { return block_ + 8; }

    std::size_t size() const {
        const unsigned char* n = block_ + 4;
        const std::int32_t length =
            static_cast<std::int32_t>(std::uint32_t(n[0]) | std::uint32_t(n[1]) << 8 |
                                      std::uint32_t(n[2]) << 16 | std::uint32_t(n[3]) << 24);
        return length > 0 ? static_cast<std::size_t>(length) : 0;
    }

    std::span<const std::uint8_t> bytes() const { return {content(), size()}; }

    friend bool operator==(const ByteBlock& a, const ByteBlock& b) { return a.block_ == b.block_; }

private:
    const unsigned char* block_;
};
