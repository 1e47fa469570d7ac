varkon_bench(bench_format SOURCES FormatBench.cpp LIBS foundation)
