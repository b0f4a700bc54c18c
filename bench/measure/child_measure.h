#pragma once
// Runs a program as a child process and measures it: the processor time it
// and its threads used (user plus system, from wait4), its peak anonymous
// memory (RssAnon of /proc/<pid>/status, sampled every millisecond or so
// while it runs: shared library pages, such as a software GL driver's, do
// not count) and its wall time. The child's standard output and error are
// collected together. The figures are the child's own, whatever else the
// machine is doing, except that a short peak between two samples is missed.
// Pages of shared libraries that the dynamic loader wrote (relocations) are
// anonymous too and count in RssAnon: they are reported apart, so that a
// figure can leave out the libraries' share (most of it a GL driver's).

#include <string>
#include <utility>
#include <vector>

struct ChildMeasure {
    bool started = false;     // false when the program could not be started
    bool exited = false;      // it ended by exit (not by a signal)
    int exitCode = -1;
    double cpuSeconds = 0;    // user + system
    double wallSeconds = 0;
    long peakAnonKb = 0;      // the largest RssAnon seen
    long libraryAnonKb = 0;   // of it, the most seen in shared library mappings
    std::string output;       // standard output and error
};

// Runs argv[0] (a path) with the arguments argv[1...] and, on top of this
// process's environment, the variables in env; waits for it to end.
ChildMeasure Child_Run(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs the runner on a game file headless (offscreen video, dummy audio).
ChildMeasure Child_RunGame(const std::string& runner, const std::string& gameFile);

// Runs lua5.4 on a program text.
ChildMeasure Child_RunLua(const std::string& program);

// Megabytes of a figure in kilobytes.
double Child_Megabytes(long kb);
