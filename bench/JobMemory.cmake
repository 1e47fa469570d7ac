# The memory of finished jobs with long logs once Empty List has removed them.
varkon_bench(bench_job_memory SOURCES JobMemoryBench.cpp LIBS simulation)
add_dependencies(bench_job_memory vkncmd64)
target_compile_definitions(bench_job_memory PRIVATE VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
