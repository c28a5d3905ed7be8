// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up comparison: runs each probe many times, alternating, each from process start to its
// exit after the first paint of its main window. Prints, for each probe, the median wall time to
// its first complete frame and to its exit in microseconds, and the median peak resident size in
// KiB:
//     <name> <median_us_to_first_frame> <median_peak_kib> <median_us_to_exit>
// The first frame's moment is the one the probe writes to descriptor 3 (CLOCK_MONOTONIC, the
// descriptor named in KPW58_FIRST_FRAME_FD); a program that writes none is measured to its exit
// in both columns. The platform is offscreen unless QT_QPA_PLATFORM names another.
// Usage: kpw58-startup-bench RUNS WORKDIR NAME=PROGRAM...
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Probe {
    std::string name;
    std::string program;
    std::vector<double> micros;
    std::vector<double> microsToExit;
    std::vector<long> peakKib;
};

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run; false when the probe did not end normally.
bool runOnce(Probe& probe, const char* workdir) {
    int stamp[2];
    if (pipe(stamp) != 0) return false;
    const double start = now();
    const pid_t child = fork();
    if (child < 0) {
        close(stamp[0]);
        close(stamp[1]);
        return false;
    }
    if (child == 0) {
        close(stamp[0]);
        if (stamp[1] != 3 && (dup2(stamp[1], 3) != 3 || close(stamp[1]) != 0)) _exit(125);
        if (chdir(workdir) != 0) _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 0); // unless the caller named one
        setenv("KPW58_FIRST_FRAME_FD", "3", 1);
        execl(probe.program.c_str(), probe.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(stamp[1]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return false;
    const double elapsed = now() - start;
    char text[32] = {};
    const ssize_t got = read(stamp[0], text, sizeof text - 1);
    close(stamp[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", probe.name.c_str(), status);
        return false;
    }
    // A program that writes no moment (a peer measured whole) counts to its exit.
    probe.micros.push_back(got > 0 ? std::strtod(text, nullptr) - start : elapsed);
    probe.microsToExit.push_back(elapsed);
    probe.peakKib.push_back(usage.ru_maxrss);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS WORKDIR NAME=PROGRAM...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* workdir = argv[2];
    std::vector<Probe> probes;
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) return 2;
        probes.push_back(
            {std::string(argv[i], size_t(eq - argv[i])), std::string(eq + 1), {}, {}, {}});
    }
    // One unmeasured run each fills the file cache, then the probes take turns, so that a
    // change of machine load falls on all of them alike.
    for (Probe& p : probes)
        if (Probe warm = p; !runOnce(warm, workdir)) return 1;
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < probes.size(); ++k)
            if (!runOnce(probes[(k + size_t(r)) % probes.size()], workdir)) return 1;
    for (const Probe& p : probes)
        std::printf("%s %.0f %ld %.0f\n", p.name.c_str(), median(p.micros), median(p.peakKib),
                    median(p.microsToExit));
    return 0;
}
