/*
 * Counts finished frames and, when the bar is on, redraws one status line in place.
 * progress_begin() must come first, since it sets the stream and the start time that the rate and
 * the time left are measured from. progress_step() then counts each frame, and progress_end()
 * closes the bar line and writes the summary. progress_line() builds its text from its arguments
 * alone.
 */
#include "progress.h"

static std::string clock_text(double seconds)
{
    // Rounded before it is split, so 59.6 gives 1:00 and not 0:60.
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string progress_line(uint64_t done, uint64_t total, double seconds, int columns)
{
    double fps = seconds > 0 ? double(done) / seconds : 0;
    char tail[96];
    if (total) {
        // Past the total the unsigned difference would wrap to a huge time, so "?" is shown.
        std::string left = fps > 0 && done <= total ? clock_text(double(total - done) / fps) : "?";
        std::snprintf(tail, sizeof tail, " %llu/%llu frames  %.1f fps  %s left",
                      (unsigned long long)done, (unsigned long long)total, fps, left.c_str());
    } else {
        std::snprintf(tail, sizeof tail, " %llu frames  %.1f fps  %s", (unsigned long long)done,
                      fps, clock_text(seconds).c_str());
    }
    // The 3 covers two brackets and a spare column: 80 columns and a 30-character tail leave 47,
    // cut to 40.
    int width = columns - int(std::string(tail).size()) - 3;
    if (width > 40)
        width = 40;
    std::string line;
    if (width >= 10) {
        line = "[";
        int filled = total
                         ? int(double(width) * double(done > total ? total : done) / double(total))
                         : int(done % uint64_t(width)); // a moving mark when the end is unknown
        for (int i = 0; i < width; ++i)
            line += total ? (i < filled ? '#' : '.') : (i == filled ? '#' : '.');
        line += "]";
    }
    return line + tail;
}

void progress_begin(progress *p, FILE *stream, bool bar, uint64_t total)
{
    p->stream = stream;
    p->bar = bar;
    p->total = total;
    p->done = 0;
    p->started = std::chrono::steady_clock::now();
    // One second back, so the first step draws at once despite the 100 ms limit.
    p->drawn = p->started - std::chrono::seconds(1);
}

double progress_seconds(const progress &p)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.started).count();
}

static void draw(progress *p)
{
    std::string line = progress_line(p->done, p->total, progress_seconds(*p), p->columns);
    std::fprintf(p->stream, "\r%s\033[K", line.c_str());
    std::fflush(p->stream);
}

void progress_step(progress *p)
{
    ++p->done;
    if (!p->bar)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - p->drawn >= std::chrono::milliseconds(100)) {
        p->drawn = now;
        draw(p);
    }
}

void progress_end(progress *p, const std::string &summary)
{
    if (p->bar) {
        // Drawn whatever the limit says, so the final count shows.
        draw(p);
        std::fputc('\n', p->stream);
    }
    std::fprintf(p->stream, "%s\n", summary.c_str());
    std::fflush(p->stream);
}
