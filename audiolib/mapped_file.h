#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace audiolib {

// A file mapped read-only into memory, so file streams read their bytes in place like memory
// streams.
class MappedFile {
public:
    static std::unique_ptr<MappedFile> open(const char* path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}

    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace audiolib
