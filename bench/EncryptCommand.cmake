# The Encrypt command: an encrypted copy saved through the dialog's state against the same work
# in memory, and the Verilog-AMS tool run through the command against running it by hand.
varkon_bench(bench_encrypt_command SOURCES EncryptCommandBench.cpp LIBS protection)
add_dependencies(bench_encrypt_command vams)
target_compile_definitions(bench_encrypt_command PRIVATE VARKON_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
