varkon_bench(bench_manager_bar SOURCES ManagerBarBench.cpp LIBS simulation)
