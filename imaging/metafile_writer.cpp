#include "imaging/metafile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"
#include "imaging/image_error.h"

namespace {

// write() of all the bytes; 0, or the error number.
int WriteAll(int file, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(file, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

CXGL_MetafileWriter::~CXGL_MetafileWriter() {
    if (IsOpen()) {
        try {
            Close();
        } catch (const CXGL_TextException&) {
            // Already traced; a destructor has nobody left to tell.
        }
    }
}

int CXGL_MetafileWriter::Create(std::u16string_view name) {
    if (IsOpen()) {
        try {
            Close();
        } catch (const CXGL_TextException&) {
            // The earlier file's failure does not concern the new one.
        }
    }
    m_pBuffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (!m_pBuffer) {
        XH_Trace("CXGL_MetafileWriter::Create - no buffer, ErrorCode: 0x%x\r\n", ENOMEM);
        return ENOMEM;
    }
    const std::string path = XH_NativePath(name);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) {
        const int error = errno;
        XH_Trace("CXGL_MetafileWriter::Create - open(%s) failed, ErrorCode: 0x%x\r\n", path.c_str(),
                 error);
        m_pBuffer.reset();
        return error;
    }
    m_iFile = file;
    m_tcpName.assign(name);
    m_uiUsed = 0;
    m_uiLength = 0;
    return 0;
}

void CXGL_MetafileWriter::CreateMemory() {
    if (IsOpen()) {
        try {
            Close();
        } catch (const CXGL_TextException&) {
            // The earlier file's failure does not concern the new output.
        }
    }
    m_bMemory = true;
    m_zMemory.clear();
    m_tcpName.clear();
    m_uiUsed = 0;
    m_uiLength = 0;
}

std::vector<uint8_t> CXGL_MetafileWriter::TakeBytes() {
    std::vector<uint8_t> bytes = std::move(m_zMemory);
    m_zMemory = {};
    m_bMemory = false;
    m_uiLength = 0;
    return bytes;
}

void CXGL_MetafileWriter::Put16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PutBytes(bytes, sizeof bytes);
}

void CXGL_MetafileWriter::Put32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    PutBytes(bytes, sizeof bytes);
}

void CXGL_MetafileWriter::PutBytes(const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (m_bMemory) {
        m_zMemory.insert(m_zMemory.end(), from, from + count);
        m_uiLength += count;
        return;
    }
    if (count >= kBufferBytes) {
        // Large runs skip the buffer: they are written where they lie.
        Flush();
        if (int error = WriteAll(m_iFile, from, count)) {
            ThrowWriteError(error);
        }
        m_uiLength += count;
        return;
    }
    if (count > kBufferBytes - m_uiUsed) {
        Flush();
    }
    std::memcpy(m_pBuffer.get() + m_uiUsed, from, count);
    m_uiUsed += count;
    m_uiLength += count;
}

void CXGL_MetafileWriter::PutZeros(size_t count) {
    static const uint8_t zeros[256] = {};
    while (count > 0) {
        const size_t n = count < sizeof zeros ? count : sizeof zeros;
        PutBytes(zeros, n);
        count -= n;
    }
}

void CXGL_MetafileWriter::Flush() {
    if (m_uiUsed == 0) {
        return;
    }
    const size_t used = m_uiUsed;
    m_uiUsed = 0;
    if (int error = WriteAll(m_iFile, m_pBuffer.get(), used)) {
        ThrowWriteError(error);
    }
}

void CXGL_MetafileWriter::ThrowWriteError(int error) {
    XH_Trace("CXGL_MetafileWriter - writing %s failed, ErrorCode: 0x%x\r\n",
             XH_U8(m_tcpName).c_str(), error);
    ThrowImageError(XH_IMGERR_OPEN, u"Writing file " + m_tcpName + u" failed.");
}

void CXGL_MetafileWriter::Close() {
    if (m_bMemory) {
        TakeBytes();
        return;
    }
    if (!IsOpen()) {
        return;
    }
    int error = 0;
    if (m_uiUsed > 0) {
        error = WriteAll(m_iFile, m_pBuffer.get(), m_uiUsed);
        m_uiUsed = 0;
    }
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried; a deferred write error still means lost output.
    if (::close(m_iFile) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    m_iFile = -1;
    m_pBuffer.reset();
    if (error != 0) {
        ThrowWriteError(error);
    }
}
