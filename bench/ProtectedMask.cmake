# Hiding decrypted netlist text in the simulator's output lines, against passing the lines on.
varkon_bench(bench_protected_mask SOURCES ProtectedMaskBench.cpp LIBS standin_simulator_core protection)
