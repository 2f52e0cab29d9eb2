/*
 * Drives TCalibrationStore through Save and Find against real files in the fixture's temporary
 * folder, then checks both what Find returns and what is left on disk. Save merges one
 * calibration, keyed by device name and sample rate, into the file; Find answers with an optional
 * calibration and a Problem text, so "nothing saved" and "damaged" can be told apart. The tests
 * also reach around the store, writing files by hand, changing environment variables and forking
 * processes. Those that change the environment put it back before they end, because the whole test
 * program shares it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "settings/CalibrationStore.h"
#include "tests/settings/ConfigFileTest.h"

namespace kolebnik::settings {
namespace {

namespace fs = std::filesystem;

// The inherited SetUp creates only the outer folder. The kolebnik folder that holds path appears
// once WriteFile, a save or the test itself makes it, which is what lets a test check that a
// lookup created nothing.
class CalibrationStoreTest : public testing::ConfigFileTest {
  protected:
    CalibrationStoreTest() : ConfigFileTest("calibration.ini") {}

    // Lists the bare names in the folder that holds path, so a forgotten lock file or half-written
    // copy shows up as an extra name. Files the tests put directly in the outer folder are not
    // listed. That folder must exist already: directory_iterator throws if it does not.
    std::vector<std::string> FilesBesideIt() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// In order: correction in ppm with its uncertainty, reference frequency in Hz, measuring time in
// seconds, and date. The value 0.004 has no exact binary form, so comparing it with EXPECT_EQ
// after a save demands that numbers survive the trip through text without any change.
const TCalibration kCard{{37.0, 0.004}, 1000.0, 30.0, "2026-12-22T10:15:02"};

TEST_F(CalibrationStoreTest, SavedCalibrationsAreFoundByDeviceAndRate) {
    const TCalibrationStore store(path.string());
    std::string error;
    // Differs from kCard in every field, so an entry returned for the wrong key cannot pass by
    // luck.
    const TCalibration other{{-12.5, 0.1}, 512.0, 60.0, "2026-12-21T08:00:00"};
    ASSERT_TRUE(store.Save("default", 48000, kCard, error)) << error;
    ASSERT_TRUE(store.Save("default", 44100, other, error)) << error;
    // These names hold characters with a meaning in the file or in its keys: ':', '=', ',' and
    // '/'. They must come back under the same name even though the file spells them differently.
    ASSERT_TRUE(store.Save("plughw:CARD=PCH,DEV=0", 48000, other, error)) << error;
    ASSERT_TRUE(store.Save("/dev/odd/name", 48000, other, error)) << error;

    const TCalibrationLookup found = store.Find("default", 48000);
    EXPECT_EQ(found.Problem, "");
    ASSERT_TRUE(found.Calibration);
    EXPECT_EQ(found.Calibration->Correction.Ppm, 37.0);
    EXPECT_EQ(found.Calibration->Correction.UncertaintyPpm, 0.004);
    EXPECT_EQ(found.Calibration->ReferenceHz, 1000.0);
    EXPECT_EQ(found.Calibration->Seconds, 30.0);
    EXPECT_EQ(found.Calibration->Date, "2026-12-22T10:15:02");

    for (const char* device : {"plughw:CARD=PCH,DEV=0", "/dev/odd/name"}) {
        const TCalibrationLookup lookup = store.Find(device, 48000);
        ASSERT_TRUE(lookup.Calibration) << device;
        EXPECT_EQ(lookup.Calibration->Correction.Ppm, -12.5) << device;
    }
    EXPECT_EQ(store.Find("default", 44100).Calibration->ReferenceHz, 512.0);
    // A known device at another rate and an unknown device both miss: there is no fallback to the
    // nearest entry. Missing is not an error either, so Problem stays empty.
    EXPECT_FALSE(store.Find("default", 96000).Calibration);
    EXPECT_FALSE(store.Find("hw:1", 48000).Calibration);
    EXPECT_EQ(store.Find("hw:1", 48000).Problem, "");
}

// The escape of '/' must not make two names one entry.
TEST_F(CalibrationStoreTest, NamesThatLookEscapedStayApart) {
    const TCalibrationStore store(path.string());
    // If '/' were written as %2F while '%' was left alone, "a/b" and "a%2Fb" would share one
    // entry; the third name repeats the trap one level deeper. "100%" ends in a '%' with no digits
    // after it, which decoding has to survive.
    const char* devices[] = {"a/b", "a%2Fb", "a%252Fb", "100%"};
    std::string error;
    for (std::size_t k = 0; k < std::size(devices); ++k) {
        TCalibration calibration = kCard;
        // The index serves as the ppm value and so marks whose entry it is. All four are saved
        // before the first lookup: had "a%2Fb" overwritten "a/b", the lookup of "a/b" would give 1
        // instead of 0.
        calibration.Correction.Ppm = static_cast<double>(k);
        ASSERT_TRUE(store.Save(devices[k], 48000, calibration, error)) << error;
    }
    for (std::size_t k = 0; k < std::size(devices); ++k) {
        const TCalibrationLookup lookup = store.Find(devices[k], 48000);
        ASSERT_TRUE(lookup.Calibration) << devices[k];
        EXPECT_EQ(lookup.Calibration->Correction.Ppm, static_cast<double>(k)) << devices[k];
    }
}

// A temporary folder that takes nothing (TMPDIR naming a file) does not make a good file
// unreadable, and a read leaves nothing beside the file.
TEST_F(CalibrationStoreTest, FileIsReadWithoutAUsableTemporaryFolder) {
    const TCalibrationStore store(path.string());
    std::string error;
    ASSERT_TRUE(store.Save("default", 48000, kCard, error)) << error;
    std::ofstream(folder / "not-a-folder") << "x";
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    // The pointer itself is later used only to tell a variable that was unset from one that was
    // set but empty.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", (folder / "not-a-folder").c_str(), 1);
    // Only this lookup runs under the unusable TMPDIR. The variable is restored before the checks,
    // since a failing ASSERT returns from the test at once and would leave it changed for the
    // tests that follow.
    const TCalibrationLookup lookup = store.Find("default", 48000);
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(lookup.Problem, "");
    ASSERT_TRUE(lookup.Calibration);
    EXPECT_EQ(lookup.Calibration->Correction.Ppm, 37.0);
    EXPECT_EQ(FilesBesideIt(), std::vector<std::string>{"calibration.ini"});
}

// A calibration file kept elsewhere behind a symbolic link (dotfiles) stays a link: a save
// writes the file it points at.
TEST_F(CalibrationStoreTest, SavingThroughASymbolicLinkWritesItsTarget) {
    const fs::path kept = folder / "dotfiles" / "calibration.ini";
    fs::create_directories(kept.parent_path());
    // The header is "hw:1 48000 Hz" with ':' as %3A and each space as %20. The entry has no date
    // line and must still be found, so a date is optional.
    std::ofstream(kept) << "[hw%3A1%2048000%20Hz]\nppm=5\nuncertainty_ppm=0.01\n"
                           "reference_hz=1000\nseconds=30\n";
    fs::create_directories(path.parent_path());
    fs::create_symlink(kept, path);
    const TCalibrationStore store(path.string());
    std::string error;
    ASSERT_TRUE(store.Save("default", 48000, kCard, error)) << error;
    // Renaming a new file onto path itself would replace the link with a regular file and leave
    // the kept file stale. The link must therefore be resolved before the file is replaced.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), kept);
    EXPECT_EQ(store.Find("default", 48000).Calibration->Correction.Ppm, 37.0);
    EXPECT_EQ(store.Find("hw:1", 48000).Calibration->Correction.Ppm, 5.0);
    // Opening the target by its own name proves that the new entry went there and was not merely
    // visible through path.
    EXPECT_EQ(TCalibrationStore(kept.string()).Find("default", 48000).Calibration->Correction.Ppm,
              37.0);
}

TEST_F(CalibrationStoreTest, SavingAgainReplacesOnlyThatCalibration) {
    const TCalibrationStore store(path.string());
    std::string error;
    ASSERT_TRUE(store.Save("default", 48000, kCard, error));
    ASSERT_TRUE(store.Save("hw:1", 48000, kCard, error));
    TCalibration newer = kCard;
    newer.Correction.Ppm = 38.25;
    // The same device and rate as the first save, so this must replace that entry and not add a
    // second one beside it; hw:1 has to keep its 37.0.
    ASSERT_TRUE(store.Save("default", 48000, newer, error));
    EXPECT_EQ(store.Find("default", 48000).Calibration->Correction.Ppm, 38.25);
    EXPECT_EQ(store.Find("hw:1", 48000).Calibration->Correction.Ppm, 37.0);
    EXPECT_EQ(FilesBesideIt(), std::vector<std::string>{"calibration.ini"});
}

TEST_F(CalibrationStoreTest, LookingUpWritesNothing) {
    const TCalibrationStore store(path.string());
    const TCalibrationLookup lookup = store.Find("default", 48000);
    EXPECT_FALSE(lookup.Calibration);
    EXPECT_EQ(lookup.Problem, "");
    // Neither the file nor its folder may be created by a lookup, not even to hold a lock.
    EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(CalibrationStoreTest, DamagedEntriesAreReportedAndIgnored) {
    // Put in front of each damaged entry below, to show that damage in one section does not take
    // the others with it.
    const char* good =
        "[hw%3A1%2048000%20Hz]\n"
        "ppm=5\nuncertainty_ppm=0.01\nreference_hz=1000\nseconds=30\ndate=2026-12-20T12:00:00\n";
    // In turn: text that is no number, a ppm out of range, a negative uncertainty, a missing
    // reference_hz, a number that is not finite, and typed values for ppm and for date. The last
    // one shows that an optional date, once present, still has to be plain text.
    const std::string cases[] = {
        "ppm=abc\nuncertainty_ppm=0.01\nreference_hz=1000\nseconds=30\n",
        "ppm=5000\nuncertainty_ppm=0.01\nreference_hz=1000\nseconds=30\n",  // not a clock
        "ppm=5\nuncertainty_ppm=-1\nreference_hz=1000\nseconds=30\n",
        "ppm=5\nuncertainty_ppm=0.01\nseconds=30\n",
        "ppm=nan\nuncertainty_ppm=0.01\nreference_hz=1000\nseconds=30\n",
        // Qt's typed values are never decoded: this one would ask for gigabytes.
        "ppm=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xf0)\nuncertainty_ppm=0.01\n"
        "reference_hz=1000\nseconds=30\n",
        "ppm=5\nuncertainty_ppm=0.01\nreference_hz=1000\nseconds=30\ndate=@DateTime(x)\n",
    };
    for (const std::string& entry : cases) {
        WriteFile(std::string(good) + "[default%2048000%20Hz]\n" + entry);
        const TCalibrationStore store(path.string());
        const TCalibrationLookup lookup = store.Find("default", 48000);
        EXPECT_FALSE(lookup.Calibration) << entry;
        // The message gives the device and rate in readable form, not as the escaped header,
        // together with the file's path, so that a user can find the entry.
        EXPECT_NE(lookup.Problem.find("default at 48000 Hz"), std::string::npos) << lookup.Problem;
        EXPECT_NE(lookup.Problem.find(path.string()), std::string::npos) << lookup.Problem;
        ASSERT_TRUE(store.Find("hw:1", 48000).Calibration) << entry;
        EXPECT_EQ(store.Find("hw:1", 48000).Calibration->Correction.Ppm, 5.0);
    }
}

// A file that is no settings file, or a folder where the file should be: reported, nothing
// applied, and not overwritten by a new calibration.
TEST_F(CalibrationStoreTest, UnreadableFileIsReportedAndNeverOverwritten) {
    const TCalibrationStore store(path.string());
    struct Case {
        // name labels a failure, says is a part of the expected message, and folder chooses
        // between making a folder at path and writing text there.
        const char* name;
        const char* says;
        bool folder;
        const char* text;
    };
    const Case cases[] = {
        {"garbage", "is not a settings file", false, "[default 48000 Hz\nppm\n=\n"},
        {"folder", "cannot be read", true, ""},
    };
    for (const Case& c : cases) {
        // The garbage file of the first case must go, or no folder could be created under the same
        // name.
        fs::remove_all(path);
        if (c.folder) {
            fs::create_directories(path);
        } else {
            WriteFile(c.text);
        }
        const TCalibrationLookup lookup = store.Find("default", 48000);
        EXPECT_FALSE(lookup.Calibration) << c.name;
        EXPECT_NE(lookup.Problem.find(c.says), std::string::npos) << lookup.Problem;
        EXPECT_NE(lookup.Problem.find(path.string()), std::string::npos) << lookup.Problem;

        std::string error;
        // Saving means rewriting the whole file, so a file that could not be parsed would lose its
        // contents. The save is refused and the error says so.
        EXPECT_FALSE(store.Save("default", 48000, kCard, error)) << c.name;
        EXPECT_NE(error.find("not overwritten"), std::string::npos) << error;
        if (!c.folder) {
            EXPECT_EQ(FileText(), c.text);
        }
        // The refused save must not have cleared the condition: a later lookup still reports it.
        EXPECT_NE(store.Find("default", 48000).Problem, "") << "reported again: " << c.name;
    }
}

TEST_F(CalibrationStoreTest, FailedSaveSaysWhere) {
    // A regular file stands where a folder is needed, so the calibration's folder cannot be
    // created. This fails whatever rights the user has, unlike a test built on file permissions.
    std::ofstream(folder / "a-file") << "x";
    const std::string inside = (folder / "a-file" / "calibration.ini").string();
    std::string error;
    EXPECT_FALSE(TCalibrationStore(inside).Save("default", 48000, kCard, error));
    EXPECT_NE(error.find(inside), std::string::npos) << error;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules say; a name that is no UTF-8 is
// kept byte for byte.
TEST_F(CalibrationStoreTest, DefaultFileIsInTheUsersConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    const std::string home = std::getenv("HOME");
    // A lone \xE9 followed by '-' is not valid UTF-8, and \xFF never occurs in it. A path
    // converted through Unicode text would come out with other bytes.
    const std::string odd = (folder / "caf\xE9-\xFF").string();
    struct Case {
        // An empty optional means the variable is unset, which is different from set to an empty
        // string; both must lead to .config under HOME.
        std::optional<std::string> variable;
        std::string file;
    };
    const Case cases[] = {
        {folder.string(), path.string()},
        {odd, odd + "/kolebnik/calibration.ini"},
        {"relative/config", home + "/.config/kolebnik/calibration.ini"},
        {"", home + "/.config/kolebnik/calibration.ini"},
        {std::nullopt, home + "/.config/kolebnik/calibration.ini"},
    };
    for (const auto& c : cases) {
        if (c.variable) {
            ::setenv("XDG_CONFIG_HOME", c.variable->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // EXPECT and not ASSERT, so that a mismatch does not leave the test before the variable is
        // restored at its end.
        EXPECT_EQ(DefaultCalibrationPath(), c.file) << c.variable.value_or("(unset)");
    }
    ::setenv("XDG_CONFIG_HOME", odd.c_str(), 1);
    std::string error;
    // The variable has just been pointed into the test's folder again. The loop ended with it
    // unset, and a default store would then have saved into the user's real configuration. The
    // folder named by odd does not exist yet, so the save has to create both levels.
    EXPECT_TRUE(TCalibrationStore().Save("default", 48000, kCard, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(odd + "/kolebnik/calibration.ini"));
    EXPECT_EQ(TCalibrationStore().Find("default", 48000).Calibration->Correction.Ppm, 37.0);
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// Files written by earlier versions, through Qt's settings, read as they are; a save writes
// the names as those did, and leaves the rest of the file as it was, comments too.
TEST_F(CalibrationStoreTest, FilesOfEarlierVersionsReadAndKeepTheirOtherLines) {
    struct Case {
        std::string device;
        std::string header;
    };
    // The headers use Qt's key escapes: ':' is %3A, and letters beyond Latin-1 are %U with four
    // hex digits. A '/' is escaped twice: first to %2F, then that '%' to %25, which gives a%252Fb.
    const Case cases[] = {
        {"plughw:CARD=PCH,DEV=0", "[plughw%3ACARD%3DPCH%2CDEV%3D0%2048000%20Hz]"},
        {"a/b", "[a%252Fb%2048000%20Hz]"},
        {"звук", "[%U0437%U0432%U0443%U043A%2048000%20Hz]"},
    };
    const std::string others = "; kept by hand\n[General]\nnote=\"a, b\"\n\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        WriteFile(others + c.header +
                  "\nppm=-3.5\nuncertainty_ppm=0.25\nreference_hz=997\n"
                  "seconds=20\ndate=2026-01-02T03:04:05\n");
        const TCalibrationStore store(path.string());
        const TCalibrationLookup found = store.Find(c.device, 48000);
        ASSERT_TRUE(found.Calibration) << found.Problem;
        EXPECT_EQ(found.Calibration->Correction.Ppm, -3.5);
        EXPECT_EQ(found.Calibration->Date, "2026-01-02T03:04:05");

        std::string error;
        // Another rate for the same device, so the save adds a section and the old one must
        // survive next to it.
        ASSERT_TRUE(store.Save(c.device, 44100, kCard, error)) << error;
        const std::string text = FileText();
        EXPECT_EQ(text.substr(0, others.size()), others);
        std::string header = c.header;
        // The expected new header is the old one with its rate exchanged, so the device part must
        // be spelt exactly as before.
        header.replace(header.find("48000"), 5, "44100");
        // Fixes the layout of a new entry: the order of the keys, and numbers in short form, 37
        // and not 37.000000.
        EXPECT_NE(text.find(header + "\nppm=37\nuncertainty_ppm=0.004\nreference_hz=1000\n"
                                     "seconds=30\ndate=2026-12-22T10:15:02\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(store.Find(c.device, 48000).Calibration->Correction.Ppm, -3.5);
    }
}

// Two programs saving at the same moment (two cards calibrated side by side) both keep every
// calibration: each reads, changes and writes the file under its lock. A save killed before it
// could rename its new file leaves nothing the next save does not clear away.
TEST_F(CalibrationStoreTest, ConcurrentSavesOfTwoProgramsAreAllKept) {
    constexpr int kPrograms = 2;
    constexpr int kSaves = 25;
    WriteFile("");
    // Stands for the new file of a killed save. Its presence must neither block the saves below
    // nor survive them.
    std::ofstream(path.string() + ".new") << "left by a killed save";
    // A starting gate: nothing is ever written to the pipe. Each child closes its copy of the
    // write end and blocks in read, which returns 0 only when the last write end is closed, the
    // parent's included. Without it the first child could finish before the second was forked, and
    // the saves would not overlap.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int program = 0; program < kPrograms; ++program) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            const bool started = ::read(start[0], &go, 1) == 0;  // all start once it closes
            const TCalibrationStore store(path.string());
            // The child reports through its exit status, since a check that failed here would not
            // reach the parent's test result. It stays false if the gate failed, and the loop
            // stops at the first failed save.
            bool saved = started;
            for (int k = 0; k < kSaves && saved; ++k) {
                std::string error;
                // Device and rate together give 50 different entries, card-0 and card-1 at rates
                // 8000 to 8024. No save replaces another, so an entry missing afterwards was lost
                // between one program's read and write.
                saved = store.Save("card-" + std::to_string(program), 8000 + k, kCard, error);
            }
            ::_exit(saved ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED comes first because the exit status has a meaning only for a child that ended
        // by itself; one killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const TCalibrationStore store(path.string());
    for (int program = 0; program < kPrograms; ++program) {
        for (int k = 0; k < kSaves; ++k) {
            EXPECT_TRUE(store.Find("card-" + std::to_string(program), 8000 + k).Calibration)
                << program << " " << k;
        }
    }
    // The planted .new file is gone, and the locking has left no file of its own.
    EXPECT_EQ(FilesBesideIt(), std::vector<std::string>{"calibration.ini"});
}

}  // namespace
}  // namespace kolebnik::settings
