# The workbench's start-up and the hand-over of a file to the running instance. Start-up loads
# the simulator library from the build's program folder.
varkon_bench(bench_startup SOURCES StartupBench.cpp LIBS varkon_app)
add_dependencies(bench_startup vkn64)
target_compile_definitions(bench_startup PRIVATE VARKON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin" VARKON_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
