// Loaded into the program under the memory bench (LD_PRELOAD) to tell the bench what the
// program's resident memory cannot: how much of its heap is in use, and how much the allocator
// keeps free for later blocks. With QUARN_HEAP_PROBE_DIR set, a thread of its own looks for a
// file "ask.PID" there every 50 ms and answers it with "heap.PID": the bytes in use and the bytes
// kept free, one line. It allocates nothing, so the answer is the program's heap alone.

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char* kFolderVariable = "QUARN_HEAP_PROBE_DIR";
constexpr long kLookEveryNanoseconds = 50'000'000;
constexpr std::size_t kPathLength = 4096;

char askPath[kPathLength];
char answerPath[kPathLength];
char partPath[kPathLength];

void answer()
{
    const struct mallinfo2 heap = mallinfo2();
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%zu %zu\n", heap.uordblks + heap.hblkhd, heap.fordblks);
    const int file = ::open(partPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    const bool written = ::write(file, line, static_cast<std::size_t>(length)) == length;
    ::close(file);
    if (written) std::rename(partPath, answerPath);
    ::unlink(askPath);
}

void* watch(void*)
{
    for (;;) {
        if (::access(askPath, F_OK) == 0) answer();
        const timespec pause{0, kLookEveryNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    return nullptr;
}

bool pathIn(char* path, const char* folder, const char* name)
{
    const int length = std::snprintf(path, kPathLength, "%s/%s.%d", folder, name, static_cast<int>(::getpid()));
    return length > 0 && static_cast<std::size_t>(length) < kPathLength;
}

__attribute__((constructor)) void start()
{
    const char* folder = std::getenv(kFolderVariable);
    if (!folder || !pathIn(askPath, folder, "ask") || !pathIn(answerPath, folder, "heap") ||
        !pathIn(partPath, folder, "part")) {
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
