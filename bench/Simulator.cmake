# The stand-in simulator against `ngspice -b` on the same netlists, and a run with a protected block
# against the same run in plain text: time and peak memory.
varkon_bench(bench_simulator SOURCES SimulatorBench.cpp LIBS protection)
add_dependencies(bench_simulator vkncmd64)
target_compile_definitions(bench_simulator PRIVATE VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  VARKON_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
