// Every system call of the POSIX file layer goes through this table, so
// that a test can make any one of them fail. Default: the real calls.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace files {

struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  int (*fstat)(int fd, struct stat* st);
  int (*fcntlLock)(int fd, int cmd, struct flock* lock);  // F_OFD_SETLK, F_OFD_GETLK
  int (*access)(const char* path, int mode);  // effective ids
  char* (*realpath)(const char* path, char* resolved);
  int (*mkstemp)(char* pattern);
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*fchmod)(int fd, mode_t mode);
  int (*fallocate)(int fd, off_t at, off_t len);  // returns an error number, as posix_fallocate
  int (*ftruncate)(int fd, off_t len);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};

// The table in use. Tests change entries and restore them afterwards.
PosixCalls& Posix();
// The real calls.
const PosixCalls& RealPosixCalls();

}  // namespace files
