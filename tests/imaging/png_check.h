// Reads PNG files back for the PNG tests: their chunks, and their pixels
// through libpng's own reader.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A big-endian 32-bit field, as PNG stores lengths and sizes.
inline uint32_t Get32Be(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint8_t>(bytes[at + 3]);
}

// The chunks of a PNG file in their order, as type and data.
inline std::vector<std::pair<std::string, std::string>> ChunkList(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Get32Be(file, at);
        chunks.emplace_back(file.substr(at + 4, 4), file.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

// The data of each chunk of a PNG file by type (the first of each type).
inline std::map<std::string, std::string> Chunks(const std::string& file) {
    std::map<std::string, std::string> chunks;
    for (auto& [type, data] : ChunkList(file)) {
        chunks.emplace(type, std::move(data));
    }
    return chunks;
}

// The types of a PNG file's chunks in their order, a run of one type once
// ("IHDRIDATIEND" for any number of IDAT chunks).
inline std::string ChunkTypes(const std::string& file) {
    std::string types;
    for (const auto& chunk : ChunkList(file)) {
        if (types.size() < 4 || types.substr(types.size() - 4) != chunk.first) {
            types += chunk.first;
        }
    }
    return types;
}

// RGBA pixels of a PNG held in memory, read by libpng's reader (which checks
// every chunk's CRC and the stream's Adler-32); empty when it refuses them.
inline std::vector<uint8_t> DecodeRgba(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}
