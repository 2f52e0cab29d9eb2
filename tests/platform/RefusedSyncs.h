#pragma once
// A disk that does not keep what it was given (a failing disk, a network file system that lost
// its server): from the call on, fsync and fdatasync fail with a chosen error. A seccomp filter
// cannot be taken back, so it belongs in a process of its own, such as a death test's child.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <iterator>

namespace kolebnik::testing {

// The calling thread and the threads it starts afterwards; false when the system refused.
inline bool RefuseSyncs(int error) {
    const auto refuse = static_cast<__u32>(SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, refuse),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace kolebnik::testing
