varkon_bench(bench_netlist_run SOURCES NetlistRunBench.cpp LIBS varkon_app)
