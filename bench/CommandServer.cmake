varkon_bench(bench_commandserver SOURCES CommandServerBench.cpp LIBS control)
