// POSIX side, Linux's /proc for what the process holds.
#ifndef _WIN32

#include "test_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

bool test_set_environment(const char *name, const char *value)
{
    return setenv(name, value, 1) == 0;
}

bool test_unset_environment(const char *name)
{
    return unsetenv(name) == 0;
}

std::string test_make_unique_folder(const std::string &prefix)
{
    // mkdtemp overwrites the six X's in place, so the string itself becomes the path: "/tmp/a" may
    // turn into "/tmp/aQ3x9Zk".
    std::string pattern = prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return "";
    return pattern;
}

bool test_file_is_executable(const std::string &path)
{
    return access(path.c_str(), X_OK) == 0;
}

bool test_named_pipe_create(const std::string &path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

void test_named_pipe_read_to_end(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    char buffer[64];
    // What is read is dropped. read gives 0 once the last writer has closed the pipe; an error
    // ends the loop as well.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

long test_named_pipe_write(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return -1;
    const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    return long(written);
}

int test_process_id(void)
{
    return int(getpid());
}

int test_thread_id(void)
{
    return int(syscall(SYS_gettid));
}

void test_thread_name(int thread_id, char *name, size_t size)
{
    // Emptied first, so that a thread already gone leaves "". The buffer must hold at least one
    // byte.
    name[0] = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", thread_id);
    FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    // fgets cuts a long name to the buffer and keeps the newline that ends the file; the last line
    // strips it.
    if (!std::fgets(name, int(size), f))
        name[0] = 0;
    std::fclose(f);
    name[std::strcspn(name, "\n")] = 0;
}

bool test_process_exists(int pid)
{
    // Signal 0 delivers nothing and only checks the target. EPERM means the process is there but
    // belongs to someone else.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool test_process_running(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The state follows the command's closing parenthesis; Z has ended.
    const size_t after_name = text.rfind(')');
    // The last parenthesis counts because the command's name may hold some itself: in "12 (a) b) S
    // 1" it is at 8, and the state S at 10.
    return after_name != std::string::npos && after_name + 2 < text.size() &&
           text[after_name + 2] != 'Z';
}

void test_process_kill(int pid)
{
    kill(pid_t(pid), SIGKILL);
}

int test_leave_sleeping_process(int seconds)
{
    const pid_t child = fork();
    if (child == 0) {
        sleep(unsigned(seconds));
        // _exit leaves out the exit handlers and the flushing of stdio buffers, both of which the
        // child has copied from its parent.
        _exit(0);
    }
    return child > 0 ? int(child) : -1;
}

int test_run_shell(const std::string &command, bool *exited, std::string *output)
{
    *exited = false;
    FILE *out = popen(command.c_str(), "r");
    if (!out)
        return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end even when the caller wants no output, so that a command that writes much is
    // neither blocked on a full pipe nor cut off by an early close.
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        if (output)
            output->append(buffer, n);
    const int status = pclose(out);
    if (status == -1)
        return -1;
    *exited = WIFEXITED(status);
    // The status holds either an exit code or a signal, and *exited tells which: `exit 3` gives 3
    // with true, a shell killed by SIGKILL gives 9 with false.
    return *exited ? WEXITSTATUS(status) : WTERMSIG(status);
}

test_handle_kind test_handle_pipe_id(test_handle handle, unsigned long long *pipe_id)
{
    struct stat st;
    if (fstat(int(handle), &st) != 0)
        return test_handle_closed;
    // The pipe's inode number serves as its id, since both ends report the same one. For other
    // handles *pipe_id stays untouched.
    if (!S_ISFIFO(st.st_mode))
        return test_handle_not_pipe;
    *pipe_id = static_cast<unsigned long long>(st.st_ino);
    return test_handle_pipe;
}

bool test_handle_is_open(test_handle handle)
{
    // Reading the descriptor's flags changes nothing and fails when the descriptor is closed.
    return fcntl(int(handle), F_GETFD) >= 0;
}

std::vector<test_handle> test_open_handles(void)
{
    std::vector<test_handle> handles;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return handles;
    // Listing the folder takes a descriptor that appears in the listing too. It is left out, as it
    // is closed before the caller sees the result.
    const int own = dirfd(dir);
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own)
            handles.push_back(fd);
    }
    closedir(dir);
    return handles;
}

int test_open_handle_count(void)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int n = 0;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n - 1; // the folder's own descriptor
}

bool test_write_all(test_handle handle, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // A pipe or socket may take only part of the data, so each round goes on from where the
        // last one stopped.
        const ssize_t w = write(int(handle), p, size);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, or the loop could go round forever.
        if (w <= 0)
            return false;
        p += w;
        size -= size_t(w);
    }
    return true;
}

int test_thread_count(void)
{
    std::FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    // The field after the command's closing parenthesis is the 18th of the rest.
    char line[1024] = {};
    // One byte less than the buffer, so that the zero at the end stays and stops the searches
    // below.
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char *p = std::strrchr(line, ')');
    if (!p || n == 0)
        return -1;
    // Each space starts a field: the first leads to the state, the 18th to the thread count.
    // Should the line end before that, the result stays -1.
    int field = 0, threads = -1;
    for (const char *q = p + 1; *q && threads < 0; ++q)
        if (*q == ' ' && ++field == 18)
            threads = std::atoi(q + 1);
    return threads;
}

std::vector<test_thread_cpu> test_threads_cpu(void)
{
    std::vector<test_thread_cpu> threads;
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return threads;
    while (dirent *e = readdir(d)) {
        // atoi turns "." and ".." into 0, which the next test skips.
        const int tid = std::atoi(e->d_name);
        if (tid <= 0)
            continue;
        char name[32];
        test_thread_name(tid, name, sizeof name);
        // The first number in schedstat is the time on the processor in nanoseconds. A thread that
        // ends during the listing is still reported, with 0 if its file is gone.
        unsigned long long ns = 0;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
        if (FILE *f = std::fopen(path, "r")) {
            if (std::fscanf(f, "%llu", &ns) != 1)
                ns = 0;
            std::fclose(f);
        }
        threads.push_back({tid, name, uint64_t(ns)});
    }
    closedir(d);
    return threads;
}

namespace
{
// The number after `field` and its colon in /proc/self/status, whose memory lines read like
// "VmRSS:    1234 kB". 0 when the field is missing or has no number.
size_t status_field_kib(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    size_t value = 0;
    const size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon must follow at once, so that a field whose name merely begins with `field`
        // does not match.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            unsigned long long v = 0;
            if (std::sscanf(line + len + 1, "%llu", &v) == 1)
                value = size_t(v);
            break;
        }
    }
    std::fclose(f);
    return value;
}
} // namespace

size_t test_resident_kib(void)
{
    return status_field_kib("VmRSS");
}

size_t test_peak_resident_kib(void)
{
    return status_field_kib("VmHWM");
}

bool test_peak_resident_reset(void)
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    bool ok = std::fputs("5", f) >= 0;
    // fputs only fills the buffer; the kernel sees the request when fclose flushes it, so a
    // refusal shows up here. fclose stands first in the condition so that it runs even after a
    // failed fputs.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

test_heap_figures test_heap_now(void)
{
    // The fields of mallinfo2 are size_t, where those of the older mallinfo are int and wrap on
    // large heaps.
    const struct mallinfo2 m = mallinfo2();
    // Small blocks in every arena, and mapped ones.
    return {m.uordblks + m.hblkhd, m.fordblks};
}

std::set<std::string> test_mapped_files(void)
{
    std::ifstream in("/proc/self/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        // Only the path of a line holds slashes, so the first one starts it. Anonymous memory and
        // entries such as "[heap]" have none. The set merges the several mappings of one file.
        const size_t slash = line.find('/');
        if (slash != std::string::npos)
            files.insert(line.substr(slash));
    }
    return files;
}

#endif
