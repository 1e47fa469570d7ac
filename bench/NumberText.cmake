varkon_bench(bench_numbers_text SOURCES NumberTextBench.cpp LIBS foundation)
