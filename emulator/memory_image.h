#pragma once

#include "portio/result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zunova::emulator {

// A raw memory image file mapped shared into memory, so that every change reaches the
// file at once and other programs (or a reopened player) see it.
class MemoryImage {
public:
    // Makes the file with bytes of erased flash (0xFF). An existing file is replaced only
    // when replace is set; otherwise it is left untouched and the call fails.
    static Result<std::unique_ptr<MemoryImage>> Create(const std::string& path, std::uint64_t bytes,
                                                       bool replace = true);
    // Maps an existing file, which must hold exactly bytes.
    static Result<std::unique_ptr<MemoryImage>> Open(const std::string& path, std::uint64_t bytes);
    ~MemoryImage();
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    std::span<std::uint8_t> Bytes() { return {data_, size_}; }

private:
    MemoryImage(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    static Result<std::unique_ptr<MemoryImage>> Map(int fd, const std::string& path, std::uint64_t bytes);

    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace zunova::emulator
