#pragma once
// Memory and file streams with the behaviour the audio component relies on.
// Only the streams throw: create and open errors name the full path and the
// system's reason; a short read in ReadBuffer / CopyFrom is "Stream read error"
// and a refused write "Stream write error", each followed, for a file, by its
// full path and the reason.
//
// Not thread-safe. A stream is used by one thread at a time; handing it to
// another thread needs a happens-before edge, such as a flag stored with
// release and loaded with acquire, a mutex, or a joined thread (the
// recorder's live file: created on the UI thread, appended on the capture
// thread once the flag is published, finished on the UI thread once taken
// back under the recorder's lock).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kolebnik::platform {

class EStreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EFCreateError : public EStreamError {  // Cannot create file "<full path>". <reason>
  public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {  // Cannot open file "<full path>". <reason>
  public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {  // Stream read error
  public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {  // Stream write error
  public:
    using EStreamError::EStreamError;
};

inline constexpr const char* StreamReadError = "Stream read error";
inline constexpr const char* StreamWriteError = "Stream write error";

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
  public:
    virtual ~TStream() = default;
    // Reads up to count bytes at the position; returns the bytes read, fewer
    // only at the end of the stream or on an error of the system.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes at the position, growing the stream (a gap left by a position
    // beyond the end reads as zeros); returns the bytes written, fewer only
    // when the system refused the rest.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position; a position beyond the end is allowed. A
    // position before the start is refused: -1, the position unchanged.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size() = 0;

    // Exactly count bytes, or EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies count bytes from the source's position to this stream's
    // position, in chunks; a count of 0 copies the whole source from its
    // start. EReadError when the source has fewer (what was copied stays
    // written), EStreamError for a negative count. Returns the bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // The text of an error of this stream (StreamReadError, StreamWriteError):
    // the error alone, or for a file with its path and why its last read or
    // write came short.
    virtual std::string ErrorText(const char* error) const { return error; }
};

class TMemoryStream : public TStream {
  public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void Clear();
    const std::vector<std::uint8_t>& Data() const { return FData; }

  private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

// A memory stream that keeps only the most recent Capacity bytes written at
// its end: the oldest bytes are dropped as new ones arrive, and the positions
// of those kept move down with them. The store is taken once, when the first
// byte is written, and never grows or moves, so a full stream costs nothing
// more than its capacity.
class TRingStream : public TStream {
  public:
    explicit TRingStream(std::int64_t capacity = 0)
        : FCapacity(std::max<std::int64_t>(capacity, 0)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Every byte counts as written; those beyond the capacity are dropped at
    // once, oldest first.
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FSize; }
    std::int64_t Capacity() const { return FCapacity; }
    // Empties the stream and releases its store; the capacity stays.
    void Clear();
    // Empties the stream and sets another capacity.
    void SetCapacity(std::int64_t capacity);
    // The bytes kept, oldest first.
    std::vector<std::uint8_t> Data() const;

  private:
    // Copies between the stream's bytes from offset `at` on and outside.
    void CopyOut(std::int64_t at, std::uint8_t* into, std::int64_t count) const;
    void CopyIn(std::int64_t at, const std::uint8_t* from, std::int64_t count);
    // Calls piece(slot, done, length) for the stored bytes from offset `at`
    // on: at most two pieces, up to the end of the store and from its start.
    template <typename Piece>
    void ForPieces(std::int64_t at, std::int64_t count, Piece piece) const {
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t slot = Slot(at + done);
            const std::int64_t length = std::min(count - done, FCapacity - slot);
            piece(slot, done, length);
            done += length;
        }
    }
    void DropOldest(std::int64_t count);
    std::int64_t Slot(std::int64_t at) const { return (FStart + at) % FCapacity; }

    std::int64_t FCapacity;
    std::unique_ptr<std::uint8_t[]> FStore;
    std::int64_t FStart = 0;  // the slot of the oldest byte
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
};

enum class TFileMode {
    // Creates or empties the file, read and write, exclusive: no other stream
    // or process that locks the file (flock) may open it meanwhile, and a
    // file held so is neither emptied nor opened.
    fmCreate,
    // Read only, shared with readers, not with a stream that writes.
    fmOpenRead,
};

class TFileStream : public TStream {
  public:
    // Only regular files (symbolic links followed). Throws EFCreateError /
    // EFOpenError with the full path and the reason.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    // Shortens (or lengthens with zeros) the file; false when the system refused.
    bool SetSize(std::int64_t size);
    // Waits until the system has put the file on the disk, so that a power
    // loss keeps it; throws EWriteError with the reason when it cannot.
    void Sync();
    const std::string& FileName() const { return FFileName; }
    // Error "in file "<full path>". <reason>"; the reason is the system's for
    // the last Read or Write that came short, or the end of the file.
    std::string ErrorText(const char* error) const override;

  private:
    std::string FFileName;  // the full path
    int FFd = -1;
    int FLastError = 0;  // errno of the last Read or Write, 0 when it failed none
};

}  // namespace kolebnik::platform
