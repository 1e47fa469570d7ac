varkon_bench(bench_report_list SOURCES ReportListBench.cpp LIBS simulation)
