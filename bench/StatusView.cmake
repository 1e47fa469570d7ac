varkon_bench(bench_status_view SOURCES StatusViewBench.cpp LIBS simulation)
