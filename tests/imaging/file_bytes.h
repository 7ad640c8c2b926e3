// Bytes of encoded files, held in strings: literals and little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

inline uint32_t Get16(const std::string& file, size_t at) {
    return static_cast<uint8_t>(file.at(at)) | static_cast<uint8_t>(file.at(at + 1)) << 8;
}

inline uint32_t Get32(const std::string& file, size_t at) {
    return Get16(file, at) | Get16(file, at + 2) << 16;
}
