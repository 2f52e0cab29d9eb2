// The sound front on a small scripted driver: argument checks, the header
// queues, callback order and the reset/close rules every driver relies on.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "tests/platform/RepeatUntil.h"

namespace kolebnik::mm {
namespace {

using kolebnik::testing::SpinUntil;

// The scripted streams accept what they are asked and do nothing, so the results a test sees come
// from the front. Sound moves when the test itself calls the port.
struct ScriptedIn : WaveInStream {
    MMRESULT Start() override { return MMSYSERR_NOERROR; }
    MMRESULT Stop() override { return MMSYSERR_NOERROR; }
    MMRESULT Reset() override { return MMSYSERR_NOERROR; }
    MMRESULT Close() override { return MMSYSERR_NOERROR; }
};

// BufferWritten starts no playback: the tests take the output themselves with Pull and
// ReturnPulled.
struct ScriptedOut : WaveOutStream {
    MMRESULT BufferWritten() override { return MMSYSERR_NOERROR; }
    MMRESULT Reset() override { return MMSYSERR_NOERROR; }
    MMRESULT Close() override { return MMSYSERR_NOERROR; }
};

// Success is answered without filling anything in, so an error from a mixer call in these tests is
// the front's own.
struct ScriptedMixer : MixerDevice {
    MMRESULT GetLineInfo(MIXERLINEA&, DWORD) override { return MMSYSERR_NOERROR; }
    MMRESULT GetLineControls(MIXERLINECONTROLSA&, DWORD) override { return MMSYSERR_NOERROR; }
    MMRESULT GetControlDetails(MIXERCONTROLDETAILS&, DWORD) override { return MMSYSERR_NOERROR; }
    MMRESULT SetControlDetails(MIXERCONTROLDETAILS&, DWORD) override { return MMSYSERR_NOERROR; }
    void Close() override {}
};

// Hands the test the ports the front gives it.
struct ScriptedDriver : Driver {
    // With two inputs, one output and one mixer, the first number out of range is 2 for inputs and
    // 1 for the other two.
    UINT WaveInDeviceCount() override { return 2; }
    UINT WaveOutDeviceCount() override { return 1; }
    UINT MixerDeviceCount() override { return 1; }
    MMRESULT WaveInCaps(int, WAVEINCAPSA&) override { return MMSYSERR_NOERROR; }
    MMRESULT WaveOutCaps(int, WAVEOUTCAPSA&) override { return MMSYSERR_NOERROR; }
    MMRESULT MixerCaps(UINT, MIXERCAPSA&) override { return MMSYSERR_NOERROR; }
    MMRESULT OpenWaveIn(int id, const WAVEFORMATEX&, WaveInPort& port,
                        std::unique_ptr<WaveInStream>& s) override {
        lastInId = id;
        in = &port;
        s = std::make_unique<ScriptedIn>();
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenWaveOut(int, const WAVEFORMATEX&, WaveOutPort& port,
                         std::unique_ptr<WaveOutStream>& s) override {
        out = &port;
        s = std::make_unique<ScriptedOut>();
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenMixer(UINT, MixerPort& port, std::unique_ptr<MixerDevice>& m) override {
        mixer = &port;
        m = std::make_unique<ScriptedMixer>();
        return MMSYSERR_NOERROR;
    }
    // One volume serves all device numbers, so a value set through one number can be read back
    // through another; `lastVolumeId` tells which number the front passed on.
    MMRESULT GetOutVolume(int id, DWORD& v) override {
        lastVolumeId = id;
        v = volume;
        return MMSYSERR_NOERROR;
    }
    MMRESULT SetOutVolume(int id, DWORD v) override {
        lastVolumeId = id;
        volume = v;
        return MMSYSERR_NOERROR;
    }
    std::string ErrorText(MMRESULT code) override {
        return code == MMSYSERR_DRIVERBASE + 5 ? "Driver says no" : "";
    }

    // -2 is a number the tests do not expect, as -1 stands for the mapper; a field still at -2
    // shows that the driver was not asked.
    int lastInId = -2;
    int lastVolumeId = -2;
    DWORD volume = 0;
    // The ports are borrowed: the driver keeps just their addresses from the last open of each
    // kind, so a test may use them only while that device is open.
    WaveInPort* in = nullptr;
    WaveOutPort* out = nullptr;
    MixerPort* mixer = nullptr;
};

// Block align and byte rate are derived, so a format from here agrees with itself: Pcm(2, 16,
// 48000) has 2 * 16 / 8 = 4 bytes a frame and 192000 bytes a second. The product is an int, hence
// the cast back to WORD.
WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// One callback as the client got it. The byte count is copied during the callback, so it stays
// right when the header is used again later.
struct Seen {
    UINT msg;
    WAVEHDR* header;
    DWORD bytes;  // of MM_WIM_LOST: the frames lost
    DWORD_PTR cause = 0;
};

// Handed to the callbacks as their instance value. They write to it without a lock, so tests that
// use it have to drive the port from their own thread.
struct Client {
    std::vector<Seen> seen;
    std::thread::id thread;
};

// What p1 means depends on the message: a number of lost frames for MM_WIM_LOST, with the cause in
// p2, and otherwise a header address. The loss is therefore dealt with before the cast to a
// header.
void CALLBACK_In(HWAVEIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* c = reinterpret_cast<Client*>(instance);
    if (msg == MM_WIM_LOST) {
        c->seen.push_back({msg, nullptr, static_cast<DWORD>(p1), p2});
        c->thread = std::this_thread::get_id();
        return;
    }
    auto* h = reinterpret_cast<WAVEHDR*>(p1);
    // Opening and closing come without a header, so the pointer is tested before its byte count is
    // read.
    c->seen.push_back({msg, h, h ? h->dwBytesRecorded : 0});
    c->thread = std::this_thread::get_id();
}

void CALLBACK_Out(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* c = reinterpret_cast<Client*>(instance);
    c->seen.push_back({msg, reinterpret_cast<WAVEHDR*>(p1), 0});
}

// Gives each test a context with a fresh scripted driver and four unqueued headers. Members are
// destroyed in reverse order, so the client, headers and buffers go before the context; a test has
// to close its device before it returns.
class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = std::make_shared<ScriptedDriver>();
        InstallDriver(driver);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // Eight bytes a header are two frames of the default four-byte format, so a delivery
            // of 4 bytes fills half a header.
            headers[i] = WAVEHDR{buffers[i].data(), 8, 0, 0, 0, 0, nullptr, 0};
        }
    }
    // The open itself calls back with MM_WIM_OPEN, so that message is seen[0] and whatever the
    // test causes starts at seen[1].
    HWAVEIN OpenIn(const WAVEFORMATEX& format = Pcm(2, 16, 48000)) {
        HWAVEIN h = nullptr;
        EXPECT_EQ(
            waveInOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CALLBACK_In),
                       reinterpret_cast<DWORD_PTR>(&client), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
            MMSYSERR_NOERROR);
        return h;
    }
    // Queues the first `count` headers in array order, which is the order the tests expect them
    // back in; `count` may be 4 at most. An ASSERT failing here ends this helper, not the test
    // that called it.
    void Queue(HWAVEIN h, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(waveInPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    // Built before SetUp runs, so InstallDriver finds a current context to put the driver in.
    platform::TSoundContext sound;
    std::shared_ptr<ScriptedDriver> driver;
    std::array<std::array<char, 8>, 4> buffers{};
    std::array<WAVEHDR, 4> headers{};
    Client client;
};

// A context with no driver, and no context at all, have no devices.
TEST(FrontWithoutDriver, CountsAreZeroAndOpensFail) {
    const auto expectNoDevices = [](const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(waveInGetNumDevs(), 0u);
        EXPECT_EQ(waveOutGetNumDevs(), 0u);
        EXPECT_EQ(mixerGetNumDevs(), 0u);
        HWAVEIN h = nullptr;
        const auto format = Pcm(1, 8, 11025);
        EXPECT_EQ(waveInOpen(&h, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
        HWAVEOUT out = nullptr;
        EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
        HMIXER mixer = nullptr;
        EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    };
    {
        const platform::TSoundContext sound;
        // A driver is put in first so that the null one has something to take away.
        InstallDriver(std::make_shared<ScriptedDriver>());
        InstallDriver(nullptr);
        expectNoDevices("a context whose driver was taken away");
    }
    expectNoDevices("no context");
}

TEST_F(FrontTest, DeviceNumbersAndFormatsAreChecked) {
    HWAVEIN h = nullptr;
    const auto good = Pcm(2, 16, 48000);
    // The inputs are 0 and 1, so 2 is the first number past the end. -5 shows that a negative
    // number other than the mapper's is refused too.
    EXPECT_EQ(waveInOpen(&h, 2, &good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInOpen(&h, static_cast<UINT>(-5), &good, 0, 0, CALLBACK_NULL),
              MMSYSERR_BADDEVICEID);
    struct Case {
        WAVEFORMATEX format;
        MMRESULT expected;
    };
    WAVEFORMATEX badAlign = good;
    // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the other fields.
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX badTag = good;
    badTag.wFormatTag = 3;
    const Case cases[] = {
        {Pcm(1, 8, 11025), MMSYSERR_NOERROR},  {Pcm(3, 16, 48000), WAVERR_BADFORMAT},
        {Pcm(2, 24, 48000), WAVERR_BADFORMAT}, {Pcm(2, 16, 0), WAVERR_BADFORMAT},
        {badAlign, WAVERR_BADFORMAT},          {badTag, WAVERR_BADFORMAT}};
    for (const auto& c : cases) {
        EXPECT_EQ(waveInOpen(&h, 1, &c.format, 0, 0, CALLBACK_NULL), c.expected);
        if (c.expected == MMSYSERR_NOERROR) {
            // The handle is valid after a successful open only, so the close belongs in this
            // branch; closing also frees the input for the opens that follow.
            EXPECT_EQ(driver->lastInId, 1);
            EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
        }
    }
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The front turns WAVE_MAPPER into -1 for the driver.
    EXPECT_EQ(driver->lastInId, -1);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(FrontTest, CapturedBytesFillHeadersInQueueOrderOnlyWhileStarted) {
    HWAVEIN h = OpenIn();
    ASSERT_EQ(client.seen.size(), 1u);
    EXPECT_EQ(client.seen[0].msg, MM_WIM_OPEN);
    Queue(h, 2);
    const std::uint8_t bytes[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                    11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // These bytes must not be kept for later either: if they were, headers[1] would begin with 5
    // instead of the 9 checked below.
    driver->in->Deliver(bytes, 4);
    EXPECT_EQ(client.seen.size(), 1u) << "input not started: nothing taken";
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    driver->in->Deliver(bytes, 20);  // 8 + 8 fill both headers, 4 are kept
    ASSERT_EQ(client.seen.size(), 3u);
    EXPECT_EQ(client.seen[1].header, &headers[0]);
    EXPECT_EQ(client.seen[2].header, &headers[1]);
    EXPECT_EQ(client.seen[2].bytes, 8u);
    EXPECT_EQ(std::memcmp(headers[1].lpData, bytes + 8, 8), 0);
    // A returned header is marked done and is out of the queue, which lets the client queue or
    // unprepare it again.
    EXPECT_TRUE(headers[0].dwFlags & WHDR_DONE);
    EXPECT_FALSE(headers[0].dwFlags & WHDR_INQUEUE);
    ASSERT_EQ(waveInPrepareHeader(h, &headers[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &headers[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The header holds 8 bytes and 4 kept ones go in first, so 8 - 4 = 4 are left for the driver
    // to bring.
    EXPECT_EQ(driver->in->HeadRoom(), 4u) << "what is kept fills half of it";
    driver->in->Deliver(bytes, 4);
    ASSERT_EQ(client.seen.size(), 4u);
    // The header ends up with 17 to 20 from the earlier delivery, then 1 to 4 from this one.
    EXPECT_EQ(std::memcmp(headers[2].lpData, bytes + 16, 4), 0) << "the kept bytes first";
    EXPECT_EQ(std::memcmp(headers[2].lpData + 4, bytes, 4), 0);
    EXPECT_EQ(waveInGetDroppedBytes(h), 0u);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(client.seen.back().msg, MM_WIM_CLOSE);
}

// At 2 bytes a second the front keeps 12 bytes for a client that queues no header. What does
// not fit, and what the device itself lost, is told in its place: a header it cuts short comes
// back first, then MM_WIM_LOST with the frames and why.
TEST_F(FrontTest, SoundThatIsNotKeptIsToldAsLostInItsPlace) {
    // A frame is one byte in this format, so bytes and frames are the same number throughout the
    // test.
    HWAVEIN h = OpenIn(Pcm(1, 8, 2));
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    std::uint8_t bytes[20];
    std::iota(std::begin(bytes), std::end(bytes), std::uint8_t{1});
    driver->in->Deliver(bytes, 20);
    // Of 20 bytes 12 are kept, so 20 - 12 = 8 are dropped.
    EXPECT_EQ(waveInGetDroppedBytes(h), 8u);
    Queue(h, 3);
    // A delivery of nothing is accepted and brings no sound, so what the first two headers hold is
    // the 12 kept bytes: 8, then 4.
    driver->in->Deliver(nullptr, 0);
    // No sound lies between the two losses, so they are told one after the other and headers[2]
    // stays queued until sound comes after them.
    driver->in->Lost(5);
    driver->in->Deliver(bytes, 3);
    const std::vector<Seen> expected = {{MM_WIM_DATA, &headers[0], 8},
                                        {MM_WIM_DATA, &headers[1], 4},
                                        {MM_WIM_LOST, nullptr, 8, WIM_LOST_NOT_TAKEN},
                                        {MM_WIM_LOST, nullptr, 5, WIM_LOST_OVERRUN}};
    // One more than expected, for the MM_WIM_OPEN at the front; hence also the i + 1 below.
    ASSERT_EQ(client.seen.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(client.seen[i + 1].msg, expected[i].msg);
        EXPECT_EQ(client.seen[i + 1].header, expected[i].header);
        EXPECT_EQ(client.seen[i + 1].bytes, expected[i].bytes);
        EXPECT_EQ(client.seen[i + 1].cause, expected[i].cause);
    }
    EXPECT_EQ(std::memcmp(headers[1].lpData, bytes + 8, 4), 0);
    EXPECT_EQ(headers[2].dwBytesRecorded, 3u) << "after both losses";
    // Both kinds of loss count: 8 not taken and 5 lost by the device make 13.
    EXPECT_EQ(waveInGetDroppedBytes(h), 13u);
    // headers[2] is still queued with its 3 bytes, and a close is refused while a header is
    // queued.
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// Follows one header through its states: unprepared, queued, and returned by a reset. What is
// refused while it is queued is allowed once it is back.
TEST_F(FrontTest, HeaderRulesAreEnforced) {
    HWAVEIN h = OpenIn();
    EXPECT_EQ(waveInAddBuffer(h, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInPrepareHeader(h, &headers[0], 32), MMSYSERR_INVALPARAM);
    Queue(h, 1);
    EXPECT_EQ(waveInAddBuffer(h, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(h, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // A refused close leaves the device open, so the same handle can still be reset and then
    // closed.
    EXPECT_EQ(waveInClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(FrontTest, ResetReturnsThePartlyFilledHeaderFirstThenTheRest) {
    HWAVEIN h = OpenIn();
    Queue(h, 3);
    waveInStart(h);
    const std::uint8_t bytes[4] = {};
    // Half of the first header is filled, so it stays at the head of the queue until the reset
    // gives it back with 4 bytes.
    driver->in->Deliver(bytes, 4);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    // The open message and three headers.
    ASSERT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(client.seen[1].header, &headers[0]);
    EXPECT_EQ(client.seen[1].bytes, 4u);
    EXPECT_EQ(client.seen[2].header, &headers[1]);
    EXPECT_EQ(client.seen[2].bytes, 0u);
    EXPECT_EQ(client.seen[3].header, &headers[2]);
    driver->in->Deliver(bytes, 4);  // after a reset input is stopped
    EXPECT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(FrontTest, ReturnHeadGivesAnEmptyHeaderAsItIs) {
    HWAVEIN h = OpenIn();
    Queue(h, 1);
    waveInStart(h);
    // The result tells whether there was a header to give back: true for the one queued here,
    // false once the queue is empty.
    ASSERT_TRUE(driver->in->ReturnHead());
    EXPECT_EQ(client.seen.back().bytes, 0u);
    EXPECT_FALSE(driver->in->ReturnHead());
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// A client whose callback tries to reset its own device.
HWAVEIN selfResetHandle = nullptr;
MMRESULT selfResetResult = MMSYSERR_NOERROR;
// Acts on MM_WIM_DATA alone: the open message arrives while waveInOpen is still running, when the
// global handle may not be set yet.
void ResettingCallback(HWAVEIN, UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (msg == MM_WIM_DATA) {
        selfResetResult = waveInReset(selfResetHandle);
    }
}

TEST_F(FrontTest, ResetFromTheDevicesOwnCallbackIsRefused) {
    const auto format = Pcm(2, 16, 48000);
    ASSERT_EQ(waveInOpen(&selfResetHandle, 0, &format,
                         reinterpret_cast<DWORD_PTR>(&ResettingCallback), 0, CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Queue(selfResetHandle, 1);
    waveInStart(selfResetHandle);
    driver->in->ReturnHead();
    // ReturnHead calls back before it returns, so the result is already there. A reset from inside
    // the callback is answered with an error instead of waiting for the callback to end.
    EXPECT_EQ(selfResetResult, MMSYSERR_HANDLEBUSY);
    EXPECT_EQ(waveInClose(selfResetHandle), MMSYSERR_NOERROR);
}

// The driver's thread delivers while the UI thread re-queues and finally
// resets: every header comes back exactly once per queueing, in order.
std::atomic<int> returnedCount{0};
// May run on the capture thread while the test reads the count, hence the atomic.
void CountingCallback(HWAVEIN, UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (msg == MM_WIM_DATA) {
        ++returnedCount;
    }
}

TEST_F(FrontTest, DeliveryOnADriverThreadRacesCleanlyWithReset) {
    HWAVEIN h = nullptr;
    const auto format = Pcm(2, 16, 48000);
    // The counter is global and would otherwise carry over when the test is repeated in one
    // process.
    returnedCount = 0;
    ASSERT_EQ(waveInOpen(&h, 0, &format, reinterpret_cast<DWORD_PTR>(&CountingCallback), 0,
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Queue(h, 4);
    waveInStart(h);
    // Two deliveries of 4 bytes fill a header. Should an assertion below fail, the jthread's
    // destructor stops and joins this loop.
    std::jthread capture([&](const std::stop_token& stopping) {
        const std::uint8_t bytes[4] = {};
        while (!stopping.stop_requested()) {
            driver->in->Deliver(bytes, 4);
        }
    });
    // Waiting for two headers makes sure that delivery is under way when the reset comes. More may
    // be back by then; the total of 4 holds either way.
    ASSERT_TRUE(SpinUntil([] { return returnedCount >= 2; })) << "no header came back";
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    // Checked while the thread still delivers: the reset must have given back the remaining
    // headers before it returned.
    EXPECT_EQ(returnedCount, 4);
    capture.request_stop();
    capture.join();
    // Deliveries after the reset found input stopped, so the count has not moved.
    EXPECT_EQ(returnedCount, 4);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(FrontTest, OutputBytesArePulledInOrderAndReturnedOnceHandedToTheDevice) {
    HWAVEOUT h = nullptr;
    const auto format = Pcm(2, 16, 48000);
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CALLBACK_Out),
                          reinterpret_cast<DWORD_PTR>(&client), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    EXPECT_EQ(client.seen.back().msg, MM_WOM_OPEN);
    for (int i = 0; i < 3; ++i) {
        // Each buffer is filled with its own number, 1 to 3, so a pulled byte tells which header
        // it came from.
        std::memset(buffers[i].data(), i + 1, 8);
        ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutUnprepareHeader(h, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    std::uint8_t pulled[12] = {};
    // Twelve bytes are the whole of the first header and half of the second, so the border lies
    // between pulled[7] and pulled[8].
    ASSERT_EQ(driver->out->Pull(pulled, 12), 12u);
    EXPECT_EQ(pulled[7], 1);
    EXPECT_EQ(pulled[8], 2);
    // Gives back just the header that was pulled to its end; the second still has 4 bytes to go
    // and stays queued.
    driver->out->ReturnPulled();
    ASSERT_EQ(client.seen.size(), 2u);
    EXPECT_EQ(client.seen[1].header, &headers[0]);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // The open message, the header returned before, and now the half-pulled one followed by the
    // untouched one.
    ASSERT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(client.seen[2].header, &headers[1]);
    EXPECT_EQ(client.seen[3].header, &headers[2]);
    EXPECT_EQ(driver->out->Pull(pulled, 12), 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(client.seen.back().msg, MM_WOM_CLOSE);
}

TEST_F(FrontTest, VolumeTakesAHandleOrADeviceNumber) {
    // The halves 0x07D0 and 0x03E8 differ, so the value read back below would show them swapped.
    EXPECT_EQ(waveOutSetVolume(WaveOutDeviceAsHandle(-1), 0x07D003E8), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->lastVolumeId, -1);
    DWORD v = 0;
    EXPECT_EQ(waveOutGetVolume(WaveOutDeviceAsHandle(0), &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0x07D003E8u);
    EXPECT_EQ(driver->lastVolumeId, 0);
    // There is one output, number 0, so 1 is already out of range; -5 is neither a device nor the
    // mapper.
    EXPECT_EQ(waveOutGetVolume(WaveOutDeviceAsHandle(1), &v), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetVolume(WaveOutDeviceAsHandle(-5), &v), MMSYSERR_BADDEVICEID);
}

TEST_F(FrontTest, ErrorTextsComeFromOnePlaceAndFromTheDriver) {
    char text[MAXERRORLENGTH];
    // The driver has no text for this code, so the wording is the front's own.
    EXPECT_EQ(waveInGetErrorTextA(MMSYSERR_ALLOCATED, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "Device or resource busy");
    EXPECT_EQ(waveOutGetErrorTextA(MMSYSERR_DRIVERBASE + 5, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "Driver says no");
    EXPECT_EQ(waveOutGetErrorTextA(777, text, sizeof text), MMSYSERR_BADERRNUM);
    // A failed call clears the buffer, so the text of the call before does not linger.
    EXPECT_STREQ(text, "");
    // Seven bytes hold six characters and the terminator: the text is cut to fit and the call
    // still succeeds.
    EXPECT_EQ(waveInGetErrorTextA(MMSYSERR_ALLOCATED, text, 7), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "Device");
}

TEST_F(FrontTest, MixerControlChangesArePostedToTheWindow) {
    // Filled when this thread pumps, not when the other threads report, so it needs no lock.
    std::vector<platform::TMessage> seen;
    const platform::HWND window =
        platform::AllocateHWnd([&](platform::TMessage& m) { seen.push_back(m); });
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // A refused open must leave `mixer` as it was, since the checks below still use that handle.
    EXPECT_EQ(mixerOpen(&mixer, 1, window, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    // The join makes sure the change has been posted before the pump; the same goes for the loss
    // below.
    std::thread([&] { driver->mixer->ControlChanged(42); }).join();
    platform::ProcessMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Msg, MM_MIXM_CONTROL_CHANGE);
    EXPECT_EQ(seen[0].WParam, reinterpret_cast<platform::WPARAM>(mixer));
    EXPECT_EQ(seen[0].LParam, 42);
    std::thread([&] { driver->mixer->DeviceLost(); }).join();
    platform::ProcessMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].Msg, MM_MIXM_LINE_CHANGE);
    EXPECT_EQ(seen[1].WParam, reinterpret_cast<platform::WPARAM>(mixer));
    EXPECT_EQ(static_cast<DWORD>(seen[1].LParam), MIXER_LINEID_DEVICE_LOST);
    MIXERLINEA line{};
    // cbStruct is still zero here, and the front refuses a structure that does not state its size.
    EXPECT_EQ(mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALPARAM);
    line.cbStruct = sizeof line;
    // The loss was only told: the handle goes on working until the client closes it.
    EXPECT_EQ(mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_INVALHANDLE);
    // Released after the mixer is closed, so the window outlives the device that posts to it.
    platform::DeallocateHWnd(window);
}

}  // namespace
}  // namespace kolebnik::mm
