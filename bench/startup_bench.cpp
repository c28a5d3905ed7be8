// Start-up comparison: runs each probe many times, alternating, each from process start to its
// exit after the first paint of its main window, under the offscreen platform. Prints, for each
// probe, the median wall time in microseconds and the median peak resident size in KiB:
//     <name> <median_us> <median_peak_kib>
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
    const double start = now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (chdir(workdir) != 0) _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(probe.program.c_str(), probe.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return false;
    const double elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", probe.name.c_str(), status);
        return false;
    }
    probe.micros.push_back(elapsed);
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
        probes.push_back({std::string(argv[i], size_t(eq - argv[i])), std::string(eq + 1), {}, {}});
    }
    // One unmeasured run each fills the file cache, then the probes take turns, so that a
    // change of machine load falls on all of them alike.
    for (Probe& p : probes)
        if (Probe warm = p; !runOnce(warm, workdir)) return 1;
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < probes.size(); ++k)
            if (!runOnce(probes[(k + size_t(r)) % probes.size()], workdir)) return 1;
    for (const Probe& p : probes)
        std::printf("%s %.0f %ld\n", p.name.c_str(), median(p.micros), median(p.peakKib));
    return 0;
}
