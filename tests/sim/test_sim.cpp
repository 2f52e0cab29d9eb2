// The simulated driver through the sound front: the samples it captures, the
// blocks it returns, the faults it injects, what it plays, its capabilities
// and volume, its mixer and notifications, and its own threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "platform/sim/SimDriver.h"

namespace kolebnik::sim {
namespace {

using mm::DWORD;
using mm::MMRESULT;
using mm::WAVEHDR;
using mm::WORD;

// Drives the recording, playback and mixer calls of `mm` against a simulated driver and compares
// what comes back with values worked out by hand. SimTest owns the handles, the buffers and the
// two lists that its callbacks fill with returned headers; most other fixtures build on it and add
// a mixer, a window or a case table. A test first sets signals, faults, clock or held calls on
// `sim`, then makes the client calls, then steps the driver by hand or pumps messages until its
// threads have done the work. Closing goes in a fixed order: reset, unprepare, close, null the
// handle.
constexpr MMRESULT kFault = SimDriver::SIMERR_FAULT;

// Builds a PCM format whose derived fields agree with each other. For 2 channels of 16 bits at
// 48000 Hz the frame is 2 * 16 / 8 = 4 bytes and the byte rate 48000 * 4 = 192000. Bits must be a
// multiple of 8 for mono, or the division loses part of a sample.
mm::WAVEFORMATEX Format(WORD channels, WORD bits, DWORD rate) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {mm::WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// A client's buffer and its header; kept in a deque so headers never move.
struct Buffer {
    // Points the header at this object's own storage, so a copied Buffer would carry a header that
    // still refers to the source's bytes. The tests therefore construct buffers in place with
    // emplace_back or as locals. With zero bytes the vector may have no address at all, which
    // Write has to deal with.
    explicit Buffer(std::size_t bytes) : data(bytes) {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<DWORD>(bytes);
    }
    std::vector<std::uint8_t> Recorded() const {
        // Takes the first dwBytesRecorded bytes and leaves out the unfilled tail: a 16-byte buffer
        // that got 6 bytes yields 6. The count must not exceed the size of `data`. Converting char
        // to an unsigned byte keeps the bit pattern, so -1 becomes 255.
        return {data.begin(), data.begin() + header.dwBytesRecorded};
    }
    std::vector<char> data;
    // Zeroed, so that a new header starts with no flags set and nothing recorded; the tests read
    // both fields after the driver has had the header.
    WAVEHDR header{};
};

// Sample values of a block, widened to int: signed for 16 bits, the raw byte
// for 8 bits.
std::vector<int> Samples(const std::vector<std::uint8_t>& bytes, WORD bits) {
    std::vector<int> out;
    if (bits == 8) {
        return {bytes.begin(), bytes.end()};
    }
    // Joins two bytes with the low one first and lets the cast restore the sign: 0xF0, 0xD8 gives
    // 0xD8F0 = 55536, which becomes -10000. The `i + 1` bound drops an odd last byte instead of
    // reading past the end.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return out;
}

// Input callback. The instance value given to waveInOpen comes back here as the address of the
// vector to fill, so that vector must outlive the open device. Other messages, such as the ones
// for open and close, are passed over, which leaves the vector with returned headers in the order
// they came back.
void RecordData(mm::HWAVEIN, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR header,
                mm::DWORD_PTR) {
    if (msg == mm::MM_WIM_DATA) {
        reinterpret_cast<std::vector<WAVEHDR*>*>(instance)->push_back(
            reinterpret_cast<WAVEHDR*>(header));
    }
}

// The output counterpart of RecordData: the instance value is the address of the list of finished
// headers, and only the done message adds to it.
void RecordDone(mm::HWAVEOUT, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR header,
                mm::DWORD_PTR) {
    if (msg == mm::MM_WOM_DONE) {
        reinterpret_cast<std::vector<WAVEHDR*>*>(instance)->push_back(
            reinterpret_cast<WAVEHDR*>(header));
    }
}

// Handles posted messages until `done` holds; false if it never does within a
// generous bound (a hang would otherwise only show as the suite's timeout).
bool PumpUntil(const std::function<bool()>& done) {
    // A steady clock keeps the limit from moving when the system time is set.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // `done` is tried before the limit is looked at and before messages are handled, so a
    // condition that already holds succeeds without pumping. It is evaluated again on every turn,
    // and several callers make driver calls in it, so it has to bear being repeated.
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        platform::ProcessMessages();
    }
    return true;
}

// A hidden window that keeps every message posted to it.
class Window {
  public:
    // The handler keeps `this`, so a Window has to stay where it was built; the tests hold it as a
    // local or a fixture member. `seen` is declared before `handle_` and so already exists when
    // the window is allocated and the first message could arrive.
    Window()
        : handle_(platform::AllocateHWnd([this](platform::TMessage& m) { seen.push_back(m); })) {}
    ~Window() { platform::DeallocateHWnd(handle_); }
    platform::HWND Handle() const { return handle_; }
    std::vector<platform::TMessage> seen;

  private:
    platform::HWND handle_;
};

// Prepares a header and queues it (waveInAddBuffer or waveOutWrite); the
// first refusal is the result.
template <typename Handle>
MMRESULT PrepareAndQueue(Handle handle, WAVEHDR& header,
                         MMRESULT (*prepare)(Handle, WAVEHDR*, mm::UINT),
                         MMRESULT (*queue)(Handle, WAVEHDR*, mm::UINT)) {
    // Both driver calls are passed as pointers with the same shape, which lets one template serve
    // input and output. A refused prepare ends it there, and the header is not offered to the
    // queue. When the queue call is the one that refuses, the header stays prepared and still
    // needs unpreparing.
    const MMRESULT prepared = prepare(handle, &header, sizeof(WAVEHDR));
    return prepared != mm::MMSYSERR_NOERROR ? prepared : queue(handle, &header, sizeof(WAVEHDR));
}

// Resets an open device, unprepares its buffers and closes it.
template <typename Handle>
void CloseDevice(Handle& handle, std::deque<Buffer>& buffers, MMRESULT (*reset)(Handle),
                 MMRESULT (*unprepare)(Handle, WAVEHDR*, mm::UINT), MMRESULT (*close)(Handle)) {
    // A null handle means never opened or already closed. This lets a test close a device itself
    // and the fixture's destructor try again without failing an expectation.
    if (handle == nullptr) {
        return;
    }
    // The reset has to come first: it makes the driver give back the headers it still has queued,
    // and a queued header can be neither unprepared nor left behind by a close.
    EXPECT_EQ(reset(handle), mm::MMSYSERR_NOERROR);
    // Goes through the whole deque, including headers from an earlier open of the same fixture.
    // Unpreparing a header that is not prepared counts as success, so those do no harm. EXPECT
    // rather than ASSERT lets the close below run even if one header is refused.
    for (Buffer& b : buffers) {
        EXPECT_EQ(unprepare(handle, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(close(handle), mm::MMSYSERR_NOERROR);
    // `handle` is a reference, so this clears the fixture's own member. The buffers stay in the
    // deque, where a test can still look at them after the close.
    handle = nullptr;
}

// Public, so that the rows of the fault table can reach the open devices.
class SimTest : public ::testing::Test {
  public:
    // Closes in the destructor body, while the buffers and the `returned` and `played` lists still
    // exist: the resets call back into those lists and touch the headers. Derived parts are
    // already gone by now, so a fixture whose devices use its own members must close them in its
    // own destructor.
    ~SimTest() override {
        CloseInput();
        CloseOutput();
    }

    // Opens the input with a callback function (so, with the Manual clock,
    // blocks come back inside the driver calls) and queues one header per
    // size.
    void OpenInput(const mm::WAVEFORMATEX& format, const std::vector<std::size_t>& sizes,
                   bool start = true) {
        // Hands RecordData the address of `returned` as its instance value. A failed ASSERT leaves
        // just this helper, not the calling test, which then carries on with whatever state was
        // reached.
        ASSERT_EQ(mm::waveInOpen(&in, mm::WAVE_MAPPER, &format,
                                 reinterpret_cast<mm::DWORD_PTR>(&RecordData),
                                 reinterpret_cast<mm::DWORD_PTR>(&returned), mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
        for (std::size_t bytes : sizes) {
            ASSERT_EQ(AddInputBuffer(bytes), mm::MMSYSERR_NOERROR);
        }
        // Starts after the headers are queued, so the first captured frame already has a place to
        // go. Tests of the stopped state, and the fault fixture, pass false.
        if (start) {
            ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
        }
    }

    // The new buffer joins `inBuffers` whatever the driver answers. After a refusal it is still
    // the last element, and a test that does not want it there has to pop it.
    MMRESULT AddInputBuffer(std::size_t bytes) {
        return PrepareAndQueue(in, inBuffers.emplace_back(bytes).header, &mm::waveInPrepareHeader,
                               &mm::waveInAddBuffer);
    }

    void CloseInput() {
        CloseDevice(in, inBuffers, &mm::waveInReset, &mm::waveInUnprepareHeader, &mm::waveInClose);
    }

    void OpenOutput(const mm::WAVEFORMATEX& format) {
        // Uses `played` as the list for RecordDone. Nothing is queued here; sound reaches the
        // device through Write.
        ASSERT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format,
                                  reinterpret_cast<mm::DWORD_PTR>(&RecordDone),
                                  reinterpret_cast<mm::DWORD_PTR>(&played), mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
    }

    // Copies the bytes into a buffer of the fixture, because the driver reads them after this call
    // has returned and the caller's vector is often a temporary. Like AddInputBuffer, it keeps the
    // buffer even when the driver refuses it.
    MMRESULT Write(const std::vector<char>& bytes) {
        Buffer& b = outBuffers.emplace_back(bytes.size());
        b.data = bytes;
        b.data.reserve(1);  // an empty buffer still has an address
        // Set again because the assignment and the reserve above may have moved the storage since
        // the constructor took its address. For an empty write this gives length 0 with a pointer
        // that is not null.
        b.header.lpData = b.data.data();
        return PrepareAndQueue(out, b.header, &mm::waveOutPrepareHeader, &mm::waveOutWrite);
    }

    void CloseOutput() {
        CloseDevice(out, outBuffers, &mm::waveOutReset, &mm::waveOutUnprepareHeader,
                    &mm::waveOutClose);
    }

    // Declared before `sim`, so the context exists when the driver is installed into it and is
    // destroyed after the fixture has let go of the driver.
    platform::TSoundContext sound;
    std::shared_ptr<SimDriver> sim = SimDriver::Install();
    mm::HWAVEIN in = nullptr;
    mm::HWAVEOUT out = nullptr;
    std::deque<Buffer> inBuffers;
    std::deque<Buffer> outBuffers;
    // Pointers into `inBuffers`, in the order the driver gave the headers back. They stay valid
    // while the deque grows, but clearing or popping the deque leaves them dangling.
    std::vector<WAVEHDR*> returned;
    // The same for output: pointers into `outBuffers`, in the order of the done messages.
    std::vector<WAVEHDR*> played;
};

// --- Signals ---

struct SignalCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    // `left` feeds channel 0 and `right` channel 1. Mono cases set both as well, which shows that
    // the second one is not mixed in.
    Signal left;
    Signal right;
    WORD channels;
    WORD bits;
    // For 8 bits the high byte is rounded down before 128 is added: 10000 / 256 gives 39, so 167,
    // while -10000 / 256 gives -40, so 88. A custom list repeats when it runs out: three values
    // over eight frames end on the second.
    std::vector<int> expected;  // 8 frames at 8000 Hz, interleaved
};

class SignalTest : public SimTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, TwoBlocksCarryTheSignalFrameAfterFrame) {
    const SignalCase& c = GetParam();
    sim->SetInputSignal(0, c.left);
    sim->SetInputSignal(1, c.right);
    // The size of four frames: 4 * 2 * 16 / 8 = 16 bytes for 16-bit stereo, 4 bytes for 8-bit
    // mono. Splitting the eight expected frames over two headers shows that the signal runs on
    // across the block boundary and does not start afresh.
    const std::size_t half = 4u * c.channels * c.bits / 8;
    OpenInput(Format(c.channels, c.bits, 8000), {half, half});

    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_TRUE(sim->CaptureBlock());

    // Checked before the buffers are compared: both headers must have come back through the
    // callback during the two CaptureBlock calls, since no messages are pumped here.
    ASSERT_EQ(returned.size(), 2u);
    std::vector<int> samples = Samples(inBuffers[0].Recorded(), c.bits);
    const std::vector<int> second = Samples(inBuffers[1].Recorded(), c.bits);
    samples.insert(samples.end(), second.begin(), second.end());
    EXPECT_EQ(samples, c.expected);
}

// A 2000 Hz sine at 8000 Hz runs 0, +A, 0, -A; a 1000 Hz square is high for
// four frames, low for four. 8-bit samples are the high byte plus 128.
INSTANTIATE_TEST_SUITE_P(
    Sim, SignalTest,
    ::testing::Values(SignalCase{"SineMono16",
                                 Signal::Sine(2000, 10000),
                                 Signal::Silence(),
                                 1,
                                 16,
                                 {0, 10000, 0, -10000, 0, 10000, 0, -10000}},
                      SignalCase{"SineMono8",
                                 Signal::Sine(2000, 10000),
                                 Signal::Silence(),
                                 1,
                                 8,
                                 {128, 167, 128, 88, 128, 167, 128, 88}},
                      SignalCase{"SquareLeftSilentRight16",
                                 Signal::Square(1000, 20000),
                                 Signal::Silence(),
                                 2,
                                 16,
                                 {20000, 0, 20000, 0, 20000, 0, 20000, 0, -20000, 0, -20000, 0,
                                  -20000, 0, -20000, 0}},
                      SignalCase{"CustomBothChannels8",
                                 Signal::Custom({256, -256, 32767}),
                                 Signal::Custom({-32768}),
                                 2,
                                 8,
                                 {129, 0, 127, 0, 255, 0, 129, 0, 127, 0, 255, 0, 129, 0, 127, 0}},
                      SignalCase{"MonoHearsOnlyChannelZero",
                                 Signal::Silence(),
                                 Signal::Sine(2000, 10000),
                                 1,
                                 16,
                                 {0, 0, 0, 0, 0, 0, 0, 0}},
                      SignalCase{"SquareClampsToTheSampleRange",
                                 Signal::Square(1000, 40000),
                                 Signal::Silence(),
                                 1,
                                 16,
                                 {32767, 32767, 32767, 32767, -32768, -32768, -32768, -32768}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Manual capture ---

TEST_F(SimTest, CaptureBlockFillsTheHeadersInQueueOrder) {
    // Eighteen distinct values, more than the 8 + 2 + 6 = 16 frames the three headers hold, so the
    // list never repeats and a lost or doubled frame would show in the numbers.
    sim->SetInputSignal(
        0, Signal::Custom({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    OpenInput(Format(1, 16, 8000), {16, 4, 12});

    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(sim->CaptureBlock()) << "block " << k;
    }
    EXPECT_FALSE(sim->CaptureBlock()) << "nothing queued any more";

    // Compares addresses, not contents: the driver must return the client's own headers, oldest
    // first.
    ASSERT_EQ(returned, (std::vector<WAVEHDR*>{&inBuffers[0].header, &inBuffers[1].header,
                                               &inBuffers[2].header}));
    EXPECT_EQ(Samples(inBuffers[0].Recorded(), 16), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{9, 10}));
    EXPECT_EQ(Samples(inBuffers[2].Recorded(), 16), (std::vector<int>{11, 12, 13, 14, 15, 16}));
    for (const Buffer& b : inBuffers) {
        EXPECT_NE(b.header.dwFlags & mm::WHDR_DONE, 0u);
    }
}

TEST_F(SimTest, NothingIsCapturedBeforeStartNorAfterStop) {
    // Queues one header but does not start. The header is there to be filled, so a false result
    // below can only come from the input not running.
    OpenInput(Format(1, 16, 8000), {8}, false);
    EXPECT_TRUE(sim->InputOpen());
    EXPECT_FALSE(sim->InputRunning());
    EXPECT_FALSE(sim->CaptureBlock());
    EXPECT_FALSE(sim->ReturnHead());

    // The same steps once more after a start and a stop. The header is still with the driver at
    // the end, as `returned` stays empty, and comes back in the reset that the destructor makes.
    ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->InputRunning());
    ASSERT_EQ(mm::waveInStop(in), mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(sim->InputRunning());
    EXPECT_FALSE(sim->CaptureBlock());
    EXPECT_TRUE(returned.empty());
}

TEST_F(SimTest, ReturnHeadGivesEmptyAndShortBlocks) {
    sim->SetInputSignal(0, Signal::Custom({7}));
    OpenInput(Format(1, 16, 8000), {16, 16});

    // Returned before anything was captured, so the first header comes back with 0 bytes.
    ASSERT_TRUE(sim->ReturnHead());
    // Six bytes are three 16-bit mono frames, which leave the 16-byte header partly filled;
    // ReturnHead then gives it back short. The third call has no header left to return.
    sim->CaptureBytes(6);
    ASSERT_TRUE(sim->ReturnHead());
    EXPECT_FALSE(sim->ReturnHead());

    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0]->dwBytesRecorded, 0u);
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{7, 7, 7}));
}

TEST_F(SimTest, CaptureBytesFillsOnAndKeepsWhatFindsNoHeader) {
    sim->SetInputSignal(0, Signal::Custom({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    OpenInput(Format(1, 16, 8000), {8, 8});

    // Twenty whole bytes, of which the two 8-byte headers take 16, that is frames 1 to 8. Frames 9
    // and 10 are left without a header, and the test expects them not to count as dropped.
    sim->CaptureBytes(21);  // ten frames: a trailing half frame is not captured

    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(mm::waveInGetDroppedBytes(in), 0u) << "the front keeps the rest";
}

TEST_F(SimTest, AHeaderOfPartFramesComesBackWithTheWholeFramesOnly) {
    // A stereo 16-bit frame is 4 bytes, so a 10-byte header has room for two frames and 2 bytes
    // that cannot hold a third. The block comes back with 8 bytes.
    OpenInput(Format(2, 16, 8000), {10});
    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0]->dwBytesRecorded, 8u);
}

// --- Faults ---

struct FaultFixture : SimTest {
    // Brings both directions to the point where the next driver call is the one under test:
    // devices open, one header each prepared but not queued, input not started. The faults are set
    // after this, so none of these calls uses one up.
    void SetUp() override {
        OpenInput(Format(1, 16, 8000), {}, false);
        // The address is kept for the whole test; it stays good because later additions to the
        // deque do not move its elements.
        inHeader = &inBuffers.emplace_back(8).header;
        ASSERT_EQ(mm::waveInPrepareHeader(in, inHeader, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        OpenOutput(Format(1, 16, 8000));
        outHeader = &outBuffers.emplace_back(8).header;
        ASSERT_EQ(mm::waveOutPrepareHeader(out, outHeader, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::mixerOpen(&mixer, 0, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
    }
    // Runs before the SimTest destructor closes the wave devices. The check covers a SetUp that
    // stopped at a failed ASSERT before the mixer was opened.
    ~FaultFixture() override {
        if (mixer != nullptr) {
            mm::mixerClose(mixer);
        }
    }
    WAVEHDR* inHeader = nullptr;
    WAVEHDR* outHeader = nullptr;
    mm::HMIXER mixer = nullptr;
};

struct FaultCase {
    const char* name;
    Op op;
    // Makes the call and returns its result. It runs twice in each test, once refused and once
    // accepted, so it must bring about by itself any state it needs, as the stop and reset cases
    // do by starting first.
    std::function<MMRESULT(FaultFixture&)> call;
    // What must still hold after the refused call: it did nothing else.
    std::function<void(FaultFixture&)> unchanged = [](FaultFixture&) {};
};

class FaultTest : public FaultFixture, public ::testing::WithParamInterface<FaultCase> {};

// The fault is meant for a single call. The first run must return exactly the code that was set,
// `unchanged` then checks that the refused call had no effect, and the second run of the same call
// must succeed, which also shows that the fault is used up.
TEST_P(FaultTest, OneCallFailsWithTheCodeAndTheNextSucceeds) {
    const FaultCase& c = GetParam();
    sim->FailNext(c.op, kFault);
    EXPECT_EQ(c.call(*this), kFault);
    c.unchanged(*this);
    EXPECT_EQ(c.call(*this), mm::MMSYSERR_NOERROR);
}

// Reads or writes both channels of control 1, the playback volume. The 0 passed as flags asks for
// the value form. When writing, the values 100 and 200 differ from the default, so a write that
// got through despite the fault would be seen.
MMRESULT Details(FaultFixture& f, bool set) {
    DWORD values[2] = {100, 200};
    mm::MIXERCONTROLDETAILS d{sizeof(mm::MIXERCONTROLDETAILS), 1, 2, 0, sizeof(DWORD), values};
    return set ? mm::mixerSetControlDetails(f.mixer, &d, 0)
               : mm::mixerGetControlDetailsA(f.mixer, &d, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, FaultTest,
    ::testing::Values(
        FaultCase{"WaveInPrepare", Op::WaveInPrepare,
                  [](FaultFixture& f) {
                      return mm::waveInPrepareHeader(f.in, f.inHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{"WaveInUnprepare", Op::WaveInUnprepare,
                  [](FaultFixture& f) {
                      // The refused call must leave the prepared flag set. The second run clears
                      // it, and the destructor then unprepares the same header again without an
                      // error.
                      return mm::waveInUnprepareHeader(f.in, f.inHeader, sizeof(WAVEHDR));
                  },
                  [](FaultFixture& f) { EXPECT_NE(f.inHeader->dwFlags & mm::WHDR_PREPARED, 0u); }},
        FaultCase{
            "WaveInAddBuffer", Op::WaveInAddBuffer,
            [](FaultFixture& f) { return mm::waveInAddBuffer(f.in, f.inHeader, sizeof(WAVEHDR)); },
            [](FaultFixture& f) { EXPECT_EQ(f.inHeader->dwFlags & mm::WHDR_INQUEUE, 0u); }},
        FaultCase{"WaveInStart", Op::WaveInStart,
                  [](FaultFixture& f) { return mm::waveInStart(f.in); },
                  [](FaultFixture& f) { EXPECT_FALSE(f.sim->InputRunning()); }},
        FaultCase{"WaveInStop", Op::WaveInStop,
                  [](FaultFixture& f) {
                      // The stop needs a running input to act on, and the check afterwards looks
                      // for one that is still running. The fault is tied to the stop, so this
                      // start is not affected; on the second run the input is already running.
                      mm::waveInStart(f.in);
                      return mm::waveInStop(f.in);
                  },
                  [](FaultFixture& f) { EXPECT_TRUE(f.sim->InputRunning()); }},
        FaultCase{"WaveInReset", Op::WaveInReset,
                  [](FaultFixture& f) {
                      // Started first so that the refused reset has something it could have
                      // stopped; the input must still be running afterwards.
                      mm::waveInStart(f.in);
                      return mm::waveInReset(f.in);
                  },
                  [](FaultFixture& f) { EXPECT_TRUE(f.sim->InputRunning()); }},
        FaultCase{"WaveInCaps", Op::WaveInCaps,
                  [](FaultFixture&) {
                      mm::WAVEINCAPSA caps{};
                      return mm::waveInGetDevCapsA(0, &caps, sizeof(caps));
                  }},
        FaultCase{"WaveOutPrepare", Op::WaveOutPrepare,
                  [](FaultFixture& f) {
                      return mm::waveOutPrepareHeader(f.out, f.outHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{"WaveOutUnprepare", Op::WaveOutUnprepare,
                  [](FaultFixture& f) {
                      return mm::waveOutUnprepareHeader(f.out, f.outHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{
            "WaveOutWrite", Op::WaveOutWrite,
            [](FaultFixture& f) { return mm::waveOutWrite(f.out, f.outHeader, sizeof(WAVEHDR)); },
            [](FaultFixture& f) { EXPECT_FALSE(f.sim->PlayOneBuffer()) << "nothing was queued"; }},
        FaultCase{"WaveOutReset", Op::WaveOutReset,
                  [](FaultFixture& f) { return mm::waveOutReset(f.out); }},
        FaultCase{"WaveOutCaps", Op::WaveOutCaps,
                  [](FaultFixture&) {
                      mm::WAVEOUTCAPSA caps{};
                      return mm::waveOutGetDevCapsA(mm::WAVE_MAPPER, &caps, sizeof(caps));
                  }},
        FaultCase{"WaveOutGetVolume", Op::WaveOutGetVolume,
                  [](FaultFixture&) {
                      DWORD volume = 0;
                      // Passes device number -1, the mapper, in the place of a handle, so the
                      // volume is asked of the device and not of the open stream.
                      return mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(-1), &volume);
                  }},
        FaultCase{"WaveOutSetVolume", Op::WaveOutSetVolume,
                  [](FaultFixture& f) { return mm::waveOutSetVolume(f.out, 0x10002000); },
                  [](FaultFixture& f) { EXPECT_EQ(f.sim->Volume(), 0xFFFFFFFFu); }},
        FaultCase{"MixerCaps", Op::MixerCaps,
                  [](FaultFixture&) {
                      mm::MIXERCAPSA caps{};
                      return mm::mixerGetDevCapsA(0, &caps, sizeof(caps));
                  }},
        FaultCase{"MixerGetLineInfo", Op::MixerGetLineInfo,
                  [](FaultFixture& f) {
                      mm::MIXERLINEA line{};
                      // The size field has to be filled in before the call, as the mixer functions
                      // tell the structure's version by it. The destination stays 0 from the
                      // zeroed structure.
                      line.cbStruct = sizeof(line);
                      return mm::mixerGetLineInfoA(f.mixer, &line,
                                                   mm::MIXER_GETLINEINFOF_DESTINATION);
                  }},
        FaultCase{"MixerGetLineControls", Op::MixerGetLineControls,
                  [](FaultFixture& f) {
                      mm::MIXERCONTROLA controls[2]{};
                      // Asks for both controls of the first destination's line. The count has to
                      // match the line exactly: the default playback line has two, and a request
                      // with another number would be refused for that reason and not by the fault.
                      mm::MIXERLINECONTROLSA request{sizeof(request),
                                                     SimMixer::LineId(0, std::nullopt),
                                                     0,
                                                     2,
                                                     sizeof(mm::MIXERCONTROLA),
                                                     controls};
                      return mm::mixerGetLineControlsA(f.mixer, &request,
                                                       mm::MIXER_GETLINECONTROLSF_ALL);
                  }},
        FaultCase{"MixerGetControlDetails", Op::MixerGetControlDetails,
                  [](FaultFixture& f) { return Details(f, false); }},
        FaultCase{"MixerSetControlDetails", Op::MixerSetControlDetails,
                  [](FaultFixture& f) { return Details(f, true); },
                  [](FaultFixture& f) {
                      // The default values of control 1. Had the refused write gone through, they
                      // would read 100 and 200.
                      EXPECT_EQ(f.sim->ControlValues(1), (std::vector<DWORD>{49151, 49151}));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, AFaultWaitsForTheCallsToSkip) {
    OpenInput(Format(1, 16, 8000), {}, false);
    // The last argument is the number of calls to let pass first: with 2, the first and second
    // prepare succeed, the third gets the error, and the fourth succeeds again.
    sim->FailNext(Op::WaveInPrepare, mm::MMSYSERR_NOMEM, 2);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOMEM);
    // Drops the buffer whose prepare was refused. AddInputBuffer had already added it, and without
    // this it would stay in the deque among the headers the driver accepted.
    inBuffers.pop_back();
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
}

TEST_F(SimTest, RefusedOpensAndClosesLeaveTheDevicesAsTheyWere) {
    // Faults for different operations wait side by side; each is used by its own kind of call, so
    // the output's is still pending after the input open has taken its own.
    sim->FailNext(Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    sim->FailNext(Op::WaveOutOpen, kFault);
    const auto format = Format(2, 16, 48000);
    mm::HWAVEIN refusedIn = nullptr;
    mm::HWAVEOUT refusedOut = nullptr;
    EXPECT_EQ(mm::waveInOpen(&refusedIn, 0, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_ALLOCATED);
    EXPECT_EQ(mm::waveOutOpen(&refusedOut, 0, &format, 0, 0, mm::CALLBACK_NULL), kFault);
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(sim->OutputOpen());

    // These opens succeed without any clean-up in between, which shows that the refused ones left
    // no device half open.
    OpenInput(format, {});
    OpenOutput(format);
    sim->FailNext(Op::WaveInClose, kFault);
    sim->FailNext(Op::WaveOutClose, kFault);
    // After a refused close the handle must go on working: the destructor uses the same handles
    // again, and its reset and close are expected to succeed.
    EXPECT_EQ(mm::waveInClose(in), kFault);
    EXPECT_EQ(mm::waveOutClose(out), kFault);
    EXPECT_TRUE(sim->InputOpen());
    EXPECT_TRUE(sim->OutputOpen());

    sim->FailNext(Op::MixerOpen, kFault);
    mm::HMIXER mixer = nullptr;
    EXPECT_EQ(mm::mixerOpen(&mixer, 0, 0, 0, mm::CALLBACK_NULL), kFault);
}

TEST_F(SimTest, DriverCodesHaveTheirOwnText) {
    char text[mm::MAXERRORLENGTH];
    ASSERT_EQ(mm::waveInGetErrorTextA(kFault, text, sizeof(text)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "Simulated sound device fault (driver code 1)");
}

// --- Devices, capabilities, volume ---

TEST_F(SimTest, DeviceCountsNumbersAndOneOpenDevicePerDirection) {
    // Two inputs and no output. With no output device even the mapper has nothing to choose from,
    // so the open fails with a bad device number.
    sim->SetDeviceCounts(2, 0);
    EXPECT_EQ(mm::waveInGetNumDevs(), 2u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 0u);
    const auto format = Format(1, 8, 11025);
    mm::HWAVEOUT noOut = nullptr;
    EXPECT_EQ(mm::waveOutOpen(&noOut, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_BADDEVICEID);

    mm::HWAVEIN first = nullptr;
    mm::HWAVEIN second = nullptr;
    ASSERT_EQ(mm::waveInOpen(&first, 1, &format, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->LastInputDeviceId(), 1);
    EXPECT_EQ(sim->LastInputFormat().nSamplesPerSec, 11025u);
    // Refused although a second input device exists: the simulated driver has one open stream per
    // direction, whatever the number. Once the first is closed the same call succeeds.
    EXPECT_EQ(mm::waveInOpen(&second, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_ALLOCATED);
    ASSERT_EQ(mm::waveInClose(first), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInOpen(&second, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    // An open through the mapper is recorded as -1, the signed form of WAVE_MAPPER, and not as the
    // number of a real device.
    EXPECT_EQ(sim->LastInputDeviceId(), -1);
    EXPECT_EQ(mm::waveInClose(second), mm::MMSYSERR_NOERROR);
}

// Like ALSA's "default" while its server is down.
TEST_F(SimTest, WhileDisconnectedNoDeviceIsCounted) {
    // Both counts differ from 0 and from each other, so the check after the reconnect shows that
    // the configured numbers were kept and not reset to a default.
    sim->SetDeviceCounts(2, 3);
    sim->Disconnect();
    EXPECT_EQ(mm::waveInGetNumDevs(), 0u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 0u);
    EXPECT_EQ(mm::mixerGetNumDevs(), 0u);
    sim->Reconnect();
    EXPECT_EQ(mm::waveInGetNumDevs(), 2u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 3u);
    EXPECT_EQ(mm::mixerGetNumDevs(), 1u);
}

TEST_F(SimTest, CapabilityRecordsDefaultAndSet) {
    mm::WAVEOUTCAPSA outCaps{};
    mm::WAVEINCAPSA inCaps{};
    ASSERT_EQ(mm::waveOutGetDevCapsA(mm::WAVE_MAPPER, &outCaps, sizeof(outCaps)),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInGetDevCapsA(0, &inCaps, sizeof(inCaps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.szPname, "Sim Wave Device");
    EXPECT_STREQ(inCaps.szPname, "Sim Wave Device");
    // The lowest twelve bits, one for each standard format from 11025 Hz 8-bit mono to 44100 Hz
    // 16-bit stereo.
    EXPECT_EQ(outCaps.dwFormats, 0xFFFu);
    EXPECT_EQ(outCaps.dwSupport, mm::WAVECAPS_VOLUME | mm::WAVECAPS_LRVOLUME);

    // Alters the record that was just read and installs it as a whole, so the fields not named
    // here keep their defaults. The name is short enough for the fixed array it is copied into.
    outCaps.dwFormats = mm::WAVE_FORMAT_4M08 | mm::WAVE_FORMAT_1M16;
    outCaps.dwSupport = mm::WAVECAPS_PITCH;
    std::strcpy(outCaps.szPname, "Other");
    sim->SetOutCaps(outCaps);
    mm::WAVEOUTCAPSA again{};
    // Read by device number 0, where the first read went through the mapper: both must give the
    // record that was set.
    ASSERT_EQ(mm::waveOutGetDevCapsA(0, &again, sizeof(again)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(again.szPname, "Other");
    EXPECT_EQ(again.dwFormats, outCaps.dwFormats);
    EXPECT_EQ(again.dwSupport, mm::WAVECAPS_PITCH);
}

struct VolumeCase {
    // The size of a volume step. The low and high 16 bits, one per channel, are rounded
    // separately. Steps of 0 and 1 both store the value as written.
    std::uint16_t step;
    DWORD written;
    DWORD read;
};

class VolumeTest : public SimTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, WritesRoundEachChannelDownToTheStep) {
    const VolumeCase& c = GetParam();
    sim->SetVolumeStep(c.step);
    // The volume is set and read by device number, with no stream open.
    const mm::HWAVEOUT device = mm::WaveOutDeviceAsHandle(-1);
    ASSERT_EQ(mm::waveOutSetVolume(device, c.written), mm::MMSYSERR_NOERROR);
    DWORD volume = 0;
    ASSERT_EQ(mm::waveOutGetVolume(device, &volume), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(volume, c.read);
    EXPECT_EQ(sim->Volume(), c.read);
}

// With step 1000 the low half 2999 becomes 2000 while 3000 stays. With 4096, 65535 holds 15 whole
// steps, 61440 or 0xF000. With 10, a 5 falls to 0 and 15 to 10, so nothing rounds to the nearest
// step.
INSTANTIATE_TEST_SUITE_P(Sim, VolumeTest,
                         ::testing::Values(VolumeCase{1, 0x12345678, 0x12345678},
                                           VolumeCase{0, 0x12345678, 0x12345678},
                                           VolumeCase{1000, 3000u << 16 | 2999, 3000u << 16 | 2000},
                                           VolumeCase{4096, 0xFFFFFFFF, 0xF000F000},
                                           VolumeCase{10, 5u << 16 | 15, 0u << 16 | 10}));

// --- Manual playback ---

TEST_F(SimTest, PlayOneBufferPlaysAndReturnsOneHeaderAtATime) {
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write({'a', 'b', 'c', 'd'}), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(Write({'e', 'f'}), mm::MMSYSERR_NOERROR);
    // An empty write is queued like the others. It adds nothing to the played bytes but takes its
    // turn and has to come back.
    ASSERT_EQ(Write({}), mm::MMSYSERR_NOERROR);

    // Playing happens inside this call, and so does the callback, which is why `played` can be
    // checked without pumping messages.
    ASSERT_TRUE(sim->PlayOneBuffer());
    EXPECT_EQ(played, std::vector<WAVEHDR*>{&outBuffers[0].header});
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));

    // The result counts headers, not bytes: the two-byte one and the empty one.
    EXPECT_EQ(sim->PlayAll(), 2u);
    EXPECT_EQ(played.size(), 3u) << "the empty header comes back too";
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_FALSE(sim->PlayOneBuffer());
    EXPECT_NE(outBuffers[1].header.dwFlags & mm::WHDR_DONE, 0u);

    sim->ClearPlayed();
    EXPECT_TRUE(sim->Played().empty());
}

TEST_F(SimTest, ThePlayedRecordOutlivesTheDeviceAndCanBeTurnedOff) {
    OpenOutput(Format(1, 8, 8000));
    ASSERT_EQ(Write({1, 2}), mm::MMSYSERR_NOERROR);
    sim->PlayAll();
    // Also nulls `out`, so the fixture can open the output again further down and the destructor
    // closes that second stream.
    CloseOutput();
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{1, 2}));

    // Turns off the record, not the playing: the header still counts as played below, while the
    // recorded bytes stay those of the first stream.
    sim->SetRecordPlayed(false);
    OpenOutput(Format(1, 8, 8000));
    ASSERT_EQ(Write({3}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->PlayAll(), 1u);
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{1, 2}));
}

// --- Mixer ---

class SimMixerTest : public SimTest {
  protected:
    // Closes what the test opened. The result is not checked, as Open also notes the handle when
    // the open was refused and its expectation has already failed.
    ~SimMixerTest() override {
        for (mm::HMIXER h : handles) {
            mm::mixerClose(h);
        }
    }

    // Opens a mixer that posts its control changes to `window`. The handle is noted for the
    // destructor, so a test that closes it itself must take it out of `handles`.
    mm::HMIXER Open(const Window& window, mm::UINT mixerId = 0) {
        mm::HMIXER h = nullptr;
        EXPECT_EQ(mm::mixerOpen(&h, mixerId, window.Handle(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        handles.push_back(h);
        return h;
    }

    // Asks for a source line when `source` has a value and for the destination's own line
    // otherwise; a source of 0 is a real source, hence the optional. `expected` allows a refusal
    // to be tested, in which case the returned structure is of no use.
    mm::MIXERLINEA Line(mm::HMIXER h, DWORD destination, std::optional<DWORD> source,
                        MMRESULT expected = mm::MMSYSERR_NOERROR) {
        mm::MIXERLINEA line{};
        line.cbStruct = sizeof(line);
        line.dwDestination = destination;
        line.dwSource = source.value_or(0);
        const DWORD flags =
            source ? mm::MIXER_GETLINEINFOF_SOURCE : mm::MIXER_GETLINEINFOF_DESTINATION;
        EXPECT_EQ(mm::mixerGetLineInfoA(h, &line, flags), expected);
        return line;
    }

    // The size of `values` is the number of channels asked for, so the caller chooses between one
    // value and one per channel by sizing the vector. The driver's answer is written over its
    // contents.
    MMRESULT Get(mm::HMIXER h, DWORD control, std::vector<DWORD>& values) {
        mm::MIXERCONTROLDETAILS d{sizeof(d), control,       static_cast<DWORD>(values.size()),
                                  0,         sizeof(DWORD), values.data()};
        return mm::mixerGetControlDetailsA(h, &d, mm::MIXER_GETCONTROLDETAILSF_VALUE);
    }

    // Takes the values by copy, because the structure needs a pointer to data that is not const.
    // As in Get, the number of values is the number of channels.
    MMRESULT Set(mm::HMIXER h, DWORD control, std::vector<DWORD> values) {
        mm::MIXERCONTROLDETAILS d{sizeof(d), control,       static_cast<DWORD>(values.size()),
                                  0,         sizeof(DWORD), values.data()};
        return mm::mixerSetControlDetails(h, &d, mm::MIXER_SETCONTROLDETAILSF_VALUE);
    }

    // The control IDs of the changes posted to `window` since the last call.
    std::vector<platform::LPARAM> Changes(Window& window) {
        // Pumps first, so that changes posted just before the call are included. The messages are
        // then removed, and the next call starts from an empty list. Repeated changes of one
        // control are kept, in the order they came.
        platform::ProcessMessages();
        std::vector<platform::LPARAM> ids;
        for (const platform::TMessage& m : window.seen) {
            EXPECT_EQ(m.Msg, mm::MM_MIXM_CONTROL_CHANGE);
            ids.push_back(m.LParam);
        }
        window.seen.clear();
        return ids;
    }

    std::vector<mm::HMIXER> handles;
};

TEST_F(SimMixerTest, TheDefaultMixerHasPlaybackAndRecording) {
    ASSERT_EQ(mm::mixerGetNumDevs(), 1u);
    mm::MIXERCAPSA caps{};
    ASSERT_EQ(mm::mixerGetDevCapsA(0, &caps, sizeof(caps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Sim Mixer");
    EXPECT_EQ(caps.cDestinations, 2u);

    Window window;
    const mm::HMIXER h = Open(window);
    struct Expected {
        DWORD destination;
        std::optional<DWORD> source;
        const char* name;
        const char* shortName;
        DWORD componentType, channels, connections, controls;
    };
    // A destination's connection count is the number of its sources, one for each here, and a
    // source has none. Source 0 appears under both destinations, so a line is identified by the
    // pair and not by the source number alone.
    const Expected lines[] = {
        {0, std::nullopt, "Playback", "Master", mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, 1, 2},
        {0, 0, "PCM", "PCM", mm::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2, 0, 2},
        {1, std::nullopt, "Recording", "Capture", mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, 1, 3},
        {1, 0, "Mic", "Mic", mm::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 0, 1},
    };
    for (const Expected& e : lines) {
        SCOPED_TRACE(e.name);
        const mm::MIXERLINEA line = Line(h, e.destination, e.source);
        EXPECT_STREQ(line.szName, e.name);
        EXPECT_STREQ(line.szShortName, e.shortName);
        EXPECT_EQ(line.dwDestination, e.destination);
        EXPECT_EQ(line.dwLineID, SimMixer::LineId(e.destination, e.source));
        EXPECT_EQ(line.dwComponentType, e.componentType);
        EXPECT_EQ(line.cChannels, e.channels);
        EXPECT_EQ(line.cConnections, e.connections);
        EXPECT_EQ(line.cControls, e.controls);
    }
    // One past the end in each direction: the destinations are 0 and 1, and destination 0 has the
    // single source 0.
    Line(h, 2, std::nullopt, mm::MIXERR_INVALLINE);
    Line(h, 0, 1, mm::MIXERR_INVALLINE);
}

TEST_F(SimMixerTest, ControlsComeInDeviceOrderWithTheirValues) {
    Window window;
    const mm::HMIXER h = Open(window);
    mm::MIXERCONTROLA controls[3]{};
    // Asks for the three controls of the recording line. The count must equal the line's own
    // number of controls; the request for two further down is refused.
    mm::MIXERLINECONTROLSA request{
        sizeof(request), SimMixer::LineId(1, std::nullopt), 0, 3, sizeof(mm::MIXERCONTROLA),
        controls};
    ASSERT_EQ(mm::mixerGetLineControlsA(h, &request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(controls[0].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(controls[1].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_MUTE);
    EXPECT_EQ(controls[2].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER);
    // IDs run on from line to line. Playback has 2 controls (1, 2), PCM 2 (3, 4), Recording 3 (5,
    // 6, 7) and Mic 1 (8), so the recording line begins at 5 and its peak meter is 7.
    EXPECT_EQ(controls[0].dwControlID, 5u);
    EXPECT_EQ(controls[2].dwControlID, 7u);
    EXPECT_STREQ(controls[0].szName, "Capture Volume");

    request.cControls = 2;
    EXPECT_EQ(mm::mixerGetLineControlsA(h, &request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MMSYSERR_INVALPARAM);

    // Two values for a stereo control, one per channel.
    std::vector<DWORD> stereo(2);
    ASSERT_EQ(Get(h, 1, stereo), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(stereo, (std::vector<DWORD>{49151, 49151}));
    std::vector<DWORD> mono(1);
    ASSERT_EQ(Get(h, 8, mono), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mono, std::vector<DWORD>{45874});
    // Asking for two channels of a mono line is an error, not a repeated value.
    EXPECT_EQ(Get(h, 8, stereo), mm::MMSYSERR_INVALPARAM) << "the Mic line has one channel";
    EXPECT_EQ(Get(h, 65535, mono), mm::MIXERR_INVALCONTROL);
}

TEST_F(SimMixerTest, AClientWriteIsStoredAndAnnouncedWhenItChangesSomething) {
    Window window;
    const mm::HMIXER h = Open(window);

    ASSERT_EQ(Set(h, 1, {1000, 2000}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(1), (std::vector<DWORD>{1000, 2000}));
    platform::ProcessMessages();
    // The writing client is told of its own change too. The message carries the mixer handle in
    // WParam and the control's ID in LParam, which is what Changes collects.
    ASSERT_EQ(window.seen.size(), 1u);
    EXPECT_EQ(window.seen[0].WParam, reinterpret_cast<platform::WPARAM>(h));
    EXPECT_EQ(window.seen[0].LParam, 1);
    window.seen.clear();

    // The same values again: the write succeeds, but nothing is posted because nothing differs
    // from what is stored.
    ASSERT_EQ(Set(h, 1, {1000, 2000}), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(Changes(window).empty()) << "nothing changed";

    ASSERT_EQ(Set(h, 3, {500}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(3), (std::vector<DWORD>{500, 500}))
        << "one value sets every channel";
    // A switch stores 0 or 1, so 5 is kept as 1. Unlike a volume it has a single value and not one
    // per channel.
    ASSERT_EQ(Set(h, 2, {5}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(2), std::vector<DWORD>{1});
    // Two changes, two messages, in the order of the writes.
    EXPECT_EQ(Changes(window), (std::vector<platform::LPARAM>{3, 2}));

    // 70000 is above 65535, the top of the range. This and the two refusals after it must store
    // nothing and post nothing, which the last two checks confirm.
    EXPECT_EQ(Set(h, 1, {70000, 0}), mm::MIXERR_INVALVALUE);
    EXPECT_EQ(Set(h, 7, {0, 0}), mm::MMSYSERR_NOTSUPPORTED) << "a meter is only read";
    EXPECT_EQ(Set(h, 99, {0}), mm::MIXERR_INVALCONTROL);
    EXPECT_EQ(sim->ControlValues(1), (std::vector<DWORD>{1000, 2000}));
    EXPECT_TRUE(Changes(window).empty());
}

TEST_F(SimMixerTest, AnOutsideChangeReachesEveryOpenHandleOfItsMixer) {
    // Two mixers alike, with the same control IDs. A change has to be kept apart by the mixer's
    // number and not just by the ID.
    sim->SetMixers({SimMixer::Default(), SimMixer::Default()});
    Window first;
    Window second;
    Window other;
    Open(first);
    const mm::HMIXER closing = Open(second);
    Open(other, 1);

    ASSERT_TRUE(sim->ChangeControl(2, {1}));
    // Repeated on purpose: a change from outside is posted even when the value is the same, unlike
    // a client's write.
    ASSERT_TRUE(sim->ChangeControl(2, {1}));
    EXPECT_EQ(Changes(first), (std::vector<platform::LPARAM>{2, 2}))
        << "announced even when unchanged";
    EXPECT_EQ(Changes(second), (std::vector<platform::LPARAM>{2, 2}));
    EXPECT_TRUE(Changes(other).empty());
    EXPECT_EQ(sim->ControlValues(2), std::vector<DWORD>{1});
    // The form with two arguments names the mixer first: control 2 of mixer 1, which still has its
    // default 0.
    EXPECT_EQ(sim->ControlValues(1, 2), std::vector<DWORD>{0});

    ASSERT_EQ(mm::mixerClose(closing), mm::MMSYSERR_NOERROR);
    // Already closed above, so the destructor must not close it again.
    std::erase(handles, closing);
    // Mixer 1, control 5. The line after it leaves the mixer out and means mixer 0. Each window
    // must hear of its own mixer's change, and the closed handle's window of neither.
    ASSERT_TRUE(sim->ChangeControl(1, 5, {7, 8}));
    ASSERT_TRUE(sim->ChangeControl(8, {9}));
    EXPECT_EQ(Changes(first), std::vector<platform::LPARAM>{8});
    EXPECT_TRUE(Changes(second).empty());
    EXPECT_EQ(Changes(other), std::vector<platform::LPARAM>{5});

    // Refusals are told by the result alone: an unknown control, then three values for a control
    // with two channels. Asking for an unknown control's values gives an empty list.
    EXPECT_FALSE(sim->ChangeControl(99, {1}));
    EXPECT_FALSE(sim->ChangeControl(1, {1, 2, 3}));
    EXPECT_TRUE(sim->ControlValues(99).empty());
}

TEST_F(SimMixerTest, ThePeakMeterFollowsTheLastCapturedBlockUntilSetFromOutside) {
    Window window;
    const mm::HMIXER h = Open(window);
    sim->SetInputSignal(0, Signal::Custom({-12000, 3000}));
    sim->SetInputSignal(1, Signal::Square(1000, 500));
    // Thirty-two bytes are eight stereo frames. That is long enough for the custom list to repeat
    // and for the square wave to go both high and low.
    OpenInput(Format(2, 16, 8000), {32, 32});
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{0, 0}));

    ASSERT_TRUE(sim->CaptureBlock());
    std::vector<DWORD> peak(2);
    ASSERT_EQ(Get(h, 7, peak), mm::MMSYSERR_NOERROR);
    // The largest magnitude per channel: -12000 outweighs 3000 on the left, and the square wave
    // reaches 500 on the right.
    EXPECT_EQ(peak, (std::vector<DWORD>{12000, 500}));

    sim->SetInputSignal(0, Signal::Custom({-32768}));
    ASSERT_TRUE(sim->CaptureBlock());
    // The magnitude of the lowest sample is 32768, one more than a signed 16-bit value can hold,
    // so it must be worked out in a wider type.
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{32768, 500}));

    ASSERT_TRUE(sim->ChangeControl(7, {100, 200}));
    // One message, from the outside change. The two captures before it moved the meter without
    // posting anything.
    EXPECT_EQ(Changes(window), std::vector<platform::LPARAM>{7});
    // Both first headers are used up, so a further block needs a new one. After it the meter must
    // still show the values set from outside, not the peak of the new block.
    ASSERT_EQ(AddInputBuffer(32), mm::MMSYSERR_NOERROR);
    ASSERT_TRUE(sim->CaptureBlock());
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{100, 200}));
}

TEST_F(SimMixerTest, AConfiguredMixerIsReportedAsDescribed) {
    SimMixer mixer;
    mixer.name = "Desk";
    // A destination with one channel, one meter fixed at 9 and no sources, so it must report no
    // connections.
    mixer.destinations.push_back(
        {"Out",
         {"Main", mm::MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, 1, {SimControl::FixedPeak(40, {9})}},
         {}});
    // A recording destination without controls of its own; its one source has three, with IDs
    // chosen here instead of being counted up.
    mixer.destinations.push_back({"In",
                                  {"Rec", mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, {}},
                                  {{"Line",
                                    mm::MIXERLINE_COMPONENTTYPE_SRC_LINE,
                                    2,
                                    {SimControl::Other(41, 0x30010000, {3}),
                                     SimControl::Mute(42, true), SimControl::Mute(43, false)}}}});
    sim->SetMixers({mixer});

    mm::MIXERCAPSA caps{};
    ASSERT_EQ(mm::mixerGetDevCapsA(0, &caps, sizeof(caps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Desk");
    Window window;
    const mm::HMIXER h = Open(window);
    EXPECT_EQ(Line(h, 0, std::nullopt).cConnections, 0u);
    EXPECT_EQ(Line(h, 1, std::nullopt).cControls, 0u);
    EXPECT_EQ(Line(h, 1, 0).cControls, 3u);

    std::vector<DWORD> one(1);
    ASSERT_EQ(Get(h, 40, one), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(one, std::vector<DWORD>{9});
    ASSERT_EQ(Get(h, 42, one), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(one, std::vector<DWORD>{1});
    // The control of a free type takes a write and holds the single value given, although its line
    // has two channels.
    ASSERT_EQ(Set(h, 41, {4}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(41), std::vector<DWORD>{4});
}

// --- A driver that does not answer ---

// The default mixer's playback volume.
constexpr DWORD kMasterVolume = 1;

// A call that needs the driver's answer, made on an open mixer `h` where it needs one.
struct UnansweredCase {
    const char* name;
    // The driver operation that HoldNext is to hold. It must be one that `call` reaches, or
    // nothing would be held and the call would simply succeed.
    Op op;
    // Takes the mixer handle even where it has no use for it, so that calls of different kinds fit
    // into one table.
    MMRESULT (*call)(mm::HMIXER h);
};

// Uses CountDevices because it returns a result code beside the count; waveInGetNumDevs gives only
// a number and could not show that the driver did not answer.
MMRESULT CountInputs(mm::HMIXER) {
    mm::UINT count = 0;
    return mm::CountDevices(mm::DeviceKind::WaveIn, &count);
}

MMRESULT InputCaps(mm::HMIXER) {
    mm::WAVEINCAPSA caps{};
    return mm::waveInGetDevCapsA(0, &caps, sizeof caps);
}

MMRESULT OutputCaps(mm::HMIXER) {
    mm::WAVEOUTCAPSA caps{};
    return mm::waveOutGetDevCapsA(0, &caps, sizeof caps);
}

MMRESULT MixerCaps(mm::HMIXER) {
    mm::MIXERCAPSA caps{};
    return mm::mixerGetDevCapsA(0, &caps, sizeof caps);
}

MMRESULT OpenAndCloseMixer(mm::HMIXER) {
    mm::HMIXER h = nullptr;
    const MMRESULT result = mm::mixerOpen(&h, 0, 0, 0, mm::CALLBACK_NULL);
    // Closed at once, because the test repeats this call until it succeeds and then makes it again
    // with the rest of the table. Without the close, handles would be left open.
    if (result == mm::MMSYSERR_NOERROR) {
        mm::mixerClose(h);
    }
    return result;
}

// Reading and writing have the same signature, so `ask` selects between them. One value stands for
// all channels of the playback volume; a read overwrites it, a write sets 30000.
MMRESULT ControlValue(mm::HMIXER h, MMRESULT (*ask)(mm::HMIXEROBJ, mm::MIXERCONTROLDETAILS*, DWORD),
                      DWORD flags) {
    DWORD value = 30000;
    mm::MIXERCONTROLDETAILS d{sizeof(d), kMasterVolume, 1, 0, sizeof(DWORD), &value};
    return ask(h, &d, flags);
}

MMRESULT ReadControl(mm::HMIXER h) {
    return ControlValue(h, &mm::mixerGetControlDetailsA, mm::MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT WriteControl(mm::HMIXER h) {
    return ControlValue(h, &mm::mixerSetControlDetails, mm::MIXER_SETCONTROLDETAILSF_VALUE);
}

MMRESULT ReadVolume(mm::HMIXER) {
    DWORD volume = 0;
    return mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(-1), &volume);
}

MMRESULT WriteVolume(mm::HMIXER) {
    return mm::waveOutSetVolume(mm::WaveOutDeviceAsHandle(-1), 0x80008000u);
}

// Used in two ways: each row is a test of its own, and within each test all rows are called to see
// that they fail together and recover together. A new row must therefore succeed on the default
// mixer.
const UnansweredCase kUnansweredCases[] = {
    {"Count", Op::DeviceCount, &CountInputs},
    {"InputCaps", Op::WaveInCaps, &InputCaps},
    {"OutputCaps", Op::WaveOutCaps, &OutputCaps},
    {"MixerCaps", Op::MixerCaps, &MixerCaps},
    {"MixerOpen", Op::MixerOpen, &OpenAndCloseMixer},
    {"ControlRead", Op::MixerGetControlDetails, &ReadControl},
    {"ControlWrite", Op::MixerSetControlDetails, &WriteControl},
    {"VolumeRead", Op::WaveOutGetVolume, &ReadVolume},
    {"VolumeWrite", Op::WaveOutSetVolume, &WriteVolume},
};

// Built on the mixer fixture because some of the calls need an open mixer handle; the others
// ignore it.
class UnansweredTest : public SimMixerTest, public ::testing::WithParamInterface<UnansweredCase> {};

// One bound for the first call; while it still waits, every call that needs an answer fails at
// once without reaching the driver (which would answer: only one call is held); once the driver
// answers, so does every call again.
TEST_P(UnansweredTest, IsGivenUpAndTheDriverCountsAsNotRespondingUntilItAnswers) {
    Window window;
    const mm::HMIXER h = Open(window);
    sim->HoldNext(GetParam().op);
    // Comes back with an error although the driver has not answered; the held count of 1 shows
    // that the call is still waiting on the driver's side.
    EXPECT_EQ(GetParam().call(h), mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(sim->HeldCalls(), 1);
    for (const UnansweredCase& other : kUnansweredCases) {
        // Includes the row under test itself. If one of these did reach the driver it would be
        // answered, as the hold was for one call, and the result would not be this error.
        EXPECT_EQ(other.call(h), mm::MMSYSERR_NOTRESPONDING) << other.name;
    }
    EXPECT_EQ(sim->HeldCalls(), 1);

    sim->ReleaseHeld();
    // Tried repeatedly, since the release does not mean that the driver has already finished with
    // the held call. After the first success the others must succeed at the first try.
    EXPECT_TRUE(PumpUntil([&] { return GetParam().call(h) == mm::MMSYSERR_NOERROR; }));
    for (const UnansweredCase& other : kUnansweredCases) {
        EXPECT_EQ(other.call(h), mm::MMSYSERR_NOERROR) << other.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, UnansweredTest, ::testing::ValuesIn(kUnansweredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The late answer goes to the call's own copy: the caller's values, and the count it was given,
// stay what they were.
TEST_F(SimMixerTest, AGivenUpCallLeavesTheCallersDataAsItWas) {
    Window window;
    const mm::HMIXER h = Open(window);
    sim->SetDeviceCounts(3, 1);
    mm::UINT count = 0;
    ASSERT_EQ(mm::CountDevices(mm::DeviceKind::WaveIn, &count), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(count, 3u);
    // Changes the driver's count after 3 was read, so an old answer and a new one can be told
    // apart below.
    sim->SetDeviceCounts(5, 1);

    sim->HoldNext(Op::MixerGetControlDetails);
    // Values that differ from the control's own, so a late write into this vector would be
    // noticed.
    std::vector<DWORD> values{7, 7};
    EXPECT_EQ(Get(h, kMasterVolume, values), mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(mm::CountDevices(mm::DeviceKind::WaveIn, &count), mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(count, 3u) << "the driver's last answer";
    // This function has no way to return an error, so it gives the last count that is known.
    EXPECT_EQ(mm::waveInGetNumDevs(), 3u);

    sim->ReleaseHeld();
    // Waits until the held read has really returned. Checking `values` sooner would say nothing
    // about what its late answer does.
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
    EXPECT_TRUE(PumpUntil(
        [&] { return mm::CountDevices(mm::DeviceKind::WaveIn, &count) == mm::MMSYSERR_NOERROR; }));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(values, (std::vector<DWORD>{7, 7}));
}

// The handle is closed for the client at once; the device, still reporting changes until its
// close returns, reaches nobody.
TEST_F(SimMixerTest, AMixerCloseThatDoesNotAnswerClosesTheHandleAllTheSame) {
    Window window;
    const mm::HMIXER h = Open(window);
    // The test closes the handle itself, and the destructor must not do so a second time.
    handles.clear();
    sim->HoldNext(Op::MixerClose);
    EXPECT_EQ(mm::mixerClose(h), mm::MMSYSERR_NOTRESPONDING);
    // The first close reported no answer, yet it ended the handle: a second one finds it unknown.
    EXPECT_EQ(mm::mixerClose(h), mm::MMSYSERR_INVALHANDLE);
    ASSERT_TRUE(sim->ChangeControl(kMasterVolume, {1000, 1000}));
    EXPECT_TRUE(Changes(window).empty());
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
}
// --- The driver's own threads ---

// A client on posted messages, as the audio component is: the driver's
// thread only posts, the test's thread handles the blocks.
class SimThreadTest : public SimTest {
  protected:
    // `window` belongs to this class and is destroyed before the SimTest destructor runs. The
    // devices post to it, so they are closed here; the base then finds null handles and does
    // nothing.
    ~SimThreadTest() override { CloseWindowed(); }

    void OpenWindowedInput(const mm::WAVEFORMATEX& format, int headers, std::size_t bytes) {
        // No instance value is needed: the window gets the returned header in the message itself.
        ASSERT_EQ(
            mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, window.Handle(), 0, mm::CALLBACK_WINDOW),
            mm::MMSYSERR_NOERROR);
        for (int i = 0; i < headers; ++i) {
            ASSERT_EQ(AddInputBuffer(bytes), mm::MMSYSERR_NOERROR);
        }
        ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
    }

    void OpenWindowedOutput(const mm::WAVEFORMATEX& format) {
        ASSERT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, window.Handle(), 0,
                                  mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
    }

    // Headers returned so far, taken from the posted messages.
    std::vector<WAVEHDR*> Returned(mm::UINT msg) {
        // Reads all messages seen since the list was last cleared and removes none. The result
        // only grows at its end between calls, so a caller can remember how many headers it has
        // dealt with.
        std::vector<WAVEHDR*> headers;
        for (const platform::TMessage& m : window.seen) {
            if (m.Msg == msg) {
                headers.push_back(reinterpret_cast<WAVEHDR*>(m.LParam));
            }
        }
        return headers;
    }

    // Closes while the window still exists, and handles what the close posts.
    void CloseWindowed() {
        CloseInput();
        CloseOutput();
        // The resets post the remaining headers as messages. Handling them now puts them into
        // `seen`, where a test can count them, before the window or the buffers go away.
        platform::DispatchPostedMessages();
    }

    Window window;
};

TEST_F(SimThreadTest, AsFastAsBuffersReturnFillsEveryRequeuedHeaderInOrderUntilReset) {
    std::vector<std::int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // Each sample is its own position in the ramp, so any frame that is lost, doubled or out
        // of order shows up as a wrong number.
        ramp[i] = static_cast<std::int16_t>(i);
    }
    sim->SetInputSignal(0, Signal::Custom(ramp));
    sim->SetClock(Clock::AsFastAsBuffersReturn);
    OpenWindowedInput(Format(1, 16, 48000), 3, 64);

    std::vector<int> samples;
    // Kept outside the lambda, which runs many times: it marks how many of the returned headers
    // have been dealt with, so none is read or queued twice.
    std::size_t handled = 0;
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<WAVEHDR*> blocks = Returned(mm::MM_WIM_DATA);
        for (; handled < blocks.size(); ++handled) {
            WAVEHDR* header = blocks[handled];
            // Copied before the header is queued again, since from then on the driver may fill the
            // same memory with the next block.
            const std::vector<std::uint8_t> bytes(header->lpData,
                                                  header->lpData + header->dwBytesRecorded);
            const std::vector<int> block = Samples(bytes, 16);
            samples.insert(samples.end(), block.begin(), block.end());
            EXPECT_EQ(mm::waveInAddBuffer(in, header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        }
        // Forty blocks from three headers, so each one has gone round many times.
        return handled >= 40;
    }));
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(sim->InputRunning());

    // Each 64-byte block has 32 samples, so this is at least 1280, more than the 1000 of the ramp.
    // The comparison below therefore also covers the point where the signal starts over.
    ASSERT_GE(samples.size(), 40u * 32);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], static_cast<int>(i % 1000)) << "sample " << i;
    }
    EXPECT_EQ(mm::waveInGetDroppedBytes(in), 0u) << "nothing is captured without a header";
}

TEST_F(SimThreadTest, RealTimeInputDeliversFullBlocksUntilReset) {
    sim->SetInputSignal(0, Signal::Sine(1000, 8000));
    sim->SetClock(Clock::RealTime);
    // Each header holds 40 frames, 5 ms at 8000 Hz, and none is queued again.
    OpenWindowedInput(Format(1, 16, 8000), 4, 80);

    ASSERT_TRUE(PumpUntil([&] { return Returned(mm::MM_WIM_DATA).size() >= 2; }));
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    // The reset posts the headers that were still queued, and they are in `seen` only after this.
    // Without it the count of four could come up short.
    platform::DispatchPostedMessages();

    const std::vector<WAVEHDR*> blocks = Returned(mm::MM_WIM_DATA);
    ASSERT_EQ(blocks.size(), 4u) << "the reset returns the rest";
    EXPECT_EQ(blocks[0]->dwBytesRecorded, 80u);
    EXPECT_EQ(blocks[1]->dwBytesRecorded, 80u);
}

class ThreadedOutputTest : public SimThreadTest, public ::testing::WithParamInterface<Clock> {};

TEST_P(ThreadedOutputTest, EverythingWrittenIsPlayedAndReturnedInOrder) {
    sim->SetClock(GetParam());
    OpenWindowedOutput(Format(1, 16, 8000));
    std::vector<std::uint8_t> written;
    for (char k = 0; k < 5; ++k) {
        // Each buffer is filled with its own number, so a swapped or repeated buffer changes the
        // record of played bytes.
        std::vector<char> bytes(40, k);
        written.insert(written.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(Write(bytes), mm::MMSYSERR_NOERROR);
    }

    // Waits for the done messages, which the test's thread has to handle itself. Forty bytes are
    // 20 frames, 2.5 ms each in real time.
    ASSERT_TRUE(PumpUntil([&] { return Returned(mm::MM_WOM_DONE).size() == 5; }));

    const std::vector<WAVEHDR*> done = Returned(mm::MM_WOM_DONE);
    for (std::size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i], &outBuffers[i].header);
    }
    EXPECT_EQ(sim->Played(), written);
}

INSTANTIATE_TEST_SUITE_P(Sim, ThreadedOutputTest,
                         ::testing::Values(Clock::RealTime, Clock::AsFastAsBuffersReturn),
                         [](const auto& info) {
                             // Spells out the two clocks by name, because the parameter has no
                             // name field as the case tables do.
                             return info.param == Clock::RealTime ? "RealTime"
                                                                  : "AsFastAsBuffersReturn";
                         });

TEST_F(SimThreadTest, ResetAndCloseAreSafeWhileTheThreadsRun) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Alternates between the two clocks, so each is closed and opened again after the other.
        sim->SetClock(round % 2 == 0 ? Clock::RealTime : Clock::AsFastAsBuffersReturn);
        OpenWindowedInput(Format(2, 16, 8000), 4, 32);
        OpenWindowedOutput(Format(2, 16, 8000));
        // 8000 frames of 4 bytes. With the real-time clock the buffer is still being played when
        // the close comes.
        ASSERT_EQ(Write(std::vector<char>(32000)), mm::MMSYSERR_NOERROR);  // a second of sound

        CloseWindowed();

        EXPECT_FALSE(sim->InputOpen());
        EXPECT_FALSE(sim->OutputOpen());
        // Counts every header exactly once, whether it was finished by the driver's thread or
        // given back by the reset.
        EXPECT_EQ(Returned(mm::MM_WIM_DATA).size(), 4u);
        EXPECT_EQ(Returned(mm::MM_WOM_DONE).size(), 1u);
        // Empties the lists so that the next round counts from zero. The buffers may go only now,
        // after the devices are closed and the messages that point to their headers have been
        // handled.
        window.seen.clear();
        inBuffers.clear();
        outBuffers.clear();
    }
}

// A driver that does not answer a reset or a close (a hung sound server) must not hang the
// program: the device is let go with its buffers and closes once the driver answers.

// Which call of a device is held (reset or close); the other succeeds.
struct StuckCase {
    const char* name;
    // True holds the reset; false lets the reset succeed and holds the close that follows.
    bool atReset;
};

class StuckTest : public SimTest {
  protected:
    // The stuck call is given up: it comes back, as WAVERR_ABANDONED, while
    // the driver still holds it.
    template <typename Handle>
    void ExpectAbandoned(MMRESULT (*call)(Handle), Handle handle) {
        EXPECT_EQ(call(handle), mm::WAVERR_ABANDONED);
        EXPECT_EQ(sim->HeldCalls(), 1);
    }
};

class StuckDeviceTest : public StuckTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckDeviceTest, InputIsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    const bool atReset = GetParam().atReset;
    OpenInput(Format(1, 16, 8000), {8, 8, 8});
    // Returns the first header in the normal way, so the call that is held later finds two of the
    // three still queued.
    ASSERT_TRUE(sim->CaptureBlock());
    sim->HoldNext(atReset ? Op::WaveInReset : Op::WaveInClose);
    if (atReset) {
        ExpectAbandoned(&mm::waveInReset, in);
    } else {
        ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    }
    // The same in both cases: an abandoned reset gives the queued headers back as a successful one
    // does, so the client can free its buffers.
    EXPECT_EQ(returned.size(), 3u) << "every header is back";
    if (atReset) {
        // Still capturing on the driver's side, it reaches none of them.
        sim->CaptureBytes(24);
        EXPECT_EQ(returned.size(), 3u);
        EXPECT_EQ(AddInputBuffer(8), mm::WAVERR_ABANDONED);
        EXPECT_EQ(mm::waveInStart(in), mm::WAVERR_ABANDONED);
    }
    // In the reset case this includes the buffer that was just refused; unpreparing that one must
    // succeed as well.
    for (Buffer& b : inBuffers) {
        EXPECT_EQ(mm::waveInUnprepareHeader(in, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    if (atReset) {
        // After an abandoned reset the client's side is already separated from the driver, so this
        // close succeeds at once though the driver has still not answered.
        EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    } else {
        ExpectAbandoned(&mm::waveInClose, in);
    }
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_INVALHANDLE) << "closed for the client";
    // Two views of one device: the client's handle is gone, while the stream stays open inside the
    // driver until the held call returns.
    EXPECT_TRUE(sim->InputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    in = nullptr;
}

TEST_P(StuckDeviceTest, OutputIsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    const bool atReset = GetParam().atReset;
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write(std::vector<char>(8, 1)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(Write(std::vector<char>(8, 2)), mm::MMSYSERR_NOERROR);
    sim->HoldNext(atReset ? Op::WaveOutReset : Op::WaveOutClose);
    if (atReset) {
        ExpectAbandoned(&mm::waveOutReset, out);
        // The headers have been handed back, so the driver must not go on reading from them.
        EXPECT_FALSE(sim->PlayOneBuffer()) << "nothing is left to play";
        EXPECT_EQ(Write(std::vector<char>(8, 3)), mm::WAVERR_ABANDONED);
    } else {
        ASSERT_EQ(mm::waveOutReset(out), mm::MMSYSERR_NOERROR);
    }
    // The write refused above does not appear here: only headers that were queued come back.
    EXPECT_EQ(played.size(), 2u) << "every header is back";
    for (Buffer& b : outBuffers) {
        EXPECT_EQ(mm::waveOutUnprepareHeader(out, &b.header, sizeof(WAVEHDR)),
                  mm::MMSYSERR_NOERROR);
    }
    if (atReset) {
        EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_NOERROR);
    } else {
        ExpectAbandoned(&mm::waveOutClose, out);
    }
    EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_INVALHANDLE) << "closed for the client";
    EXPECT_TRUE(sim->OutputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return !sim->OutputOpen(); }));
    // The handle is already closed, so the fixture's destructor must not reset it.
    out = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Calls, StuckDeviceTest,
                         ::testing::Values(StuckCase{"Reset", true}, StuckCase{"Close", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start or a stop of input waits for the server as a reset does.
struct StuckInputCase {
    const char* name;
    Op op;
    // Points straight at the `mm` function, which ExpectAbandoned calls with the open handle.
    MMRESULT (*call)(mm::HWAVEIN);
    bool started;  // before the call
};

class StuckInputCallTest : public StuckTest,
                           public ::testing::WithParamInterface<StuckInputCase> {};

TEST_P(StuckInputCallTest, IsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    const StuckInputCase& c = GetParam();
    // The stop case needs a running input and the start case a stopped one, so the table decides
    // whether to start here.
    OpenInput(Format(1, 16, 8000), {8, 8, 8}, c.started);
    sim->HoldNext(c.op);
    ExpectAbandoned(c.call, in);
    // Neither a start nor an ordinary stop returns these untouched headers; here they come back
    // because the device was given up.
    EXPECT_EQ(returned.size(), 3u) << "every header is back";
    EXPECT_EQ(AddInputBuffer(8), mm::WAVERR_ABANDONED);
    EXPECT_EQ(mm::waveInStart(in), mm::WAVERR_ABANDONED);
    // Succeeds where a start is refused, so a client that closes in the usual order of reset,
    // unprepare and close gets through without a special case.
    EXPECT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    for (Buffer& b : inBuffers) {
        EXPECT_EQ(mm::waveInUnprepareHeader(in, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->InputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    in = nullptr;
}

// Both rows use the input's own calls; the output has none that match.
INSTANTIATE_TEST_SUITE_P(
    Calls, StuckInputCallTest,
    ::testing::Values(StuckInputCase{"Start", Op::WaveInStart, &mm::waveInStart, false},
                      StuckInputCase{"Stop", Op::WaveInStop, &mm::waveInStop, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, AnOpenThatDoesNotAnswerIsGivenUpAndItsDeviceClosedOnceItAnswers) {
    const auto format = Format(1, 16, 8000);
    sim->HoldNext(Op::WaveInOpen);
    EXPECT_EQ(mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(sim->HeldCalls(), 1);
    // The same server would not answer the next open either: it fails at once.
    EXPECT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOTRESPONDING);
    // A mapper open that reached the driver would have been recorded as -1.
    EXPECT_EQ(sim->LastOutputDeviceId(), -2) << "the driver never saw it";
    in = nullptr;
    out = nullptr;

    // First the held open returns, then the device it opened too late is closed again, as no
    // client has a handle to it. Both happen apart from this thread, hence the waiting.
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    EXPECT_TRUE(PumpUntil([&] {
        // Retried, because the driver counts as not responding until an answer has come. A
        // successful try ends the loop, so just one output is opened.
        return mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL) ==
               mm::MMSYSERR_NOERROR;
    }));
    CloseOutput();
    // The input can be opened again as well, which it could not if the late device were still
    // holding the driver's single input stream.
    OpenInput(format, {8});
}

TEST_F(SimTest, AbandoningADeviceThatFailedToResetReturnsItsHeadersAndClosesIt) {
    OpenInput(Format(1, 16, 8000), {8, 8});
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write(std::vector<char>(8, 1)), mm::MMSYSERR_NOERROR);
    sim->FailNext(Op::WaveInReset, kFault);
    sim->FailNext(Op::WaveOutReset, kFault);
    // A reset that the driver refuses is not one it fails to answer: the error is passed on and
    // the headers stay queued, as the empty list shows.
    ASSERT_EQ(mm::waveInReset(in), kFault);
    ASSERT_EQ(mm::waveOutReset(out), kFault);
    ASSERT_TRUE(returned.empty());

    // Gives the headers back without the driver's reset and ends the handle, so the closes further
    // down find it invalid. The driver's own close follows later and is waited for.
    EXPECT_EQ(mm::waveInAbandon(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::waveOutAbandon(out), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(returned.size(), 2u);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_INVALHANDLE);
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen() && !sim->OutputOpen(); }));
    in = nullptr;
    out = nullptr;
}

// Uses no fixture, as the driver is installed in another way here; the context therefore has to be
// made first, and the device is closed by hand.
TEST(SimTestTone, PlaysASineOnBothChannelsInRealTime) {
    const platform::TSoundContext sound;
    auto sim = SimDriver::InstallTestTone(1000);
    Window window;
    const auto format = Format(2, 16, 48000);
    mm::HWAVEIN in = nullptr;
    ASSERT_EQ(
        mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, window.Handle(), 0, mm::CALLBACK_WINDOW),
        mm::MMSYSERR_NOERROR);
    // 480 frames of 4 bytes, which give 960 samples of both channels together.
    Buffer buffer(480 * 4);  // 10 ms
    ASSERT_EQ(mm::waveInPrepareHeader(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInAddBuffer(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);

    ASSERT_TRUE(PumpUntil([&] {
        return std::ranges::any_of(window.seen,
                                   [](const auto& m) { return m.Msg == mm::MM_WIM_DATA; });
    }));
    // Reset, unprepare and close while the window and the buffer still exist; the messages this
    // posts are handled at the end.
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInUnprepareHeader(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    platform::DispatchPostedMessages();

    // 48 frames a period: the samples reach the amplitude on both channels.
    const std::vector<int> samples = Samples(buffer.Recorded(), 16);
    ASSERT_EQ(samples.size(), 960u);
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 16384);
    // At 48 frames a period the sine peaks after 12 frames. Samples are interleaved, so the left
    // one is at index 24 and the right one at 25.
    EXPECT_EQ(samples[12 * 2], 16384) << "a quarter period in";
    EXPECT_EQ(samples[12 * 2 + 1], 16384);
    // The meter of the default mixer shows the same peak as the recorded block.
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{16384, 16384}));
}

}  // namespace
}  // namespace kolebnik::sim
