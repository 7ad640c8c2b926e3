// Buffered, little-endian output of a metafile: the metafile encoder knows
// every record's size before it starts, so it writes its file front to back
// in one pass through this writer and never seeks.
//
// Small fields collect in a buffer of kBufferBytes; a run of bytes at least
// that large (the pixels of a bitmap record) goes from the caller's memory
// straight to the file, so a page-sized picture is never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/object.h"

class CXGL_MetafileWriter : public CXGL_Object {
public:
    static constexpr size_t kBufferBytes = 64 * 1024;

    CXGL_MetafileWriter() = default;
    // Closes a file still open; the bytes written so far stay in it.
    ~CXGL_MetafileWriter() override;
    CXGL_MetafileWriter(const CXGL_MetafileWriter&) = delete;
    CXGL_MetafileWriter& operator=(const CXGL_MetafileWriter&) = delete;

    // Creates the file, or empties an existing one. 0, or the error number
    // (traced) when it cannot be created; nothing is created then.
    int Create(std::u16string_view name);
    // Collects the bytes in memory instead of a file.
    void CreateMemory();
    bool IsOpen() const { return m_iFile >= 0 || m_bMemory; }

    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void PutBytes(const void* bytes, size_t count);
    // `count` zero bytes.
    void PutZeros(size_t count);

    // Bytes written so far.
    uint64_t GetLength() const { return m_uiLength; }

    // Writes what is still buffered and closes the file. A failure to write,
    // here or earlier, throws code -1 "Writing file <name> failed."; the file
    // is closed all the same.
    void Close();
    // The bytes collected by CreateMemory; the writer is closed.
    std::vector<uint8_t> TakeBytes();

private:
    void Flush();
    [[noreturn]] void ThrowWriteError(int error);

    int m_iFile = -1;
    bool m_bMemory = false;
    std::vector<uint8_t> m_zMemory;
    std::u16string m_tcpName;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_uiUsed = 0;
    uint64_t m_uiLength = 0;
};
