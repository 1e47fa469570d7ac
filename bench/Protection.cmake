find_package(OpenSSL REQUIRED)
varkon_bench(bench_protection SOURCES ProtectionBench.cpp LIBS protection OpenSSL::Crypto)
