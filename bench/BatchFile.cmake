varkon_bench(bench_batch_file SOURCES BatchFileBench.cpp LIBS simulation)
