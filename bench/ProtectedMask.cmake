# Hiding what protected blocks define in the simulator's output lines, against passing them on.
varkon_bench(bench_protected_mask SOURCES ProtectedMaskBench.cpp
  ${PROJECT_SOURCE_DIR}/standins/simulator/host/protection/OutputMask.cpp
  ${PROJECT_SOURCE_DIR}/standins/simulator/host/protection/ProtectedDeck.cpp
  LIBS standin_simulator_core protection)
