varkon_bench(bench_bus SOURCES BusBench.cpp LIBS control)
# It posts to the stand-in sibling program.
add_dependencies(bench_bus peers)
target_compile_definitions(bench_bus PRIVATE VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
