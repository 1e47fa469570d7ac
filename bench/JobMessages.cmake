varkon_bench(bench_job_messages SOURCES JobMessagesBench.cpp LIBS varkon_app)
