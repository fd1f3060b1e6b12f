// A stand-in for opengl_check.exe whose behaviour the tests choose through
// its (inherited) environment:
//   FAKE_CHECK_MARKER  file to which one line is appended when it has run:
//                      "ran stdin=<open|closed> out=<pipe inode> err=<pipe inode>
//                      inherited=<inodes of other pipe descriptors>"
//   FAKE_CHECK_BYTES   bytes written to standard output and to standard error
//   FAKE_CHECK_EXIT    exit status
//   FAKE_CHECK_GRANDCHILD  seconds that a process it leaves behind sleeps,
//                      holding its standard output and standard error; the
//                      line "grandchild <pid>" is appended to the marker
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

std::string pipe_inode(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "none";
    if (!S_ISFIFO(st.st_mode))
        return "notpipe";
    return std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string other_pipes()
{
    std::string list;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return "?";
    const int own = dirfd(dir);
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == own)
            continue;
        const std::string ino = pipe_inode(fd);
        if (ino != "notpipe" && ino != "none")
            list += (list.empty() ? "" : ",") + ino;
    }
    closedir(dir);
    return list.empty() ? "-" : list;
}

bool write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

int main()
{
    const char *bytes_text = std::getenv("FAKE_CHECK_BYTES");
    const char *exit_text = std::getenv("FAKE_CHECK_EXIT");
    const char *marker = std::getenv("FAKE_CHECK_MARKER");

    const std::string line = "ran stdin=" + std::string(fcntl(0, F_GETFD) < 0 ? "closed" : "open") +
                             " out=" + pipe_inode(1) + " err=" + pipe_inode(2) +
                             " inherited=" + other_pipes() + "\n";

    size_t remaining = bytes_text ? std::strtoull(bytes_text, nullptr, 10) : 0;
    static char chunk[65536];
    std::memset(chunk, 'x', sizeof chunk);
    bool ok = true;
    while (ok && remaining > 0) {
        const size_t n = remaining < sizeof chunk ? remaining : sizeof chunk;
        ok = write_all(1, chunk, n) && write_all(2, chunk, n);
        remaining -= n;
    }
    const char *grandchild_text = std::getenv("FAKE_CHECK_GRANDCHILD");
    pid_t grandchild = -1;
    if (grandchild_text) {
        grandchild = fork();
        if (grandchild == 0) {
            sleep(static_cast<unsigned>(std::atoi(grandchild_text)));
            _exit(0);
        }
    }
    if (marker) {
        FILE *f = std::fopen(marker, "a");
        if (f) {
            std::fputs(line.c_str(), f);
            std::fputs(ok ? "wrote all\n" : "write failed\n", f);
            if (grandchild > 0)
                std::fprintf(f, "grandchild %d\n", static_cast<int>(grandchild));
            std::fclose(f);
        }
    }
    return exit_text ? std::atoi(exit_text) : 0;
}
