#pragma once

#include <QString>
#include <QTextStream>

#include <functional>
#include <vector>

// Each benchmark registers itself with a name; voralin-bench runs the named ones (or all)
// and each prints one line per figure: "name value unit".
struct Benchmark
{
    const char *name;
    std::function<void()> run;
};

std::vector<Benchmark> &benchmarks();

struct BenchmarkRegistrar
{
    BenchmarkRegistrar(const char *name, std::function<void()> run) { benchmarks().push_back({name, std::move(run)}); }
};

#define VORALIN_BENCHMARK(name, fn) static BenchmarkRegistrar benchRegistrar_##fn(name, fn)

// Prints "name value unit" and flushes, so long runs show progress.
void report(const QString &name, double value, const QString &unit);
// Peak resident memory of this process so far, in MB.
double peakRssMb();
