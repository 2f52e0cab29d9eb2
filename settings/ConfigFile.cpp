#include "settings/ConfigFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace kolebnik::settings {
namespace {

namespace fs = std::filesystem;

// A save holds the lock for a read and a write of a small file; a program that holds it much
// longer is stuck, and the save is refused rather than wait for it for ever.
constexpr std::chrono::seconds kLockPatience{2};

std::string Reason(int Error) {
    return std::strerror(Error);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The file a save replaces: the target of a symbolic link.
std::string FileToReplace(const std::string& Path) {
    std::error_code error;
    const fs::path target = fs::canonical(Path, error);
    return error ? Path : target.string();
}

// An open descriptor, closed when it goes.
class TDescriptor {
  public:
    explicit TDescriptor(int Fd) : FFd(Fd) {}
    ~TDescriptor() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Fd() const { return FFd; }

  private:
    int FFd;
};

// The lock of a file, held while it lives: a file beside it, locked, removed before the lock
// is let go, so that none is left behind. A waiting program may then hold the lock of a
// file already removed: it locks the one at the name, which it checks it holds, or tries again.
class TFileLock {
  public:
    // Waits at most kLockPatience; Problem() says why the lock is not held.
    explicit TFileLock(std::string Path) : FPath(std::move(Path)) {
        const auto until = std::chrono::steady_clock::now() + kLockPatience;
        while (!Held() && FProblem.empty()) {
            TryOnce();
            if (!Held() && FProblem.empty() && std::chrono::steady_clock::now() > until) {
                FProblem = "another program holds it for longer than a save takes";
            }
        }
    }
    ~TFileLock() {
        if (Held()) {
            ::unlink(FPath.c_str());
            ::close(FFd);
        }
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    const std::string& Problem() const { return FProblem; }

  private:
    bool Held() const { return FFd >= 0; }

    void TryOnce() {
        const int fd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            FProblem = Reason(errno);
            return;
        }
        struct stat locked {};
        struct stat named {};
        const bool ours = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
                          ::stat(FPath.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
                          locked.st_dev == named.st_dev;
        if (ours) {
            FFd = fd;
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::string FPath;
    int FFd = -1;
    std::string FProblem;
};

bool WriteAll(int Fd, const std::string& Text) {
    std::size_t written = 0;
    while (written < Text.size()) {
        const ssize_t n = ::write(Fd, Text.data() + written, Text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return ::fsync(Fd) == 0;
}

// The new text under the name Fresh, complete and synced. The file is made without a name
// first where the file system can (a kill while it is written leaves nothing), and named only
// once it is whole. Mode: the permissions of the file it replaces; -1 when there is none.
std::string WriteFresh(const std::string& Folder, const std::string& Fresh, const std::string& Text,
                       int Mode) {
    const auto keepMode = [Mode](int fd) {
        return Mode < 0 || ::fchmod(fd, static_cast<mode_t>(Mode)) == 0;
    };
    ::unlink(Fresh.c_str());  // what a save killed between naming and renaming left
    {
        const TDescriptor unnamed(::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.Fd());
        if (unnamed.Fd() >= 0 && keepMode(unnamed.Fd()) && WriteAll(unnamed.Fd(), Text) &&
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Fresh.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return {};
        }
    }
    const TDescriptor named(::open(Fresh.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    if (named.Fd() < 0) {
        return Reason(errno);
    }
    if (!keepMode(named.Fd()) || !WriteAll(named.Fd(), Text)) {
        const int error = errno;
        ::unlink(Fresh.c_str());
        return Reason(error);
    }
    return {};
}

}  // namespace

std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/kolebnik";
    }
    return HomeFolder() + "/.config/kolebnik";
}

TFileRead ReadConfigFile(const std::string& Path) {
    struct stat status {};
    if (::stat(Path.c_str(), &status) != 0) {
        return {errno == ENOENT || errno == ENOTDIR, std::nullopt};
    }
    std::ifstream in(Path, std::ios::binary);
    if (!S_ISREG(status.st_mode) || !in) {
        return {};
    }
    try {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {false, std::move(text)};
    } catch (const std::ios_base::failure&) {  // the disk failed under the read
        return {};
    }
}

bool UpdateConfigFile(const std::string& Path, const TFileEdit& Edit, const std::string& NotSaved,
                      std::string& Error) {
    const std::string target = FileToReplace(Path);
    const std::string folder = fs::path(target).parent_path().string();
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        Error = NotSaved + " (cannot make the folder)";
        return false;
    }
    const TFileLock lock(target + ".lock");
    if (!lock.Problem().empty()) {
        Error = NotSaved + " (its lock " + target + ".lock: " + lock.Problem() + ")";
        return false;
    }
    const TFileRead now = ReadConfigFile(target);
    std::string text;
    if (!Edit(now, text, Error)) {
        return false;
    }
    struct stat status {};
    const int mode =
        ::stat(target.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
    const std::string fresh = target + ".new";
    std::string failed = WriteFresh(folder, fresh, text, mode);
    if (failed.empty() && ::rename(fresh.c_str(), target.c_str()) != 0) {
        failed = Reason(errno);
        ::unlink(fresh.c_str());
    }
    if (!failed.empty()) {
        Error = NotSaved + " (" + failed + ")";
        return false;
    }
    return true;
}

}  // namespace kolebnik::settings
