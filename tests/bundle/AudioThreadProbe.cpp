/*
 * Replaces heap, lock and system-call functions of the C library with wrappers that count a call
 * and then pass it on with the same arguments and result. Counting happens only between arm() and
 * disarm() on the calling thread; the flag and the counters are thread-local, so no
 * synchronisation is needed and other threads go through uncounted. Heap wrappers call glibc's
 * internal names directly, while the others look up the real function once with dlsym and keep the
 * pointer. The wrappers must be defined where the dynamic linker finds them before libc's own
 * symbols.
 */
#include "AudioThreadProbe.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>

// No public glibc header declares these, so the signatures are written out here and must match the
// library. Having them resolved by the linker spares the heap wrappers a dlsym call, which may
// itself allocate and so come back into malloc.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
    void* __libc_memalign (size_t, size_t);
}

namespace rivulen::test
{
namespace
{
    // Both variables start from constants, so a wrapper can read them early in a thread's life
    // without running a constructor first. That matters for malloc, which is called before most
    // other code.
    thread_local bool armed = false;
    thread_local Counts counts;

    // Adds one to the total and to the entry for this address. Locking A, B, A gives locks 3,
    // distinctLocks 2 and lockCount {2, 1}. The table is a fixed array searched in order, so
    // counting neither allocates nor locks and cannot disturb what it measures.
    void countLock (const void* address)
    {
        ++counts.locks;
        for (int i = 0; i < counts.distinctLocks; ++i)
        {
            if (counts.lockAddress[i] == address)
            {
                ++counts.lockCount[i];
                return;
            }
        }
        // Once 64 addresses are stored, a new one is counted in the total alone. The sum of
        // lockCount can then be lower than locks.
        if (counts.distinctLocks < Counts::maxLocks)
        {
            counts.lockAddress[counts.distinctLocks] = address;
            counts.lockCount[counts.distinctLocks++] = 1;
        }
    }

    // Keeps the pointer and not a copy of the text, so the name must outlive the probe. The
    // callers pass string literals.
    void countSystemCall (const char* name)
    {
        ++counts.systemCalls;
        if (counts.firstSystemCall == nullptr)
            counts.firstSystemCall = name;
    }

    // RTLD_NEXT searches the libraries that come after this object in the lookup order. A plain
    // lookup would find the wrapper again, and it would call itself without end. Function must be
    // the exact pointer type of the named function, since the cast checks nothing.
    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
} // namespace

void arm()
{
    // The counters are cleared before the flag is set, so a run starts at zero. Arming twice
    // throws away what the first run counted.
    counts = Counts{};
    armed = true;
}

Counts disarm()
{
    // Cleared before the copy is made, so nothing after this point is added. The counters keep
    // their values until the next arm() on this thread.
    armed = false;
    return counts;
}
} // namespace rivulen::test

using namespace rivulen::test;

// Heap: glibc's own entry points do the work, so nothing here recurses.
extern "C" void* malloc (size_t size)
{
    // Counted before the call, so a request that fails counts as well.
    if (armed)
        ++counts.allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t n, size_t size)
{
    if (armed)
        ++counts.allocations;
    return __libc_calloc (n, size);
}

// Counts as one allocation whether the block moves, grows or shrinks, and never as a free. For
// this reason allocations and frees need not balance even when nothing is lost.
extern "C" void* realloc (void* p, size_t size)
{
    if (armed)
        ++counts.allocations;
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    // free (nullptr) does nothing, so it is left out of the count.
    if (armed && p != nullptr)
        ++counts.frees;
    __libc_free (p);
}

extern "C" void* memalign (size_t alignment, size_t size)
{
    if (armed)
        ++counts.allocations;
    return __libc_memalign (alignment, size);
}

// Goes to the same glibc entry point as memalign, so aligned requests need no entry point of their
// own.
extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    if (armed)
        ++counts.allocations;
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (armed)
        ++counts.allocations;
    *result = __libc_memalign (alignment, size);
    // This function reports failure through its return value, so a null block becomes the non-zero
    // code 12.
    return *result != nullptr ? 0 : 12;
}

// Locks.
#define RIVULEN_LOCK(name, Object)                                                                                     \
    extern "C" int name (Object* object)                                                                               \
    {                                                                                                                  \
        static const auto real = next<int (*) (Object*)> (#name);                                                      \
        if (armed)                                                                                                     \
            countLock ((const void*) object);                                                                          \
        return real (object);                                                                                          \
    }

// Each line makes one wrapper, and the name is also turned into the string that dlsym looks up, so
// the two cannot differ. The lookup happens on the first call, armed or not. Counting comes before
// the real call, so a trylock that fails is counted too.
RIVULEN_LOCK (pthread_mutex_lock, pthread_mutex_t)
RIVULEN_LOCK (pthread_mutex_trylock, pthread_mutex_t)
RIVULEN_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t)
RIVULEN_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t)
RIVULEN_LOCK (pthread_spin_lock, pthread_spinlock_t)

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
{
    // Takes a second parameter, which the one-argument macro above cannot pass on, so the same
    // steps are written out.
    static const auto real = next<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
    if (armed)
        countLock (mutex);
    return real (mutex, until);
}

// System calls and calls that wait.
#define RIVULEN_CALL(Result, name, Parameters, Arguments)                                                              \
    extern "C" Result name Parameters                                                                                  \
    {                                                                                                                  \
        static const auto real = next<Result (*) Parameters> (#name);                                                  \
        if (armed)                                                                                                     \
            countSystemCall (#name);                                                                                   \
        return real Arguments;                                                                                         \
    }

// Like RIVULEN_CALL, but also adds to writes. The writes are thus a subset of systemCalls: one
// read and one write give systemCalls 2 and writes 1.
#define RIVULEN_WRITE(Result, name, Parameters, Arguments)                                                             \
    extern "C" Result name Parameters                                                                                  \
    {                                                                                                                  \
        static const auto real = next<Result (*) Parameters> (#name);                                                  \
        if (armed)                                                                                                     \
        {                                                                                                              \
            countSystemCall (#name);                                                                                   \
            ++counts.writes;                                                                                           \
        }                                                                                                              \
        return real Arguments;                                                                                         \
    }

// The parameter list and the argument list are each wrapped in parentheses so that their commas do
// not split the macro arguments. Both must name the same values in the same order, as the second
// list becomes the real call.
RIVULEN_WRITE (ssize_t, write, (int fd, const void* buffer, size_t size), (fd, buffer, size))
RIVULEN_WRITE (ssize_t, send, (int fd, const void* buffer, size_t size, int flags), (fd, buffer, size, flags))
RIVULEN_WRITE (ssize_t, sendto,
               (int fd, const void* buffer, size_t size, int flags, const sockaddr* to, socklen_t length),
               (fd, buffer, size, flags, to, length))
RIVULEN_WRITE (ssize_t, sendmsg, (int fd, const msghdr* message, int flags), (fd, message, flags))
RIVULEN_WRITE (ssize_t, writev, (int fd, const iovec* vectors, int count), (fd, vectors, count))
RIVULEN_CALL (ssize_t, read, (int fd, void* buffer, size_t size), (fd, buffer, size))
RIVULEN_CALL (ssize_t, recv, (int fd, void* buffer, size_t size, int flags), (fd, buffer, size, flags))
RIVULEN_CALL (int, close, (int fd), (fd))
RIVULEN_CALL (int, poll, (pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
RIVULEN_CALL (int, nanosleep, (const timespec* request, timespec* remaining), (request, remaining))
RIVULEN_CALL (int, clock_nanosleep, (clockid_t clock, int flags, const timespec* request, timespec* remaining),
              (clock, flags, request, remaining))
RIVULEN_CALL (int, usleep, (useconds_t microseconds), (microseconds))
RIVULEN_CALL (int, sched_yield, (), ())
RIVULEN_CALL (int, pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex), (condition, mutex))
RIVULEN_CALL (int, pthread_cond_timedwait, (pthread_cond_t * condition, pthread_mutex_t* mutex, const timespec* until),
              (condition, mutex, until))
RIVULEN_CALL (int, pthread_cond_signal, (pthread_cond_t * condition), (condition))
RIVULEN_CALL (int, pthread_cond_broadcast, (pthread_cond_t * condition), (condition))
RIVULEN_CALL (int, sem_wait, (sem_t * semaphore), (semaphore))
RIVULEN_CALL (int, sem_post, (sem_t * semaphore), (semaphore))
RIVULEN_CALL (int, stat, (const char* path, struct stat* info), (path, info))
RIVULEN_CALL (int, fstat, (int fd, struct stat* info), (fd, info))
RIVULEN_CALL (int, lstat, (const char* path, struct stat* info), (path, info))
RIVULEN_CALL (int, access, (const char* path, int mode), (path, mode))
RIVULEN_CALL (int, munmap, (void* address, size_t length), (address, length))

extern "C" void* mmap (void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    // The pointer type repeats the wrapper's own parameter list, so the two must be changed
    // together.
    static const auto real = next<void* (*) (void*, size_t, int, int, int, off_t)> ("mmap");
    if (armed)
        countSystemCall ("mmap");
    return real (address, length, protection, flags, fd, offset);
}

extern "C" int open (const char* path, int flags, ...)
{
    static const auto real = next<int (*) (const char*, int, ...)> ("open");
    va_list arguments;
    va_start (arguments, flags);
    // The mode is read only if flags holds one of these two bits, because reading an argument the
    // caller did not pass is undefined. With flags 0101, 0101 & 0100 is non-zero and the mode is
    // read; with flags 0 it becomes 0.
    const auto mode = (flags & (0100 | 020000000)) != 0 ? va_arg (arguments, int) : 0;
    va_end (arguments);
    if (armed)
        countSystemCall ("open");
    return real (path, flags, mode);
}

extern "C" int openat (int directory, const char* path, int flags, ...)
{
    static const auto real = next<int (*) (int, const char*, int, ...)> ("openat");
    va_list arguments;
    va_start (arguments, flags);
    // Follows the same rule as open: without one of the two bits, 0 is passed on as the mode.
    const auto mode = (flags & (0100 | 020000000)) != 0 ? va_arg (arguments, int) : 0;
    va_end (arguments);
    if (armed)
        countSystemCall ("openat");
    return real (directory, path, flags, mode);
}

extern "C" int ioctl (int fd, unsigned long request, ...)
{
    static const auto real = next<int (*) (int, unsigned long, ...)> ("ioctl");
    va_list arguments;
    va_start (arguments, request);
    // The optional argument is taken as a pointer-sized value and handed on unread, since its
    // meaning depends on the request.
    auto* argument = va_arg (arguments, void*);
    va_end (arguments);
    if (armed)
        countSystemCall ("ioctl");
    return real (fd, request, argument);
}

// Calls made by number are all recorded under the name "syscall", whatever the number is.
extern "C" long syscall (long number, ...)
{
    static const auto real = next<long (*) (long, ...)> ("syscall");
    va_list arguments;
    va_start (arguments, number);
    // How many arguments a number takes is not known here, so six are collected and forwarded, the
    // most a Linux system call accepts.
    long a[6];
    for (auto& value : a)
        value = va_arg (arguments, long);
    va_end (arguments);
    if (armed)
        countSystemCall ("syscall");
    return real (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
