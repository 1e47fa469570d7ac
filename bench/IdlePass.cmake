# One idle pass of the started workbench with 1,000 listed jobs.
varkon_bench(bench_idle_pass SOURCES IdlePassBench.cpp LIBS varkon_app)
add_dependencies(bench_idle_pass vkn64)
target_compile_definitions(bench_idle_pass PRIVATE VARKON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
