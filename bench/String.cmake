varkon_bench(bench_foundation SOURCES StringBench.cpp LIBS foundation)
