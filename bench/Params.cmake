varkon_bench(bench_params SOURCES ParamsBench.cpp LIBS params)
