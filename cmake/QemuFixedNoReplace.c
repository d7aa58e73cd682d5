/* Preloaded into wine's 32-bit loader when qemu's user-mode emulator runs it
 * (cmake/Wine.cmake). qemu 7.2 takes MAP_FIXED_NOREPLACE for a mere hint: when
 * the range asked for is taken, it maps elsewhere rather than failing. Wine
 * reserves its address space with such calls; given another place, it keeps
 * the mapping when it lies high and tries again in ever smaller pieces, which
 * takes a minute and leaves the page of the shared user data to whatever maps
 * next. This gives wine the kernel's answer: EEXIST, and nothing mapped.
 *
 * Built for i386 without the C library's headers (no 32-bit development
 * files are needed): gcc -m32 -shared -nostdlib ... libc.so.6 */

typedef unsigned int size_t;
typedef long long off64_t;

#define MAP_FIXED_NOREPLACE 0x100000
#define MAP_FAILED ((void*)-1)
#define EEXIST 17
#define RTLD_NEXT ((void*)-1l)

extern void* dlsym(void* handle, const char* name);
extern int* __errno_location(void);
extern int munmap(void* addr, size_t length);
extern int unsetenv(const char* name);

typedef void* (*mmap64_function)(void*, size_t, int, int, int, off64_t);
static mmap64_function next_mmap64;

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset);
void* mmap(void* addr, size_t length, int prot, int flags, int fd, long offset);

__attribute__((constructor)) static void start(void) {
  next_mmap64 = (mmap64_function)dlsym(RTLD_NEXT, "mmap64");
  /* The programs that wine starts (64-bit ones among them) need no shim. */
  unsetenv("LD_PRELOAD");
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  if (!next_mmap64) next_mmap64 = (mmap64_function)dlsym(RTLD_NEXT, "mmap64");
  void* mapped = next_mmap64(addr, length, prot, flags, fd, offset);
  if ((flags & MAP_FIXED_NOREPLACE) && addr && mapped != MAP_FAILED && mapped != addr) {
    munmap(mapped, length);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
  }
  return mapped;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, long offset) {
  return mmap64(addr, length, prot, flags, fd, offset);
}
