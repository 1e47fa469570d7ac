find_package(Poco REQUIRED COMPONENTS JSON)
varkon_bench(bench_jobserver SOURCES JobServerBench.cpp LIBS platform_vkn standin_simulator_core Poco::JSON)
