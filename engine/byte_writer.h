#pragma once
// Appends fields to a byte buffer in network byte order (big-endian).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "engine/udp_payload_strategy.h"

class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
    ByteWriter& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
    ByteWriter& raw(std::initializer_list<std::uint8_t> v)
    {
        for (std::uint8_t b : v)  // not insert(): GCC 12 warns falsely on it at -O2
            bytes_.push_back(b);
        return *this;
    }
    ByteWriter& zeros(std::size_t n)
    {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};
