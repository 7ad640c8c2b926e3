// Output sinks of the encoders.
//
// An encoder appends its bytes to a sink; a sink takes at most `capacity`
// bytes in all, sized in advance from the bitmap, and a write that would pass
// it throws CXGL_TextException code 11 "Buffer overflow while encoding.\n"
// without storing any of its bytes.
//
// CXGL_DataSink collects into memory. CXGL_FileSink streams to a file
// through a buffer of at most kBufferBytes, so a page-sized image is never
// held whole in memory (a run of bytes larger than the buffer, such as the
// pixels of a metafile's bitmap, goes from the caller's memory straight to
// the file). The bytes go to a temporary file in the same folder, which
// Close syncs to disk and then renames to the file's name: a file under that
// name is always whole, even after a crash of the system. A sink destroyed
// without Close (an encoder stopped with an exception) and a Close that
// fails remove the temporary file and leave whatever had that name before
// untouched. Only a device or a pipe (such as /dev/null) is written
// directly.
//
// Formats that patch earlier bytes (TIFF writes its header and directory
// offsets last) use WriteAt, under the same capacity rule, and GetLength.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/heap_block.h"
#include "imaging/object.h"

class CXGL_DataSink : public CXGL_Object {
public:
    CXGL_DataSink() = default;
    ~CXGL_DataSink() override;
    CXGL_DataSink(const CXGL_DataSink&) = delete;
    CXGL_DataSink& operator=(const CXGL_DataSink&) = delete;

    // Collects into `buffer` (the caller's, at least `capacity` bytes).
    void Attach(std::u16string_view name, uint8_t* buffer, uint64_t capacity);
    // Collects into a heap block of `capacity` bytes of its own. 0, or -1 when
    // the block cannot be allocated.
    int OpenMemory(std::u16string_view name, uint64_t capacity);

    // Appends `count` bytes and returns count.
    size_t Write(size_t count, const void* bytes);
    void PutByte(uint8_t value) {
        if (m_uiLength < m_uiCapacity && m_uiLength - m_uiWindowStart < m_uiWindowSize) {
            m_pBuffer[m_uiLength++ - m_uiWindowStart] = value;
            return;
        }
        Write(1, &value);
    }
    // Writes `count` bytes at `offset`: over bytes written before, and past
    // the end after a gap of zero bytes. The length becomes the larger of the
    // length and offset + count.
    void WriteAt(uint64_t offset, size_t count, const void* bytes);

    // The output file name; empty for none.
    const std::u16string& GetName() const { return m_tcpName; }
    // Bytes written so far (the highest offset written, for WriteAt).
    uint64_t GetLength() const { return m_uiLength; }
    uint64_t GetCapacity() const { return m_uiCapacity; }

    // A copy of the bytes of a memory sink (OpenMemory or Attach); the sink is
    // released.
    std::vector<uint8_t> TakeCopy();
    // Releases the buffer; the sink takes nothing more.
    virtual void Close();

protected:
    // Collects through `window` (windowSize bytes), at most `capacity` bytes.
    void AttachWindow(std::u16string_view name, uint8_t* window, size_t windowSize,
                      uint64_t capacity);
    // The window is full: its bytes move on and it starts over empty. A
    // memory sink's window holds the whole capacity, so it never spills.
    virtual void Spill() {}
    // Rewrites bytes that have already left the window.
    virtual void PatchSpilled(uint64_t, size_t, const uint8_t*) {}
    // Appends a run at least as large as the window without passing it
    // through the window; false when the sink cannot.
    virtual bool WriteThrough(const uint8_t*, size_t) { return false; }

    uint8_t* m_pBuffer = nullptr;  // the window: bytes from m_uiWindowStart on
    uint64_t m_uiLength = 0;
    uint64_t m_uiCapacity = 0;
    std::u16string m_tcpName;
    size_t m_uiWindowSize = 0;
    uint64_t m_uiWindowStart = 0;

private:
    XH_HeapBlock m_pOwnedBlock;  // the block of OpenMemory
};

class CXGL_FileSink : public CXGL_DataSink {
public:
    // Buffer between the encoder and the file.
    static constexpr size_t kBufferBytes = 256 * 1024;

    CXGL_FileSink() = default;
    ~CXGL_FileSink() override;

    // Creates the temporary file for `name` and gets ready to take up to
    // `capacity` bytes. 0 on success; -1 on failure (traced), with nothing
    // left on disk.
    virtual int Open(std::u16string_view name, uint64_t capacity);
    // Writes what is still buffered, closes the file and gives it its name.
    // When that fails the sink is closed all the same, the temporary file is
    // removed and code -1 is thrown.
    void Close() override;
    // Closes the sink and removes what it wrote, as after a failed encoding.
    void Discard();
    bool IsOpen() const { return m_iFile >= 0; }
    // Where the bytes go until Close: the temporary file, or the name itself
    // for a device or a pipe. Empty when not open.
    const std::string& GetWorkPath() const { return m_tcpWorkPath; }

    // The prefix of the temporary files' names.
    static constexpr const char* kTempPrefix = ".pageloom-";

protected:
    void Spill() override;
    void PatchSpilled(uint64_t offset, size_t count, const uint8_t* bytes) override;
    bool WriteThrough(const uint8_t* bytes, size_t count) override;

private:
    // pwrite of all the bytes; 0, or the error number.
    int WriteFileAt(uint64_t offset, const uint8_t* bytes, size_t count);
    [[noreturn]] static void ThrowWriteError(const std::u16string& name, int error);

    int m_iFile = -1;
    std::unique_ptr<uint8_t[]> m_pBlock;
    std::string m_tcpPath;      // the file's name, native
    std::string m_tcpWorkPath;  // what is written until Close
};

// The little-endian fields of a file format's headers and records, appended
// to a sink one by one: each format's writer names its fields as it puts them.
class CXGL_FieldOut {
public:
    explicit CXGL_FieldOut(CXGL_DataSink* sink) : m_pSink(sink) {}

    void Put8(uint8_t value) { m_pSink->PutByte(value); }
    void Put16(uint16_t value) {
        m_pSink->PutByte(static_cast<uint8_t>(value));
        m_pSink->PutByte(static_cast<uint8_t>(value >> 8));
    }
    void Put32(uint32_t value) {
        Put16(static_cast<uint16_t>(value));
        Put16(static_cast<uint16_t>(value >> 16));
    }
    void PutBytes(const void* bytes, size_t count) { m_pSink->Write(count, bytes); }
    void PutZeros(size_t count) {
        static const uint8_t zeros[256] = {};
        for (size_t n = 0; count > 0; count -= n) {
            n = std::min(count, sizeof zeros);
            m_pSink->Write(n, zeros);
        }
    }

private:
    CXGL_DataSink* m_pSink;
};

// Runs a sink write on behalf of a C library (libjpeg, libpng, libtiff),
// through whose frames no exception may pass: true when it succeeded;
// otherwise false, with the first exception kept in `failure` for the caller
// to throw once the library has returned.
template <typename Write>
bool XH_WriteKeepingFailure(std::exception_ptr& failure, Write&& write) noexcept {
    try {
        write();
        return true;
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
        return false;
    }
}
