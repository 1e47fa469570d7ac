varkon_bench(bench_documents SOURCES DocumentsBench.cpp LIBS varkon_app)
