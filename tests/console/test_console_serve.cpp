#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleOptions.h"
#include "console/RemoteControl.h"
#include "console/RemoteMeter.h"
#include "platform/SoundContext.h"
#include "platform/sim/SimDriver.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

// Stands for "the meter hangs": no wait in these tests comes near it.
constexpr int kHangMs = 30000;
const std::string kNaN = "9.91E37";

// A client as a bench script is one: lines out, lines back, over TCP to the loopback.
class TTestClient {
  public:
    explicit TTestClient(std::uint16_t Port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(Port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect: " << std::strerror(errno);
        }
    }
    ~TTestClient() { ::close(FSocket); }
    TTestClient(const TTestClient&) = delete;
    TTestClient& operator=(const TTestClient&) = delete;

    // As much of Text as the connection takes now (all of it unless Nonblocking); the count.
    std::size_t Send(const std::string& Text, bool Nonblocking = false) {
        std::size_t sent = 0;
        while (sent < Text.size()) {
            const auto n = ::send(FSocket, Text.data() + sent, Text.size() - sent,
                                  MSG_NOSIGNAL | (Nonblocking ? MSG_DONTWAIT : 0));
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    // The next line the meter sends, without its LF; "<ended>" when the connection ends first.
    std::string Line() {
        for (;;) {
            const std::size_t end = FReceived.find('\n');
            if (end != std::string::npos) {
                std::string line = FReceived.substr(0, end);
                FReceived.erase(0, end + 1);
                return line;
            }
            if (!Receive()) {
                return "<ended>";
            }
        }
    }

    std::string Query(const std::string& Line) {
        Send(Line + "\n");
        return this->Line();
    }

    // True when the meter closed the connection (after whatever it still sent).
    bool Ended() {
        while (Receive()) {
        }
        return FEnded;
    }

  private:
    bool Receive() {
        pollfd ready{FSocket, POLLIN, 0};
        if (::poll(&ready, 1, kHangMs) != 1) {
            ADD_FAILURE() << "the meter sent nothing for " << kHangMs / 1000 << " s";
            return false;
        }
        char chunk[4096];
        const auto n = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (n <= 0) {
            FEnded = true;
            return false;
        }
        FReceived.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int FSocket;
    std::string FReceived;
    bool FEnded = false;
};

// The meter serves on a thread of its own, on a free port of the loopback, from the simulated
// input: a 1000 Hz sine delivered as fast as the recorder hands its buffers back. Its
// configuration folder is the test's own.
class ConsoleServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
        driver_ = sim::SimDriver::Install();
        driver_->SetClock(sim::Clock::AsFastAsBuffersReturn);
        driver_->SetInputSignal(0, sim::Signal::Sine(1000, 16384));
    }

    void TearDown() override { Stop(); }

    // The options after "--serve 0".
    std::uint16_t Start(const std::vector<std::string>& Options = {}) {
        std::vector<std::string> arguments{"--serve", "0"};
        arguments.insert(arguments.end(), Options.begin(), Options.end());
        const TParsedOptions parsed = ParseConsoleOptions(arguments);
        EXPECT_EQ(parsed.Error, "");
        std::ostringstream said;
        std::unique_ptr<scpi::TListener> listener = ListenForClients(parsed.Options, said);
        EXPECT_TRUE(listener) << said.str();
        port_ = listener->Port();
        serving_ = std::thread([this, options = parsed.Options, l = std::move(listener)]() mutable {
            status_ = ServeLive(options, std::move(l), store_, err_);
        });
        return port_;
    }

    // SIGTERM, as a service manager ends the meter, once an answer shows its loop runs (and so
    // its handler is in place). Returns the exit status; the device is closed by then.
    int Stop() {
        if (serving_.joinable()) {
            TTestClient(port_).Query("*OPC?");
            std::raise(SIGTERM);
            serving_.join();
            EXPECT_FALSE(driver_->InputOpen());
        }
        return status_;
    }

    // Asks Query until the answer is Wanted (the meter notices a change on its own thread).
    void AwaitAnswer(TTestClient& Client, const std::string& Query, const std::string& Wanted) {
        std::string answer;
        for (int k = 0; k < kHangMs / 10 && answer != Wanted; ++k) {
            answer = Client.Query(Query);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(answer, Wanted) << Query;
    }

    testing::TTempDir dir_;
    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> driver_;
    settings::TCalibrationStore store_{dir_.File("config") + "/kolebnik/calibration.ini"};
    std::uint16_t port_ = 0;
    std::thread serving_;
    int status_ = -1;
    std::ostringstream err_;  // the serving thread's until Stop
};

struct TExchange {
    std::string line;
    std::string answer;  // a regular expression; empty: Hz, within Tolerance of Hz
    double hz = 0.0;
    double tolerance = 0.0;
};

void Expect(TTestClient& Client, const TExchange& Exchange) {
    const std::string answer = Client.Query(Exchange.line);
    if (Exchange.answer.empty()) {
        EXPECT_NEAR(std::stod(answer), Exchange.hz, Exchange.tolerance) << Exchange.line;
    } else {
        EXPECT_TRUE(std::regex_match(answer, std::regex(Exchange.answer)))
            << Exchange.line << " -> " << answer;
    }
}

const std::string kNumber = R"([0-9]+(\.[0-9]+)?(e[-+][0-9]+)?)";

// One client goes through the table in order: each command in short and long form, in any
// case, and what it changes shows in the answers after it.
TEST_F(ConsoleServeTest, EveryCommandAnswersInShortAndLongForm) {
    TTestClient client(Start());
    // The 1 mV scale of a 1000 Hz tone: the fine reading is within a few µHz; the counter,
    // after its first result, counts whole periods of the steady tone.
    const TExchange table[] = {
        {"*IDN?", "Kolebnik,kolebnik,0,1\\.01"},
        {"*idn?", "Kolebnik,kolebnik,0,1\\.01"},
        {"*OPC?", "1"},
        // A loaded machine may take its time: the queries that wait do so for a minute.
        {"FREQ:TIM 60;TIM?", "60"},
        {"READ:FREQ?", "1000(\\.[0-9]+)?"},
        {"READ:FREQ?", "1000"},
        {"read:frequency?", "1000"},
        {"MEAS:FREQ?", "1000"},
        {":MEASure:FREQuency?", "1000"},
        {"FETC:FREQ?", "1000"},
        {"fetch:frequency?", "1000"},
        {"FETC:STATI?", "[1-9][0-9]*,(" + kNumber + ",){3}" + kNumber},
        {"FREQ:MODE?", "COUN"},
        {"SENSe:FREQuency:MODE FINE;MODE?", "FINE"},
        {"READ:FREQ?", "", 1000.0, 1e-4},
        {"FETC:UNC?", "", 0.0, 1e-3},
        {"FETCh:UNCertainty?", "", 0.0, 1e-3},
        {"FETC:SNR?", kNumber},
        {"FETCh:SNR?", kNumber},
        {"FETC:STAT?", "ok"},
        {"fetch:status?", "ok"},
        {"STATI:CLE;:FETC:STATI?", "0,9\\.91E37,9\\.91E37,9\\.91E37,9\\.91E37"},
        {"STATI:CLE;:READ:FREQ?;:FETCh:STATIstics?",
         kNumber + ";[1-9][0-9]*,(" + kNumber + ",|9\\.91E37,){3}" + kNumber},
        {"statistics:clear;:fetch:statistics?", "0,9\\.91E37,9\\.91E37,9\\.91E37,9\\.91E37"},
        {"FREQ:TIM 60.5;TIM?", "60\\.5"},
        {"SENS:FREQ:TIMeout?", "60\\.5"},
        {"FREQ:CLOC:PPM 37.5;PPM?", "37\\.5"},
        {"sense:frequency:clock:ppm?", "37\\.5"},
        {"READ:FREQ?", "", 1000.0375, 1e-4},
        {"FREQ:MODE COUNter;:READ:FREQ?", "1000"},
        {"FREQ:REF?", "OFF"},
        {"SENSe:FREQuency:REFerence OFF;REFerence?", "OFF"},
        {"FREQ:MODE FINE;*RST;FREQ:MODE?;TIM?;CLOC:PPM?", "COUN;5;0"},
        {"SYST:ERR?", "0,\"No error\""},
        {"SYSTem:ERRor:NEXT?", "0,\"No error\""},
        {"*IDN?\r", "Kolebnik,kolebnik,0,1\\.01"},
    };
    for (const TExchange& exchange : table) {
        Expect(client, exchange);
    }
}

// Each bad line leaves one entry in the queue, with the standard number and text, and changes
// nothing.
TEST_F(ConsoleServeTest, ErrorsGoIntoTheQueueWithTheirStandardNumbersAndTexts) {
    TTestClient client(Start());
    struct Case {
        std::string line;
        std::string error;  // the start of the queue's entry
    };
    const Case cases[] = {
        {"BOGUS", "-113,\"Undefined header\""},
        {"MEAS:FREQ", "-113,\"Undefined header\""},
        {"FETC:FREQ:NOW?", "-113,\"Undefined header\""},
        {"*IDN? 1", "-108,\"Parameter not allowed\""},
        {"FREQ:MODE FINE,COUN", "-108,\"Parameter not allowed\""},
        {"FREQ:MODE", "-109,\"Missing parameter\""},
        {"CAL:CLOC?", "-109,\"Missing parameter\""},
        {"FREQ:MODE SLOW", "-224,\"Illegal parameter value"},
        {"FREQ:MODE 5", "-224,\"Illegal parameter value"},
        {"FREQ:REF ON", "-224,\"Illegal parameter value"},
        {"FREQ:TIM soon", "-104,\"Data type error"},
        {"FREQ:TIM 0", "-222,\"Data out of range"},
        {"FREQ:TIM 3601", "-222,\"Data out of range"},
        {"FREQ:CLOC:PPM -1000.5", "-222,\"Data out of range"},
        {"CAL:CLOC? 24000", "-222,\"Data out of range"},
        {"CAL:CLOC? 1000,1", "-222,\"Data out of range"},
        {"CAL:CLOC? 1000,2.5", "-222,\"Data out of range"},
        {"CAL:CLOC:SAVE", "-221,\"Settings conflict"},
        {"FREQ:REF 24000", "-222,\"Data out of range"},
        {"FREQ:REF -1", "-222,\"Data out of range"},
        {"MEAS:FREQ!?", "-102,\"Syntax error\""},
        {"FREQ:MODE 'FINE", "-102,\"Syntax error\""},
        {"*IDN?\x7f", "-101,\"Invalid character\""},
        {std::string("\xff\xfe\x00\x01", 4), "-101,\"Invalid character\""},
        {std::string(60000, 'x'), "-113,\"Undefined header\""},
    };
    for (const Case& c : cases) {
        client.Send(c.line + "\n");
        const std::string entry = client.Query("SYST:ERR?");
        EXPECT_TRUE(entry.starts_with(c.error)) << c.line.substr(0, 40) << " -> " << entry;
        EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"") << c.line.substr(0, 40);
    }
    EXPECT_EQ(client.Query("FREQ:MODE?;TIM?;CLOC:PPM?"), "COUN;5;0");

    // A bad unit among good ones: the others run, their answers in one line.
    EXPECT_EQ(client.Query("*IDN?;BOGUS;*OPC?"), "Kolebnik,kolebnik,0,1.01;1");
    EXPECT_EQ(client.Query("SYST:ERR?;ERR?"), "-113,\"Undefined header\";0,\"No error\"");

    // Twenty errors overflow the queue of sixteen: the last entry says so.
    std::string twenty;
    for (int k = 0; k < 20; ++k) {
        twenty += "BOGUS;";
    }
    client.Send(twenty + "\n");
    std::string seventeen = "SYST:ERR?";
    for (int k = 0; k < 16; ++k) {
        seventeen += ";SYST:ERR?";
    }
    std::string expected;
    for (int k = 0; k < 15; ++k) {
        expected += "-113,\"Undefined header\";";
    }
    EXPECT_EQ(client.Query(seventeen), expected + "-350,\"Queue overflow\";0,\"No error\"");
    client.Send("BOGUS\n");
    EXPECT_EQ(client.Query("*CLS;SYST:ERR?"), "0,\"No error\"");
}

// No input: a query for the next reading gives up after the timeout with SCPI's not-a-number,
// and the latest readings are none.
TEST_F(ConsoleServeTest, QueriesWithoutAReadingAnswerNotANumberAndSayWhy) {
    driver_->SetClock(sim::Clock::Manual);
    TTestClient client(Start());
    const TExchange table[] = {
        {"FREQ:TIM 0.2;:READ:FREQ?", "9\\.91E37"},
        {"SYST:ERR?", "-230,\"Data corrupt or stale;no new reading within the timeout\""},
        {"MEAS:FREQ?;SYST:ERR?", "9\\.91E37;-230,\".*"},
        {"FETC:FREQ?;UNC?;SNR?;:SYST:ERR?",
         "9\\.91E37;9\\.91E37;9\\.91E37;-230,\"Data corrupt or "
         "stale;no reading yet\""},
        {"FETC:STAT?", "no-signal"},
        {"FETC:STATI?", "0,9\\.91E37,9\\.91E37,9\\.91E37,9\\.91E37"},
    };
    for (const TExchange& exchange : table) {
        Expect(client, exchange);
    }
}

// The settings are the meter's, the error queues each client's own; a client that waits for
// a reading, stops reading its answers or vanishes holds up no other.
TEST_F(ConsoleServeTest, ClientsShareTheSettingsAndHoldUpNoOneElse) {
    driver_->SetClock(sim::Clock::Manual);
    const std::uint16_t port = Start();
    auto one = std::make_unique<TTestClient>(port);
    TTestClient other(port);
    EXPECT_EQ(one->Query("FREQ:MODE FINE;BOGUS;:FREQ:TIM 3600;:FREQ:MODE?"), "FINE");
    EXPECT_EQ(other.Query("FREQ:MODE?;TIM?;:SYST:ERR?"), "FINE;3600;0,\"No error\"");

    // No reading comes: the query waits for an hour, the other client is answered meanwhile.
    one->Send("READ:FREQ?\n");
    EXPECT_EQ(other.Query("*OPC?"), "1");
    auto silent = std::make_unique<TTestClient>(port);
    EXPECT_EQ(silent->Query("*OPC?"), "1");
    // Answers it never reads pile up until the meter stops taking its lines, and then its
    // sends, which are its own business, stall.
    std::string lines;
    for (int k = 0; k < 10000; ++k) {
        lines += "*IDN?\n";
    }
    constexpr std::size_t kFarMoreThanBuffers = 256u << 20;
    std::size_t taken = 0;
    for (std::size_t sent = lines.size(); sent == lines.size() && taken < kFarMoreThanBuffers;) {
        sent = silent->Send(lines, true);
        taken += sent;
    }
    EXPECT_LT(taken, kFarMoreThanBuffers);
    EXPECT_EQ(other.Query("*IDN?"), "Kolebnik,kolebnik,0,1.01");

    // The waiting client goes mid-query, the silent one with its answers unread.
    one.reset();
    silent.reset();
    EXPECT_EQ(other.Query("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(TTestClient(port).Query("FREQ:MODE?"), "FINE");
}

TEST_F(ConsoleServeTest, ALineOver64KiBClosesThatConnectionAlone) {
    const std::uint16_t port = Start();
    TTestClient other(port);
    EXPECT_EQ(other.Query("*OPC?"), "1");
    TTestClient junk(port);
    junk.Send(std::string(1024 * 1024, 'j'), true);
    EXPECT_TRUE(junk.Ended());
    EXPECT_EQ(other.Query("*IDN?"), "Kolebnik,kolebnik,0,1.01");
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(err_.str().find(": a line longer than 65536 bytes\n"), std::string::npos)
        << err_.str();
}

TEST_F(ConsoleServeTest, TheNinthClientIsRefusedWithAMessage) {
    const std::uint16_t port = Start();
    std::vector<std::unique_ptr<TTestClient>> clients;
    for (int k = 0; k < 8; ++k) {
        clients.push_back(std::make_unique<TTestClient>(port));
        ASSERT_EQ(clients.back()->Query("*OPC?"), "1") << "client " << k + 1;
    }
    TTestClient ninth(port);
    EXPECT_EQ(ninth.Line(), "refused: 8 clients are connected, the most served at once");
    EXPECT_TRUE(ninth.Ended());
    // One goes: there is room again once the meter has seen it go.
    clients.pop_back();
    std::string answer;
    for (int k = 0; k < kHangMs / 10 && answer != "1"; ++k) {
        answer = TTestClient(port).Query("*OPC?");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, "1");
    clients.clear();
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(err_.str().find("kolebnik: refused a client from 127.0.0.1:"), std::string::npos)
        << err_.str();
}

// As in the console: the loss is said on standard error and the device tried again; meanwhile
// the queries say there is no input, and the readings come back with it.
TEST_F(ConsoleServeTest, TheLossAndReturnOfTheDeviceAreAnsweredAsNoInput) {
    TTestClient client(Start({"--fine"}));
    EXPECT_NEAR(std::stod(client.Query("FREQ:TIM 60;:READ:FREQ?")), 1000.0, 1e-4);
    driver_->Disconnect();
    AwaitAnswer(client, "FETC:STAT?", "no-input");
    EXPECT_EQ(client.Query("*CLS;FETC:FREQ?;:FETC:UNC?;:SYST:ERR?"),
              kNaN + ";" + kNaN + ";-230,\"Data corrupt or stale;no input\"");
    driver_->Reconnect();
    EXPECT_NEAR(std::stod(client.Query("READ:FREQ?")), 1000.0, 1e-4);
    EXPECT_EQ(client.Query("FETC:STAT?"), "ok");
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(
        err_.str().find("kolebnik: recording stopped: The simulated sound device was "
                        "disconnected; trying again every 2 s\nkolebnik: recording resumed\n"),
        std::string::npos)
        << err_.str();
}

// A card whose clock runs 37 ppm fast hears the 1000 Hz reference that much lower. The
// correction is answered at once and applies, and is saved for the device, only when asked.
TEST_F(ConsoleServeTest, ACalibrationIsAnsweredAndSavedOnlyWhenAsked) {
    driver_->SetInputSignal(0, sim::Signal::Sine(1000.0 / (1.0 + 37e-6), 16384));
    TTestClient client(Start());
    const std::string answer = client.Query("CAL:CLOC? 1000,3");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(answer, match, std::regex("([-0-9.e+]+),([0-9.e+-]+)"))) << answer;
    EXPECT_NEAR(std::stod(match[1]), 37.0, 0.01) << answer;
    EXPECT_LT(std::stod(match[2]), 0.01) << answer;
    const std::string file = dir_.File("config") + "/kolebnik/calibration.ini";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(client.Query("FREQ:CLOC:PPM?"), "0");

    EXPECT_EQ(client.Query("CALibrate:CLOCk:SAVE;:SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(client.Query("*RST;FREQ:CLOC:PPM?"), match[1].str());
    std::ifstream saved(file);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("[default%2048000%20Hz]"), std::string::npos) << text;
    EXPECT_NEAR(std::stod(client.Query("FREQ:MODE FINE;TIM 60;:READ:FREQ?")), 1000.0, 1e-4);
    client.Send("CAL:CLOC:SAVE\n");
    EXPECT_TRUE(client.Query("SYST:ERR?").starts_with("-221,\"Settings conflict;")) << "saved once";
}

// A card whose clock runs 37 ppm fast hears both of its channels that much lower: through the
// 10 kHz reference on the right channel the left tone reads as it is, and the card's own clock
// correction and calibration have no part in it.
TEST_F(ConsoleServeTest, ReadingsThroughAReferenceOnTheRightChannelCarryNoClockError) {
    constexpr double kCardFast = 1.0 + 37e-6;
    driver_->SetInputSignal(0, sim::Signal::Sine(1000.0 / kCardFast, 16384));
    driver_->SetInputSignal(1, sim::Signal::Sine(10000.0 / kCardFast, 16384));
    TTestClient client(Start({"--fine", "--reference", "10000"}));
    const TExchange table[] = {
        {"FREQ:TIM 60;REF?", "10000"},
        {"READ:FREQ?", "", 1000.0, 1e-4},
        {"FETC:STAT?", "ok"},
        {"FREQ:CLOC:PPM 50;:READ:FREQ?", "", 1000.0, 1e-4},
        {"CAL:CLOC? 1000;:SYST:ERR?", "-221,\"Settings conflict;the readings are taken through .*"},
        {"FREQ:REF OFF;REF?;:FREQ:CLOC:PPM 0;:READ:FREQ?", "OFF;.*"},
        {"FETC:FREQ?", "", 1000.0 / kCardFast, 1e-4},
        // The wrong frequency for the tone on the right: no reading, and the status says why.
        {"FREQ:REF 5000;:READ:FREQ?;:FETC:STAT?", "9\\.91E37;no-reference"},
        {"SYST:ERR?", "-230,\"Data corrupt or stale;no reference\""},
        {"*RST;FREQ:REF?;:FREQ:MODE FINE;TIM 60;:READ:FREQ?", "10000;.*"},
        {"FETC:FREQ?", "", 1000.0, 1e-4},
    };
    for (const TExchange& exchange : table) {
        Expect(client, exchange);
    }
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(err_.str().find("kolebnik: readings through the 10000 Hz reference on the right "
                              "channel; no clock correction"),
              std::string::npos)
        << err_.str();
}

// The meter itself, fed by hand: what arrives while the input is away is no new reading, and
// a calibration whose sound never comes gives up at its deadline.
TEST(RemoteMeter, WaitingQueriesTakeOnlyReadingsOfALiveInput) {
    const settings::TCalibrationStore store("/nonexistent/calibration.ini");
    TRemoteMeter meter({true, std::nullopt, std::nullopt}, store, "default");
    const auto now = std::chrono::steady_clock::now();
    TFineResult tone;
    tone.Status = TFineStatus::Ok;
    tone.FrequencyHz = 1000.25;
    tone.UncertaintyHz = 0.001;
    const std::vector<TFineReading> one{{std::chrono::system_clock::now(), tone}};

    EXPECT_TRUE(meter.LineArrived(1, "READ:FREQ?").Hold);
    EXPECT_TRUE(meter.Take({}, one, false, now).empty()) << "a reading of sound before the loss";
    const auto replies = meter.Take({}, one, true, now);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Client, 1u);
    EXPECT_EQ(replies[0].Text, "1000.25\n");
    EXPECT_TRUE(replies[0].Released);

    EXPECT_TRUE(meter.LineArrived(2, "CAL:CLOC? 1000,2;*OPC?").Hold);
    ASSERT_TRUE(meter.NextDeadline());
    EXPECT_GT(*meter.NextDeadline(), now + std::chrono::seconds(2)) << "its seconds and more";
    EXPECT_TRUE(meter.Take({}, {}, true, now).empty());
    const auto late = meter.Take({}, {}, true, now + std::chrono::hours(1));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].Text, "9.91E37,9.91E37;1\n");
    EXPECT_EQ(meter.LineArrived(2, "SYST:ERR?").Text,
              "-230,\"Data corrupt or stale;the calibration got only 0 of 2 s of sound\"\n");
}

// Off the loopback the meter says on standard error that anyone reaching it controls it; an
// address it cannot listen on is told and ends the run before any device opens.
TEST(ConsoleServe, ListensOnTheLoopbackUnlessToldAndSaysSoOtherwise) {
    struct Case {
        std::string address;
        std::string said;  // a regular expression
    };
    const Case cases[] = {
        {"127.0.0.1", R"(kolebnik: serving SCPI on 127\.0\.0\.1:\d+\n)"},
        {"::1", R"(kolebnik: serving SCPI on \[::1\]:\d+\n)"},
        {"0.0.0.0", R"(kolebnik: serving SCPI on 0\.0\.0\.0:(\d+)\nkolebnik: the meter is )"
                    R"(reachable from the network at 0\.0\.0\.0:\1, with no authentication\n)"},
        {"localhost", "kolebnik: 'localhost' is no IPv4 or IPv6 address, as in 127.0.0.1 or ::1\n"},
        {"300.1.1.1", "kolebnik: '300.1.1.1' is no IPv4 or IPv6 address.*\n"},
    };
    for (const Case& c : cases) {
        TConsoleOptions options;
        options.Port = 0;
        options.ListenAddress = c.address;
        std::ostringstream said;
        const bool listens = ListenForClients(options, said) != nullptr;
        EXPECT_EQ(listens, !c.said.starts_with("kolebnik: '")) << c.address;
        EXPECT_TRUE(std::regex_match(said.str(), std::regex(c.said))) << said.str();
    }

    TConsoleOptions options;
    options.Port = 0;
    std::ostringstream said;
    const auto taken = ListenForClients(options, said);
    ASSERT_TRUE(taken);
    const auto run =
        testing::RunConsoleWith({"--serve", std::to_string(taken->Port()), "-D", "tone:1000"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "kolebnik: cannot listen on 127.0.0.1 port " +
                           std::to_string(taken->Port()) + ": Address already in use\n");
}

}  // namespace
}  // namespace kolebnik::console
