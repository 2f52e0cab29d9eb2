#include "platform/streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kolebnik::platform {
namespace {

static_assert(sizeof(off_t) == sizeof(std::int64_t), "file positions must be 64-bit");

constexpr std::int64_t kCopyChunk = 64 * 1024;
// Keeps each read() / write() well below SSIZE_MAX.
constexpr std::int64_t kMaxTransfer = std::int64_t{1} << 30;

constexpr const char* kInUse = "The file is in use by another stream or process";
constexpr const char* kNotRegular = "Not a regular file";

// base + offset, refused (false) when it overflows or lies before the start.
bool targetPosition(std::int64_t base, std::int64_t offset, std::int64_t& target) {
    return !__builtin_add_overflow(base, offset, &target) && target >= 0;
}

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// Only the message needs the absolute form; the file itself is opened by the
// name given, so a vanished current directory does not stop it.
std::string fullPath(const std::string& fileName) {
    std::error_code error;
    const auto path = std::filesystem::absolute(fileName, error);
    return error ? fileName : path.lexically_normal().string();
}

[[noreturn]] void throwOpenError(TFileMode mode, const std::string& path,
                                 const std::string& reason) {
    if (mode == TFileMode::fmCreate) {
        throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
    }
    throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
}

int openDescriptor(const std::string& fileName, TFileMode mode) {
    // No O_TRUNC: a file is emptied only once its lock is ours. O_NONBLOCK
    // keeps a FIFO or a device from blocking the open; both are refused below.
    const int access = mode == TFileMode::fmCreate ? O_RDWR | O_CREAT : O_RDONLY;
    const int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(fileName.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Empty when the lock is ours. A file system without locking (an error other
// than a conflict) is used unlocked rather than made unusable.
std::string takeLock(int fd, TFileMode mode) {
    const int operation = (mode == TFileMode::fmCreate ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK ? kInUse : "";
}

// Readies a freshly opened descriptor; returns the reason when it cannot be used.
std::string prepareDescriptor(int fd, TFileMode mode) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return systemReason(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return systemReason(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return kNotRegular;
    }
    if (auto conflict = takeLock(fd, mode); !conflict.empty()) {
        return conflict;
    }
    if (mode == TFileMode::fmCreate && ::ftruncate(fd, 0) != 0) {
        return systemReason(errno);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return systemReason(errno);
    }
    return "";
}

// Repeats the call until count bytes have moved, the end is reached or the
// system fails; returns the bytes moved. error becomes the system's reason of a
// failure, 0 when none failed.
template <typename Byte, typename Call>
std::int64_t transferAll(Byte* bytes, std::int64_t count, int& error, Call call) {
    std::int64_t done = 0;
    error = 0;
    while (done < count) {
        const auto chunk = static_cast<std::size_t>(std::min(count - done, kMaxTransfer));
        const ssize_t moved = call(bytes + done, chunk);
        if (moved > 0) {
            done += moved;
        } else if (moved == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return done;
}

// The seek of a stream in memory: the new position, or -1 (position unchanged)
// before the start.
std::int64_t seekInMemory(std::int64_t& position, std::int64_t size, std::int64_t offset,
                          TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position
                                                                 : size;
    std::int64_t target;
    if (!targetPosition(base, offset, target)) {
        return -1;
    }
    position = target;
    return target;
}

// How many of count bytes a stream in memory can give from position.
std::int64_t readableInMemory(std::int64_t position, std::int64_t size, std::int64_t count) {
    return std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(0, size - position));
}

int whence(TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning:
            return SEEK_SET;
        case TSeekOrigin::soCurrent:
            return SEEK_CUR;
        case TSeekOrigin::soEnd:
            break;
    }
    return SEEK_END;
}

}  // namespace

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count != 0 && Read(buffer, count) != count) {
        throw EReadError(ErrorText(StreamReadError));
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count != 0 && Write(buffer, count) != count) {
        throw EWriteError(ErrorText(StreamWriteError));
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count < 0) {
        throw EStreamError("Invalid stream copy count");
    }
    if (count == 0) {
        source.SetPosition(0);
        count = std::max<std::int64_t>(0, source.Size());
    }
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(count, kCopyChunk)));
    for (std::int64_t left = count; left > 0;) {
        const std::int64_t asked = std::min(left, kCopyChunk);
        const std::int64_t got = source.Read(chunk.data(), asked);
        // What was read is written before a short source is reported.
        WriteBuffer(chunk.data(), got);
        if (got < asked) {
            throw EReadError(source.ErrorText(StreamReadError));
        }
        left -= got;
    }
    return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t n = readableInMemory(FPosition, Size(), count);
    if (n > 0) {
        std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
        FPosition += n;
    }
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t end;
    if (count <= 0 || !targetPosition(FPosition, count, end)) {
        return 0;
    }
    if (end > Size()) {
        FData.resize(static_cast<std::size_t>(end));  // a gap before the position reads as zeros
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return seekInMemory(FPosition, Size(), offset, origin);
}

void TMemoryStream::Clear() {
    std::vector<std::uint8_t>().swap(FData);
    FPosition = 0;
}

std::int64_t TRingStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t n = readableInMemory(FPosition, FSize, count);
    CopyOut(FPosition, static_cast<std::uint8_t*>(buffer), n);
    FPosition += n;
    return n;
}

// The write lands as in a memory stream, then what lies beyond the capacity
// is dropped from the front; bytes of this write that would be dropped at once
// are never copied.
std::int64_t TRingStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t end;
    if (count <= 0 || !targetPosition(FPosition, count, end)) {
        return 0;
    }
    const std::int64_t drop = std::max<std::int64_t>(0, std::max(FSize, end) - FCapacity);
    DropOldest(std::min(drop, FSize));
    const std::int64_t at = FPosition - drop;
    const std::int64_t skipped = at < 0 ? -at : 0;
    const std::int64_t from = at + skipped;
    if (!FStore && FCapacity > 0) {
        FStore =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(FCapacity));
    }
    if (from > FSize) {
        // A gap before the position reads as zeros.
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(from - FSize), 0);
        CopyIn(FSize, zeros.data(), from - FSize);
        FSize = from;
    }
    CopyIn(from, static_cast<const std::uint8_t*>(buffer) + skipped, count - skipped);
    FSize = std::max(FSize, end - drop);
    FPosition = end - drop;
    return count;
}

std::int64_t TRingStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return seekInMemory(FPosition, FSize, offset, origin);
}

void TRingStream::Clear() {
    FStore.reset();
    FStart = 0;
    FSize = 0;
    FPosition = 0;
}

void TRingStream::SetCapacity(std::int64_t capacity) {
    Clear();
    FCapacity = std::max<std::int64_t>(capacity, 0);
}

std::vector<std::uint8_t> TRingStream::Data() const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(FSize));
    CopyOut(0, bytes.data(), FSize);
    return bytes;
}

void TRingStream::CopyOut(std::int64_t at, std::uint8_t* into, std::int64_t count) const {
    ForPieces(at, count, [&](std::int64_t slot, std::int64_t done, std::int64_t length) {
        std::memcpy(into + done, FStore.get() + slot, static_cast<std::size_t>(length));
    });
}

void TRingStream::CopyIn(std::int64_t at, const std::uint8_t* from, std::int64_t count) {
    ForPieces(at, count, [&](std::int64_t slot, std::int64_t done, std::int64_t length) {
        std::memcpy(FStore.get() + slot, from + done, static_cast<std::size_t>(length));
    });
}

void TRingStream::DropOldest(std::int64_t count) {
    if (count <= 0) {
        return;
    }
    FStart = Slot(count);
    FSize -= count;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : FFileName(fullPath(fileName)) {
    FFd = openDescriptor(fileName, mode);
    if (FFd < 0) {
        throwOpenError(mode, FFileName, systemReason(errno));
    }
    if (auto reason = prepareDescriptor(FFd, mode); !reason.empty()) {
        ::close(FFd);  // the destructor does not run for a throwing constructor
        FFd = -1;
        throwOpenError(mode, FFileName, reason);
    }
}

TFileStream::~TFileStream() {
    if (FFd >= 0) {
        ::close(FFd);  // also releases the lock
    }
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    return transferAll(static_cast<char*>(buffer), count, FLastError,
                       [this](char* at, std::size_t n) { return ::read(FFd, at, n); });
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    return transferAll(static_cast<const char*>(buffer), count, FLastError,
                       [this](const char* at, std::size_t n) { return ::write(FFd, at, n); });
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return ::lseek(FFd, offset, whence(origin));
}

std::int64_t TFileStream::Size() {
    struct stat info {};
    return ::fstat(FFd, &info) == 0 ? info.st_size : -1;
}

bool TFileStream::SetSize(std::int64_t size) {
    int result;
    do {
        result = ::ftruncate(FFd, size);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void TFileStream::Sync() {
    int result;
    do {
        result = ::fsync(FFd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        FLastError = errno;
        throw EWriteError(ErrorText(StreamWriteError));
    }
}

std::string TFileStream::ErrorText(const char* error) const {
    const std::string reason =
        FLastError != 0 ? systemReason(FLastError) : "Unexpected end of file";
    return std::string(error) + " in file \"" + FFileName + "\". " + reason;
}

}  // namespace kolebnik::platform
