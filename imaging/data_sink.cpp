#include "imaging/data_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"
#include "imaging/image_error.h"

namespace {

[[noreturn]] void ThrowOverflow() {
    throw CXGL_TextException(XH_IMGERR_OVERFLOW, u"Buffer overflow while encoding.\n");
}

}  // namespace

// ----------------------------------------------------------- CXGL_DataSink

CXGL_DataSink::~CXGL_DataSink() {
    if (m_pBuffer) {
        CXGL_DataSink::Close();
    }
}

void CXGL_DataSink::AttachWindow(std::u16string_view name, uint8_t* window, size_t windowSize,
                                 uint64_t capacity) {
    m_tcpName.assign(name);
    m_pBuffer = window;
    m_uiWindowSize = windowSize;
    m_uiWindowStart = 0;
    m_uiCapacity = capacity;
    m_uiLength = 0;
}

void CXGL_DataSink::Attach(std::u16string_view name, uint8_t* buffer, uint64_t capacity) {
    m_pOwnedBlock.reset();
    AttachWindow(name, buffer, static_cast<size_t>(capacity), capacity);
}

int CXGL_DataSink::OpenMemory(std::u16string_view name, uint64_t capacity) {
    if (capacity > SIZE_MAX) {
        return -1;
    }
    XH_HeapBlock block = XH_AllocZeroed(static_cast<size_t>(capacity));
    if (!block) {
        return -1;
    }
    Attach(name, block.get(), capacity);
    m_pOwnedBlock = std::move(block);
    return 0;
}

size_t CXGL_DataSink::Write(size_t count, const void* bytes) {
    if (count > m_uiCapacity - m_uiLength) {
        ThrowOverflow();
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (count >= m_uiWindowSize && WriteThrough(from, count)) {
        return count;
    }
    size_t left = count;
    while (left > 0) {
        const auto used = static_cast<size_t>(m_uiLength - m_uiWindowStart);
        if (used == m_uiWindowSize) {
            Spill();
            if (m_uiLength - m_uiWindowStart == m_uiWindowSize) {
                ThrowOverflow();  // a window that cannot spill is the capacity
            }
            continue;
        }
        const size_t n = std::min(m_uiWindowSize - used, left);
        std::memcpy(m_pBuffer + used, from, n);
        m_uiLength += n;
        from += n;
        left -= n;
    }
    return count;
}

void CXGL_DataSink::WriteAt(uint64_t offset, size_t count, const void* bytes) {
    if (offset > m_uiCapacity || count > m_uiCapacity - offset) {
        ThrowOverflow();
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (offset >= m_uiLength) {
        static const uint8_t zeros[4096] = {};
        while (m_uiLength < offset) {
            Write(static_cast<size_t>(std::min<uint64_t>(sizeof zeros, offset - m_uiLength)),
                  zeros);
        }
        Write(count, from);
        return;
    }
    if (offset < m_uiWindowStart) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(count, m_uiWindowStart - offset));
        PatchSpilled(offset, n, from);
        offset += n;
        from += n;
        count -= n;
    }
    if (count > 0 && offset < m_uiLength) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(count, m_uiLength - offset));
        std::memcpy(m_pBuffer + (offset - m_uiWindowStart), from, n);
        offset += n;
        from += n;
        count -= n;
    }
    if (count > 0) {
        Write(count, from);
    }
}

std::vector<uint8_t> CXGL_DataSink::TakeCopy() {
    std::vector<uint8_t> copy;
    if (m_pBuffer && m_uiWindowStart == 0) {
        copy.assign(m_pBuffer, m_pBuffer + m_uiLength);
    }
    CXGL_DataSink::Close();
    return copy;
}

void CXGL_DataSink::Close() {
    m_tcpName.clear();
    m_pBuffer = nullptr;
    m_pOwnedBlock.reset();
    m_uiWindowSize = 0;
    m_uiWindowStart = 0;
    m_uiCapacity = 0;
    m_uiLength = 0;
}

// ----------------------------------------------------------- CXGL_FileSink

CXGL_FileSink::~CXGL_FileSink() {
    if (IsOpen()) {
        Discard();
    }
}

namespace {

// Creates a file of a name no other writer uses in the folder of `path`,
// with the permissions a new file gets there. -1 with errno set on failure.
int CreateTempBeside(const std::string& path, std::string& made) {
    static std::atomic<uint32_t> s_counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "%s%d-%u-%x", CXGL_FileSink::kTempPrefix,
                      static_cast<int>(::getpid()), s_counter.fetch_add(1),
                      static_cast<unsigned>(::random()));
        made = folder + tail;
        const int file = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;
}

// Makes the entry of a file just renamed in its folder durable. Some file
// systems cannot sync a folder; the file itself is on disk either way.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (::fsync(fd) != 0) {
        XH_Trace("CXGL_FileSink - syncing the folder %s failed, ErrorCode: 0x%x\r\n",
                 folder.c_str(), errno);
    }
    ::close(fd);
}

}  // namespace

int CXGL_FileSink::Open(std::u16string_view name, uint64_t capacity) {
    if (IsOpen()) {
        Discard();
    }
    const std::string path = XH_NativePath(name);
    // A device or a pipe cannot be replaced by a renamed file; it is written
    // where it is.
    struct stat st;
    const bool direct = ::stat(path.c_str(), &st) == 0 &&
                        (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode));
    std::string work = path;
    const int file =
        direct ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : CreateTempBeside(path, work);
    if (file < 0) {
        XH_Trace("CXGL_FileSink::Open - CreateFile(%s) failed, ErrorCode: 0x%x\r\n", path.c_str(),
                 errno);
        return -1;
    }
    const auto bufferBytes =
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(capacity, kBufferBytes)));
    m_pBlock.reset(new (std::nothrow) uint8_t[bufferBytes]);
    if (!m_pBlock) {
        XH_Trace("CXGL_FileSink::Open - CreateFileMapping(%d) failed, ErrorCode: 0x%x\r\n",
                 static_cast<int>(bufferBytes), ENOMEM);
        ::close(file);
        if (!direct) {
            ::unlink(work.c_str());
        }
        return -1;
    }
    m_iFile = file;
    m_tcpPath = path;
    m_tcpWorkPath = work;
    AttachWindow(name, m_pBlock.get(), bufferBytes, capacity);
    return 0;
}

int CXGL_FileSink::WriteFileAt(uint64_t offset, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::pwrite(m_iFile, bytes, count, static_cast<off_t>(offset));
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
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

void CXGL_FileSink::ThrowWriteError(const std::u16string& name, int error) {
    XH_Trace("CXGL_FileSink - writing %s failed, ErrorCode: 0x%x\r\n", XH_U8(name).c_str(), error);
    // The name is cut so that the cause still fits in the message.
    std::u16string shown = name.size() > 150 ? name.substr(0, 147) + u"..." : name;
    ThrowImageError(XH_IMGERR_OPEN,
                    u"Writing file " + shown + u" failed. " + XH_Utf8ToUtf16(std::strerror(error)));
}

void CXGL_FileSink::Spill() {
    const auto used = static_cast<size_t>(m_uiLength - m_uiWindowStart);
    if (int error = WriteFileAt(m_uiWindowStart, m_pBuffer, used)) {
        ThrowWriteError(m_tcpName, error);
    }
    m_uiWindowStart = m_uiLength;
}

bool CXGL_FileSink::WriteThrough(const uint8_t* bytes, size_t count) {
    Spill();
    if (int error = WriteFileAt(m_uiLength, bytes, count)) {
        ThrowWriteError(m_tcpName, error);
    }
    m_uiLength += count;
    m_uiWindowStart = m_uiLength;
    return true;
}

void CXGL_FileSink::PatchSpilled(uint64_t offset, size_t count, const uint8_t* bytes) {
    if (int error = WriteFileAt(offset, bytes, count)) {
        ThrowWriteError(m_tcpName, error);
    }
}

void CXGL_FileSink::Close() {
    if (!IsOpen()) {
        CXGL_DataSink::Close();
        return;
    }
    int error =
        WriteFileAt(m_uiWindowStart, m_pBuffer, static_cast<size_t>(m_uiLength - m_uiWindowStart));
    const bool renamed = m_tcpWorkPath != m_tcpPath;
    // The bytes reach the disk before the file takes its name: after a power
    // cut a file under that name is whole, not empty, and whoever is told
    // that the image is there (a report, a task list) is not told too soon.
    if (renamed && error == 0 && ::fsync(m_iFile) != 0) {
        error = errno;
    }
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried; a deferred write error still means lost output.
    if (::close(m_iFile) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    m_iFile = -1;
    if (renamed) {
        if (error == 0 && ::rename(m_tcpWorkPath.c_str(), m_tcpPath.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(m_tcpWorkPath.c_str());
        } else {
            SyncFolderOf(m_tcpPath);
        }
    }
    m_tcpPath.clear();
    m_tcpWorkPath.clear();
    const std::u16string name = m_tcpName;
    CXGL_DataSink::Close();
    m_pBlock.reset();
    if (error != 0) {
        ThrowWriteError(name, error);
    }
}

void CXGL_FileSink::Discard() {
    if (IsOpen()) {
        ::close(m_iFile);
        m_iFile = -1;
        if (m_tcpWorkPath != m_tcpPath) {
            ::unlink(m_tcpWorkPath.c_str());
        }
    }
    m_tcpPath.clear();
    m_tcpWorkPath.clear();
    CXGL_DataSink::Close();
    m_pBlock.reset();
}
