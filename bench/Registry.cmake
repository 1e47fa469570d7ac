varkon_bench(bench_registry SOURCES RegistryBench.cpp LIBS foundation)
