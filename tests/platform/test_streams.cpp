/*
 * Checks memory, ring and file streams against exact bytes, sizes, positions and error texts. A
 * parameterised fixture puts the shared read, write, seek and copy behaviour to all three kinds
 * through the TStream interface; separate tests cover what a ring drops, and a file's sharing,
 * failure texts, partial writes and 64-bit sizes. Files are made in a temporary folder owned by
 * the fixture, so it outlives the streams local to a test body. The tests put bytes in and read
 * them back through small helpers that move the stream's position, so the order of calls inside a
 * test matters.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/streams.h"

namespace kolebnik::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the name must be in a writable
        // string, and path_ may be set only after the call.
        std::string pattern = (fs::temp_directory_path() / "kolebnik-streams-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The overload taking an error code does not throw when removal fails, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Runs the test with the current directory set to another folder.
class CurrentDirectory {
  public:
    // The old directory is saved in the initialiser, before the body changes it. The current
    // directory belongs to the whole process, so later tests depend on the destructor putting it
    // back.
    explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
        fs::current_path(path);
    }
    ~CurrentDirectory() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

// Also checks that Write reports the full length. ASSERT_EQ needs a function returning void, and
// on failure it leaves only this helper: the calling test runs on.
void write(TStream& stream, const std::string& bytes) {
    ASSERT_EQ(stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())),
              static_cast<std::int64_t>(bytes.size()));
}

// Reads from the start whatever the position was, and leaves the position after the last byte
// read, so a following write appends. The '?' fillers are cut off by the resize if Read returns
// fewer bytes than Size promised.
std::string readAll(TStream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Size()), '?');
    stream.SetPosition(0);
    bytes.resize(static_cast<std::size_t>(stream.Read(bytes.data(), stream.Size())));
    return bytes;
}

// Opens a stream of its own, so no writer may hold the file at that moment; an open reader does no
// harm. The stream is closed again on return.
std::string fileContent(const std::string& name) {
    TFileStream stream(name, TFileMode::fmOpenRead);
    return readAll(stream);
}

// Bytes that differ from one position to the next within a chunk and across chunks.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The factor 7 alone would repeat every 256 bytes; i / 251 shifts the sequence so that
        // blocks differ too. Byte 0 is 0, while byte 65536 is 5: 65536 * 7 ends in a zero byte and
        // 65536 / 251 is 261, or 5 after the mask.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// The failure text of opening name in mode, checking that its class fits the mode.
std::string openFailure(const std::string& name, TFileMode mode) {
    try {
        // An exception of some other class is not caught here and so fails the test that called.
        TFileStream stream(name, mode);
    } catch (const EFCreateError& e) {
        EXPECT_EQ(mode, TFileMode::fmCreate);
        return e.what();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(mode, TFileMode::fmOpenRead);
        return e.what();
    }
    ADD_FAILURE() << name << " was opened";
    return "";
}

std::string createText(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

std::string openText(const std::string& path, const std::string& reason) {
    return "Cannot open file \"" + path + "\". " + reason;
}

enum class Kind { memory, ring, file };

// The same read, write, seek and copy behaviour is asked of every kind of stream; a ring stream
// with room for all the tests write behaves as a memory stream.
class StreamContract : public testing::TestWithParam<Kind> {
  protected:
    // Asking for the same name again empties that file, which works only once the earlier stream
    // on it is gone. The ring's 1048576 bytes far exceed the longest content written here, 196627
    // bytes, so it drops nothing.
    std::unique_ptr<TStream> make(const std::string& name) {
        if (GetParam() == Kind::memory) {
            return std::make_unique<TMemoryStream>();
        }
        if (GetParam() == Kind::ring) {
            return std::make_unique<TRingStream>(1 << 20);
        }
        return std::make_unique<TFileStream>(dir_.file(name), TFileMode::fmCreate);
    }

    // A file's read error names the file and why the read came short.
    std::string readErrorOf(const std::string& name) const {
        if (GetParam() != Kind::file) {
            return "Stream read error";
        }
        return "Stream read error in file \"" + dir_.file(name) + "\". Unexpected end of file";
    }

    TempDir dir_;
};

TEST_P(StreamContract, ReadsWritesAndSeeksWithAGapOfZeros) {
    auto stream = make("a");
    write(*stream, "abcdef");
    EXPECT_EQ(stream->Size(), 6);
    EXPECT_EQ(stream->Position(), 6);

    // Two bytes written at 2 cover "cd" and leave the position at 4, with the size still 6.
    stream->SetPosition(2);
    write(*stream, "XY");  // overwrites, does not grow
    EXPECT_EQ(stream->Size(), 6);
    EXPECT_EQ(stream->Position(), 4);

    EXPECT_EQ(stream->Seek(-2, TSeekOrigin::soEnd), 4);
    char buffer[10] = {};
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0);

    // The last read left the position at the end, 6, so 3 further on is 9. Writing "z" there makes
    // the size 10 and bytes 6 to 8 zeros.
    EXPECT_EQ(stream->Seek(3, TSeekOrigin::soCurrent), 9);
    EXPECT_EQ(stream->Size(), 6);  // a position beyond the end alone does not grow
    write(*stream, "z");
    EXPECT_EQ(stream->Size(), 10);
    // The length is given because the string would otherwise end at the first zero byte.
    EXPECT_EQ(readAll(*stream), std::string("abXYef\0\0\0z", 10));

    // A seek to before the start returns -1 and leaves the position where readAll put it, at 10.
    // Negative counts transfer nothing and return 0.
    EXPECT_EQ(stream->Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(stream->Position(), 10);
    EXPECT_EQ(stream->Read(buffer, -1), 0);
    EXPECT_EQ(stream->Write(buffer, -1), 0);
    EXPECT_EQ(stream->Size(), 10);
}

TEST_P(StreamContract, ReadBufferWantsEveryByte) {
    auto stream = make("a");
    stream->WriteBuffer("hello", 5);
    stream->SetPosition(1);
    char buffer[8] = {};
    stream->ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    // Asking for no bytes succeeds even here, at the end of the stream.
    stream->ReadBuffer(buffer, 0);

    // Two bytes remain after position 3, so a request for five must throw. The buffer has room for
    // all five, so only the stream is short.
    stream->SetPosition(3);
    try {
        stream->ReadBuffer(buffer, 5);
        FAIL() << "a short read passed";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.what(), readErrorOf("a"));
    }
}

// A count of 0 means the whole source and disregards sourcePosition: the third case starts at 7
// and still copies all ten digits. With shortSource set, copied is what arrives before the
// exception.
struct CopyCase {
    const char* what;
    std::string source;
    std::int64_t sourcePosition;
    std::int64_t count;
    std::string copied;  // what reaches the destination after its "=="
    bool shortSource;
};

TEST_P(StreamContract, CopyFromCopiesFromTheSourcePosition) {
    const std::string digits = "0123456789";
    const std::size_t large = 3 * 65536 + 17;
    const CopyCase cases[] = {
        {"exact count", digits, 3, 4, "3456", false},
        {"all that remains", digits, 3, 7, "3456789", false},
        {"count 0: the whole source from its start", digits, 7, 0, digits, false},
        {"count 0 of an empty source", "", 0, 0, "", false},
        {"short source", digits, 6, 10, "6789", true},
        {"several chunks", pattern(large), 0, 0, pattern(large), false},
        {"short in a later chunk", pattern(70000), 0, 140000, pattern(70000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = make("source");
        auto dest = make("dest");
        write(*source, c.source);
        source->SetPosition(c.sourcePosition);
        // Puts the destination's position at 2, which shows that copying begins there and leaves
        // earlier bytes alone.
        write(*dest, "==");
        if (c.shortSource) {
            // The bytes that were there are still delivered: from position 6 with count 10, "6789"
            // arrives and then the read fails. The error comes from the source, so its file is the
            // one named.
            try {
                dest->CopyFrom(*source, c.count);
                ADD_FAILURE() << "a short source passed";
            } catch (const EReadError& e) {
                EXPECT_EQ(e.what(), readErrorOf("source"));
            }
        } else {
            const auto expected = static_cast<std::int64_t>(c.copied.size());
            EXPECT_EQ(dest->CopyFrom(*source, c.count), expected);
            EXPECT_EQ(dest->Position(), 2 + expected);
        }
        EXPECT_EQ(readAll(*dest), "==" + c.copied);
    }
}

// The count is refused before anything is written, so the destination stays empty.
TEST_P(StreamContract, CopyFromRefusesANegativeCount) {
    auto source = make("source");
    auto dest = make("dest");
    write(*source, "abc");
    EXPECT_THROW(dest->CopyFrom(*source, -1), EStreamError);
    EXPECT_EQ(dest->Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamContract,
                         testing::Values(Kind::memory, Kind::ring, Kind::file),
                         [](const testing::TestParamInfo<Kind>& info) {
                             // These become the last part of each test's name; GoogleTest requires
                             // them to be unique and made of letters, digits and underscores.
                             return info.param == Kind::memory ? "Memory"
                                    : info.param == Kind::ring ? "Ring"
                                                               : "File";
                         });

struct RingCase {
    const char* what;
    std::string before;     // written first, from the start
    std::int64_t position;  // then the position set
    std::string written;    // and this written there
    std::string kept;       // what the stream then holds
    std::int64_t positionAfter;
};

// Capacity 8; where the oldest bytes are dropped, the store wraps.
TEST(TRingStream, KeepsTheNewestBytesAndMovesThePositionsWithThem) {
    // Built by count, since a literal holding just a zero byte would convert to an empty string.
    const std::string z(1, '\0');
    const RingCase cases[] = {
        {"fits", "abc", 3, "de", "abcde", 5},
        {"fills exactly", "abcd", 4, "efgh", "abcdefgh", 8},
        {"drops the oldest", "abcdef", 6, "ghij", "cdefghij", 8},
        {"a write longer than the ring keeps its end", "ab", 2, "0123456789", "23456789", 8},
        {"overwrites inside, nothing dropped", "abcdef", 2, "XY", "abXYef", 4},
        {"overwrites inside and grows past the end", "abcdefgh", 5, "XYZW", "bcdeXYZW", 8},
        {"a gap reads as zeros", "ab", 4, "cd", "ab" + z + z + "cd", 6},
        {"a gap and the oldest dropped", "abcdef", 9, "gh", "def" + z + z + z + "gh", 8},
        {"the gap itself dropped", "ab", 20, "xyz", z + z + z + z + z + "xyz", 8},
    };
    // What is kept is the last 8 bytes of the content an unlimited stream would hold, and the
    // position moves back by the number dropped. Writing "gh" at 9 after "abcdef" makes 11 bytes;
    // three go, leaving "def", three zeros and "gh", and position 11 becomes 8. Writing "xyz" at
    // 20 after "ab" makes 23, so 15 go: "ab" and 13 of the 18 gap bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRingStream ring(8);
        write(ring, c.before);
        ring.SetPosition(c.position);
        // A write longer than the ring still has to report its full length, 10 for the ten digits,
        // though only 8 bytes are kept.
        write(ring, c.written);
        const std::vector<std::uint8_t> data = ring.Data();
        // Data yields the bytes from oldest to newest, wherever the store wraps. The position is
        // checked before readAll, which would move it.
        EXPECT_EQ(std::string(data.begin(), data.end()), c.kept);
        EXPECT_EQ(ring.Position(), c.positionAfter);
        EXPECT_EQ(readAll(ring), c.kept);
    }
}

TEST(TRingStream, WorksOnAcrossTheWrapAndKeepsItsCapacityWhenCleared) {
    TRingStream ring(5);
    write(ring, "abcdefg");  // "cdefg", the store wrapped after "e"
    ring.SetPosition(1);
    char buffer[8] = {};
    EXPECT_EQ(ring.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "defg");
    // Position 2 is "e", so "XYZW" replaces "efg" and adds one byte; the sixth byte pushes out
    // "c". readAll then leaves the position at the end, and the next write appends.
    ring.SetPosition(2);
    write(ring, "XYZW");  // over the wrap, one byte past the end
    EXPECT_EQ(readAll(ring), "dXYZW");
    write(ring, "12345678901");
    EXPECT_EQ(readAll(ring), "78901");
    ring.Clear();
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.Position(), 0);
    EXPECT_EQ(ring.Capacity(), 5);
    write(ring, "123456");
    EXPECT_EQ(readAll(ring), "23456");
}

// A write to a ring of capacity 0 still reports every byte as taken, which the helper checks, but
// size and position stay 0. Once given a capacity, the ring keeps bytes as usual.
TEST(TRingStream, ARingWithoutCapacityKeepsNothing) {
    TRingStream ring;
    write(ring, "abc");
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.Position(), 0);
    ring.SetCapacity(2);
    write(ring, "abc");
    EXPECT_EQ(readAll(ring), "bc");
}

TEST(TMemoryStream, ClearEmptiesAndRewinds) {
    TMemoryStream stream;
    write(stream, "abc");
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(stream.Data().empty());
}

class FileStream : public testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(FileStream, CreateMakesAFileOrEmptiesIt) {
    const auto name = dir_.file("PLAY.TMP");
    {
        // The inner scope closes the first stream, since a second create is refused while it is
        // open.
        TFileStream created(name, TFileMode::fmCreate);
        EXPECT_EQ(created.FileName(), name);
        EXPECT_EQ(created.Size(), 0);
        write(created, "old content");
    }
    EXPECT_EQ(fs::file_size(name), 11u);
    TFileStream emptied(name, TFileMode::fmCreate);
    EXPECT_EQ(emptied.Size(), 0);
    EXPECT_EQ(fs::file_size(name), 0u);
}

struct SharingCase {
    const char* what;
    TFileMode held;
    TFileMode second;
    bool refused;
};

// Both streams belong to this one process, so the exclusion must work between streams and not just
// between processes.
TEST_F(FileStream, AWriterExcludesEveryOtherStreamWhileReadersShare) {
    const SharingCase cases[] = {
        {"create while created", TFileMode::fmCreate, TFileMode::fmCreate, true},
        {"read while created", TFileMode::fmCreate, TFileMode::fmOpenRead, true},
        {"create while read", TFileMode::fmOpenRead, TFileMode::fmCreate, true},
        {"read while read", TFileMode::fmOpenRead, TFileMode::fmOpenRead, false},
    };
    const auto name = dir_.file("held.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Makes the file anew for each case, so that it exists with known content when held
            // opens it for reading.
            TFileStream writer(name, TFileMode::fmCreate);
            write(writer, "kept");
        }
        {
            TFileStream held(name, c.held);
            if (c.held == TFileMode::fmCreate) {
                write(held, "kept");  // its own create emptied it
            }
            if (c.refused) {
                const auto reason = "The file is in use by another stream or process";
                const auto text = c.second == TFileMode::fmCreate ? createText(name, reason)
                                                                  : openText(name, reason);
                EXPECT_EQ(openFailure(name, c.second), text);
            } else {
                TFileStream second(name, c.second);
                EXPECT_EQ(readAll(second), "kept");
            }
            // A create that emptied the file before finding it in use would show here as lost
            // content.
            EXPECT_EQ(readAll(held), "kept");  // not emptied by the refused create
        }
        EXPECT_EQ(fileContent(name), "kept");  // the lock went with the stream
    }
}

struct FailureCase {
    const char* what;
    std::string name;
    TFileMode mode;
    std::string text;
};

TEST_F(FileStream, FailuresNameTheFullPathAndTheReason) {
    const auto missing = dir_.file("missing/a.wav");
    const auto folder = dir_.path().string();
    const auto fifo = dir_.file("fifo");
    // Opening a FIFO could wait for a peer, so the two FIFO cases also show that the stream
    // refuses it without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FailureCase cases[] = {
        {"create in a missing folder", missing, TFileMode::fmCreate,
         createText(missing, "No such file or directory")},
        {"open a missing file", missing, TFileMode::fmOpenRead,
         openText(missing, "No such file or directory")},
        {"create over a folder", folder, TFileMode::fmCreate, createText(folder, "Is a directory")},
        {"open a folder", folder, TFileMode::fmOpenRead, openText(folder, "Is a directory")},
        // a FIFO without a writer would block a plain open for reading
        {"open a FIFO", fifo, TFileMode::fmOpenRead, openText(fifo, "Not a regular file")},
        {"create over a FIFO", fifo, TFileMode::fmCreate, createText(fifo, "Not a regular file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openFailure(c.name, c.mode), c.text);
    }
    // The failed create must not have made the missing folder on its way.
    EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

TEST_F(FileStream, RelativeNamesAreReportedInFull) {
    CurrentDirectory inside(dir_.path());
    // Asked of the system after the change, because it may spell the folder differently from dir_
    // if the temporary path runs through a symbolic link.
    const auto here = fs::current_path();
    // "sub/.." is folded away in the reported name although no folder "sub" exists.
    EXPECT_EQ(openFailure("sub/../missing/a.wav", TFileMode::fmCreate),
              createText((here / "missing/a.wav").string(), "No such file or directory"));
    EXPECT_EQ(openFailure("./none.wav", TFileMode::fmOpenRead),
              openText((here / "none.wav").string(), "No such file or directory"));
    TFileStream spool("PLAY.TMP", TFileMode::fmCreate);
    EXPECT_EQ(spool.FileName(), (here / "PLAY.TMP").string());
}

TEST_F(FileStream, WriteOnAReadOnlyStreamFails) {
    const auto name = dir_.file("a.wav");
    // The temporary stream is destroyed at the end of this statement, which releases the file for
    // the reader below.
    TFileStream(name, TFileMode::fmCreate).WriteBuffer("abc", 3);
    TFileStream reader(name, TFileMode::fmOpenRead);
    // Write reports a refusal by its return value, 0; only WriteBuffer turns it into an exception
    // with the system's reason.
    EXPECT_EQ(reader.Write("x", 1), 0);
    try {
        reader.WriteBuffer("x", 1);
        FAIL() << "a refused write passed";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.what(), "Stream write error in file \"" + name + "\". Bad file descriptor");
    }
    EXPECT_EQ(fileContent(name), "abc");
}

// A file size limit makes the system take only part of a write.
TEST_F(FileStream, APartialWriteIsReportedNotLost) {
    const auto name = dir_.file("a.wav");
    TFileStream stream(name, TFileMode::fmCreate);
    const std::string bytes = pattern(10000);
    constexpr rlim_t limit = 4096;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With a soft limit already under 4096 the system would take fewer bytes than the checks below
    // expect.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limit) {
        GTEST_SKIP() << "file size limit already below " << limit;
    }
    // By default SIGXFSZ ends the process; when it is ignored, the write that exceeds the limit
    // fails with an error instead.
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again.
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    // The first write gets 4096 of its 10000 bytes in. The second starts exactly at the limit,
    // where not one byte fits, and so meets the error itself.
    const auto written = stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // The text is kept and compared only after the limit is back, because the limit holds for
    // every file the process writes. It stays empty if nothing was thrown, and the comparison then
    // fails.
    std::string error;
    try {
        stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } catch (const EWriteError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(written, static_cast<std::int64_t>(limit));
    EXPECT_EQ(error, "Stream write error in file \"" + name + "\". File too large");
    EXPECT_EQ(readAll(stream), bytes.substr(0, limit));
}

TEST_F(FileStream, SizesAndPositionsAre64Bit) {
    TFileStream stream(dir_.file("large.wav"), TFileMode::fmCreate);
    // 5 * 2^30 is 5368709120, above the 4294967296 values that 32 bits can tell apart, so a size
    // or position cut to 32 bits would come out wrong.
    constexpr std::int64_t far = std::int64_t{5} << 30;
    stream.SetPosition(far);
    write(stream, "x");  // sparse: the gap takes no space
    EXPECT_EQ(stream.Size(), far + 1);
    EXPECT_EQ(stream.Position(), far + 1);
    // The size is far + 1, so two back from the end is far - 1: the last zero of the gap, followed
    // by the "x".
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), far - 1);
    char bytes[2] = {'?', '?'};
    stream.ReadBuffer(bytes, 2);
    EXPECT_EQ(std::string(bytes, 2), std::string("\0x", 2));
}

}  // namespace
}  // namespace kolebnik::platform
