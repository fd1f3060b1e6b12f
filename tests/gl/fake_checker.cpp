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
//   FAKE_CHECK_SLEEP   seconds it sleeps before it ends, once it has
//                      appended the line "sleeping <pid>" to the marker
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "test_platform.h"

namespace
{

std::string pipe_inode(test_handle fd)
{
    unsigned long long id = 0;
    switch (test_handle_pipe_id(fd, &id)) {
    case test_handle_closed:
        return "none";
    case test_handle_not_pipe:
        return "notpipe";
    case test_handle_pipe:
        break;
    }
    return std::to_string(id);
}

std::string other_pipes()
{
    std::string list;
    for (const test_handle fd : test_open_handles()) {
        if (fd <= 2)
            continue;
        const std::string ino = pipe_inode(fd);
        if (ino != "notpipe" && ino != "none")
            list += (list.empty() ? "" : ",") + ino;
    }
    return list.empty() ? "-" : list;
}

void sleep_seconds(const char *text)
{
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(text)));
}

} // namespace

int main()
{
    const char *bytes_text = std::getenv("FAKE_CHECK_BYTES");
    const char *exit_text = std::getenv("FAKE_CHECK_EXIT");
    const char *marker = std::getenv("FAKE_CHECK_MARKER");

    const std::string line =
        "ran stdin=" + std::string(test_handle_is_open(0) ? "open" : "closed") +
        " out=" + pipe_inode(1) + " err=" + pipe_inode(2) + " inherited=" + other_pipes() + "\n";

    size_t remaining = bytes_text ? std::strtoull(bytes_text, nullptr, 10) : 0;
    static char chunk[65536];
    std::memset(chunk, 'x', sizeof chunk);
    bool ok = true;
    while (ok && remaining > 0) {
        const size_t n = remaining < sizeof chunk ? remaining : sizeof chunk;
        ok = test_write_all(1, chunk, n) && test_write_all(2, chunk, n);
        remaining -= n;
    }
    const char *grandchild_text = std::getenv("FAKE_CHECK_GRANDCHILD");
    const int grandchild =
        grandchild_text ? test_leave_sleeping_process(std::atoi(grandchild_text)) : -1;
    if (marker) {
        FILE *f = std::fopen(marker, "a");
        if (f) {
            std::fputs(line.c_str(), f);
            std::fputs(ok ? "wrote all\n" : "write failed\n", f);
            if (grandchild > 0)
                std::fprintf(f, "grandchild %d\n", grandchild);
            if (std::getenv("FAKE_CHECK_SLEEP"))
                std::fprintf(f, "sleeping %d\n", test_process_id());
            std::fclose(f);
        }
    }
    if (const char *sleep_text = std::getenv("FAKE_CHECK_SLEEP"))
        sleep_seconds(sleep_text);
    return exit_text ? std::atoi(exit_text) : 0;
}
