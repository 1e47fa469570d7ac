# The front end's overhead on simulator runs: the local-process engine against starting the
# stand-in simulator directly; and the in-process engine's memory over many runs.
varkon_bench(bench_engines SOURCES EngineBench.cpp LIBS simulation)
add_dependencies(bench_engines vkncmd64 vkn64)
target_compile_definitions(bench_engines PRIVATE VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  VARKON_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
