varkon_bench(bench_editor SOURCES EditorBench.cpp LIBS platform)
