// Every system call of the POSIX file layer, and of the command line
// (its standard streams, the folders of the project's rules, the programs
// it starts), goes through this table, so that a test can make any one of
// them fail, or record them. Default: the real calls. The process's own
// environment (getenv, environ) is read directly: a test sets it for real.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>

namespace files {

struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
  int (*fstatfs)(int fd, struct statfs* st);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* d);
  int (*closedir)(DIR* d);
  int (*fcntlLock)(int fd, int cmd, struct flock* lock);  // F_OFD_SETLK, F_OFD_GETLK
  int (*fcntlLease)(int fd, int cmd, int type);           // F_SETLEASE, F_GETLEASE
  int (*flock)(int fd, int operation);
  int (*faccessat)(int dir, const char* name, int mode, int flags);  // AT_EACCESS: effective ids
  ssize_t (*readlinkat)(int dir, const char* name, char* buf, size_t n);
  uid_t (*geteuid)();
  gid_t (*getegid)();
  int (*getpwuid_r)(uid_t uid, struct passwd* pw, char* buf, size_t n, struct passwd** result);
  int (*getgrouplist)(const char* user, gid_t group, gid_t* groups, int* n);
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fallocate)(int fd, off_t at, off_t len);  // returns an error number, as posix_fallocate
  int (*ftruncate)(int fd, off_t len);
  int (*fsync)(int fd);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
  int (*unlinkat)(int dir, const char* name, int flags);
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  ssize_t (*getrandom)(void* buf, size_t n, unsigned flags);
  int (*clock_gettime)(clockid_t clock, struct timespec* t);
  int (*threadSigmask)(int how, const sigset_t* set, sigset_t* old);  // of the calling thread
  int (*sigaction)(int sig, const struct sigaction* act, struct sigaction* old);
  int (*raise)(int sig);
  int (*nanosleep)(const struct timespec* wait, struct timespec* left);
  ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t n);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t n);
  ssize_t (*flistxattr)(int fd, char* list, size_t n);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t n, int flags);
  int (*fremovexattr)(int fd, const char* name);
  int (*ioctlFlags)(int fd, unsigned long cmd, int* flags);  // FS_IOC_GETFLAGS, FS_IOC_SETFLAGS
  char* (*realpath)(const char* path, char* resolved);
  int (*isatty)(int fd);
  int (*socketpair)(int domain, int type, int protocol, int fds[2]);
  int (*pipe2)(int fds[2], int flags);
  // Returns an error number.
  int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attr, char* const argv[], char* const envp[]);
  ssize_t (*send)(int fd, const void* buf, size_t n, int flags);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*sched_getaffinity)(pid_t pid, size_t n, cpu_set_t* set);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*setrlimit)(int resource, const struct rlimit* limit);
};

// The table in use. Tests change entries and restore them afterwards.
PosixCalls& Posix();
// The real calls.
const PosixCalls& RealPosixCalls();

}  // namespace files
